// A still native Wayland window whose every pixel differs from its neighbours, so that a picture
// of it read one pixel off, or scaled, shows as a difference.
//   tovrix_test_wayland_pattern TITLE WIDTH HEIGHT
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRasterWindow>
#include <cstdio>

namespace {

class Pattern : public QRasterWindow {
  protected:
    void paintEvent(QPaintEvent*) override {
        // Drawn for the size the compositor gave, which a tiling one decides.
        QImage image(size(), QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                row[x] = qRgb((x * 5) & 0xFF, (y * 3 + x / 256) & 0xFF, (x ^ y) & 0xFF);
        }
        QPainter(this).drawImage(0, 0, image);
    }
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "wayland");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        fprintf(stderr, "usage: %s TITLE WIDTH HEIGHT\n", argv[0]);
        return 2;
    }
    Pattern window;
    window.setTitle(args[1]);
    window.resize(args[2].toInt(), args[3].toInt());
    window.show();
    return app.exec();
}
