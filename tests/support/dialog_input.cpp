#include "tests/support/dialog_input.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>

#include "tests/support/xtest_input.h"

void ClickAt(QWidget* widget, QPoint at) {
    const QPoint global = widget->mapToGlobal(at);
    FakeMove(global.x(), global.y());
    FakeClick();
    SyncX(100);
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
    bool ascii = true;
    for (QChar c : text) ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
        RunProgram("xdotool", {"type", "--delay", "15", "--", text});
    } else {
        QGuiApplication::clipboard()->setText(text);
        PressKeys({kXkControlL, 0x76 /* v */});
    }
    SyncX(150);
}

BoxWatch::BoxWatch() {
    poll_.setInterval(20);
    QObject::connect(&poll_, &QTimer::timeout, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || seen.shown) return;
        seen = {true, box->windowTitle(), box->text(), box->icon()};
        box->accept();
    });
    poll_.start();
}
