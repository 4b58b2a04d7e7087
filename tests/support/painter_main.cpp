// A window that paints itself, slowly: the kind of program whose repaint comes some time after the
// server asked for it. Arguments: x y width height rrggbb delay-ms [frameless]. Frameless, it draws
// its own edges, as programs with client-side decorations do. It prints "window 0x…" once shown,
// "painted" once its first picture is on the server, and "press" for each press it gets.
#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

class Painter : public QWidget {
  public:
    Painter(QRgb colour, int delayMs) : colour_(colour), delayMs_(delayMs) {
        setWindowTitle("tovrix-painter");
    }

  protected:
    bool nativeEvent(const QByteArray&, void* message, qintptr*) override {
        // Qt would redraw the exposed part from its backing store at once; the program makes it
        // wait, as a program that draws its content anew does.
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) == XCB_EXPOSE) QThread::msleep(delayMs_);
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), QColor(colour_));
        if (painted_) return;
        painted_ = true;
        // Said once the first picture is on the server: after the flush that follows this
        // paint, and a round trip.
        QTimer::singleShot(0, this, [] {
            xcb_connection_t* c =
                qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
            free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            std::printf("painted\n");
            std::fflush(stdout);
        });
    }
    void mousePressEvent(QMouseEvent*) override {
        std::printf("press\n");
        std::fflush(stdout);
    }
    void showEvent(QShowEvent*) override {
        std::printf("window 0x%llx\n", static_cast<unsigned long long>(winId()));
        std::fflush(stdout);
    }

  private:
    QRgb colour_;
    int delayMs_;
    bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 7 && argc != 8) return 2;
    Painter window(QString(argv[5]).toUInt(nullptr, 16), QString(argv[6]).toInt());
    if (argc == 8) window.setWindowFlag(Qt::FramelessWindowHint);
    window.setAttribute(Qt::WA_NoSystemBackground);
    window.setGeometry(atoi(argv[1]), atoi(argv[2]), atoi(argv[3]), atoi(argv[4]));
    window.show();
    return app.exec();
}
