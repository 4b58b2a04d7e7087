/*
 * Drives widgets with X input and waits after each step until its effect shows in the widget,
 * because the input comes back through the X server and Qt's event loop. The clicks and TypeInto
 * all go through ClickAt, which moves the real pointer. WhenShown and BoxWatch poll with timers
 * instead, since a modal dialog blocks the code that opened it but keeps the event loop running.
 */
#include "tests/support/dialog_input.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>

#include "tests/support/xtest_input.h"

namespace {

// Whether a mouse release has been delivered to a widget or to anything inside it: the click has
// reached it and done what it does.
class ReleaseWatch : public QObject {
  public:
    // A filter on the application object sees the events of every widget in its thread, so a
    // release on a child widget is noticed too.
    explicit ReleaseWatch(QWidget* widget) : widget_(widget) { qApp->installEventFilter(this); }
    ~ReleaseWatch() override { qApp->removeEventFilter(this); }
    bool seen = false;

  protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease && receiver->isWidgetType() && widget_ &&
            (receiver == widget_ || widget_->isAncestorOf(static_cast<QWidget*>(receiver))))
            seen = true;
        // False lets the event go on to its receiver; the watch only looks.
        return false;
    }

  private:
    // Turns null if the click destroys the widget, so later events are not compared with a dead
    // pointer.
    QPointer<QWidget> widget_;
};

}  // namespace

void ClickAt(QWidget* widget, QPoint at) {
    const ReleaseWatch watch(widget);
    // Copied now, because the click may close and delete the widget before the failure message
    // needs its name.
    const QString name = widget->objectName();
    const QPoint global = widget->mapToGlobal(at);
    FakeMove(global.x(), global.y());
    FakeClick();
    EXPECT_TRUE(WaitUntil([&] { return watch.seen; }))
        << "the click never reached " << name.toStdString();
}

void Click(QWidget* widget) {
    ClickAt(widget, widget->rect().center());
}

void ClickMark(QWidget* widget) {
    ClickAt(widget, QPoint(8, widget->height() / 2));
}

void TypeInto(QLineEdit* edit, const QString& text) {
    Click(edit);
    PressKeys({kXkControlL, 0x61 /* a */});
    PressKeys({0xFF08 /* BackSpace */});
    // Emptied first, so that an edit that held the text already is not taken for typed.
    EXPECT_TRUE(WaitUntil([&] { return edit->text().isEmpty(); }))
        << "Ctrl+A and BackSpace left " << edit->objectName().toStdString() << " holding "
        << edit->text().toStdString();
    bool ascii = true;
    // One character from 0x80 up sends the whole text through the clipboard.
    for (QChar c : text) ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
        RunProgram("xdotool", {"type", "--delay", "15", "--", text});
    } else {
        QGuiApplication::clipboard()->setText(text);
        PressKeys({kXkControlL, 0x76 /* v */});
    }
    EXPECT_TRUE(WaitUntil([&] { return edit->text() == text; }))
        << edit->objectName().toStdString() << " holds " << edit->text().toStdString()
        << " instead of " << text.toStdString();
}

void WhenShown(QWidget* widget, std::function<void()> drive) {
    auto* poll = new QTimer(qApp);
    poll->setInterval(10);
    QElapsedTimer clock;
    clock.start();
    const QPointer<QWidget> watched(widget);
    const QString name = widget->objectName();
    QObject::connect(poll, &QTimer::timeout,
                     [poll, watched, name, clock, drive = std::move(drive)] {
                         if (watched && watched->isVisible() && watched->isActiveWindow()) {
                             // Stopped before drive runs: drive may run the event loop itself, and
                             // a timer still ticking would start it a second time.
                             poll->stop();
                             poll->deleteLater();
                             drive();
                         } else if (!watched || clock.elapsed() > 10000) {
                             // Reached at once when the widget is destroyed, else 10 seconds after
                             // WhenShown was called, not after the dialog's opening.
                             ADD_FAILURE() << name.toStdString() << " was never shown and active";
                             poll->stop();
                             poll->deleteLater();
                         }
                     });
    poll->start();
}

BoxWatch::BoxWatch() {
    poll_.setInterval(20);
    QObject::connect(&poll_, &QTimer::timeout, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || seen.shown) return;
        // Read before accept(), which closes the box. Once seen.shown is set, later boxes are left
        // alone.
        seen = SeeMessageBox(*box);
        box->accept();
    });
    poll_.start();
}
