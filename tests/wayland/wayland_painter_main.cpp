// A native Wayland window that fills the screen with known colours, for the tests and benchmarks
// that read the screen back through the ScreenCast portal.
//   tovrix_test_wayland_painter BACKGROUND BOX X Y W H [--moving]
// BACKGROUND and BOX are RRGGBB. Each line "BACKGROUND" read from standard input repaints the
// screen in that colour; with --moving the box crosses the screen, one step per frame the
// compositor asks for, so the screen changes continuously. It prints "painted" once it has
// painted and the compositor gave it the keyboard, so that a test can start another window after
// it, which then comes in front of it.
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QSocketNotifier>
#include <QTextStream>
#include <cstdio>

namespace {

class Painter : public QRasterWindow {
  public:
    Painter(QColor background, QColor box, QRect boxRect, bool moving)
        : background_(background), box_(box), boxRect_(boxRect), moving_(moving) {}
    void SetBackground(QColor colour) {
        background_ = colour;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, width(), height()), background_);
        QRect box = boxRect_;
        if (moving_) {
            box.moveLeft((boxRect_.left() + 8 * step_++) % std::max(width() - box.width(), 1));
            update();
        }
        painter.fillRect(box, box_);
        painted_ = true;
        SayWhenShown();
    }
    void focusInEvent(QFocusEvent*) override { SayWhenShown(); }

  private:
    void SayWhenShown() {
        if (said_ || !painted_ || !isActive()) return;
        said_ = true;
        fputs("painted\n", stdout);
        fflush(stdout);
    }

    QColor background_, box_;
    QRect boxRect_;
    bool moving_;
    int step_ = 0;
    bool painted_ = false, said_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 7) {
        fprintf(stderr, "usage: %s BACKGROUND BOX X Y W H [--moving]\n", argv[0]);
        return 2;
    }
    const auto colour = [](const QString& rgb) { return QColor(QLatin1Char('#') + rgb); };
    Painter window(colour(args[1]), colour(args[2]),
                   QRect(args[3].toInt(), args[4].toInt(), args[5].toInt(), args[6].toInt()),
                   args.contains(QStringLiteral("--moving")));
    window.showFullScreen();

    QSocketNotifier input(fileno(stdin), QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[64];
        if (!fgets(line, sizeof(line), stdin)) {
            input.setEnabled(false);
            return;
        }
        window.SetBackground(colour(QString::fromLatin1(line).trimmed()));
    });
    return app.exec();
}
