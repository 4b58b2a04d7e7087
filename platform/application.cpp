#include "platform/application.h"

#include <malloc.h>

#include <QLibraryInfo>
#include <QMessageBox>
#include <QWidget>
#include <cstdio>
#include <new>

#include "platform/font.h"
#include "platform/sysutils.h"
#include "platform/x11/xcb.h"

TApplication* Application = nullptr;

namespace {

// The interface is Chinese on every machine, so Qt's texts are Chinese too, not those of the
// machine's locale; dates, numbers and sizes in Qt's dialogs follow suit. Without Debian's
// translation files the program still works, with Qt's English words in its dialogs.
void UseChineseQtTexts(QApplication* app, QTranslator* translator) {
    QLocale::setDefault(
        QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China));
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (translator->load(QStringLiteral("qtbase_zh_CN"), folder)) {
        app->installTranslator(translator);
        return;
    }
    std::fprintf(stderr,
                 "tovrix: 找不到 Qt 的中文翻译 %s/qtbase_zh_CN.qm（Debian 的软件包 "
                 "qt6-translations-l10n 提供），Qt 自带的对话框和按钮将显示英文\n",
                 folder.toUtf8().constData());
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    Application = this;
    // Every shot allocates and frees a few buffers of 8 MB or more. Served from the heap and kept
    // there, they reuse pages already mapped; handed back to the system each time, every shot
    // would fault 8 MB in afresh, which on a virtual machine costs more than the shot itself.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    RegisterChineseFaceSubstitutes();
    UseChineseQtTexts(this, &qtTexts_);
    // The main window hides on close; only the exit command ends the program.
    setQuitOnLastWindowClosed(false);
}

TApplication::~TApplication() {
    if (Application == this) Application = nullptr;
}

int TApplication::MessageBox(const QString& text, const QString& caption, int flags) {
    const auto icon = (flags & MB_ICONERROR) ? QMessageBox::Critical : QMessageBox::NoIcon;
    QMessageBox box(icon, caption, text, QMessageBox::Ok, activeWindow());
    box.exec();
    return IDOK;
}

namespace {

constexpr int kMaxErrorsInBox = 5;

}  // namespace

void TApplication::ShowException(const std::exception& error) {
    QString message = QString::fromUtf8(error.what());
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr)
        message = QStringLiteral("内存不足（%1）").arg(message);
    else if (dynamic_cast<const Exception*>(&error) == nullptr)
        message = QStringLiteral("程序内部出错（%1）").arg(message);
    // Errors that come while the box is up (a hot key pressed again and again during a lasting
    // save error) join the box that shows rather than open one more over it each time: the user
    // closes one box, and reads the different messages in it (the first few: each shot tried
    // names a new file, and a box taller than the screen helps nobody).
    if (errorBox_) {
        QStringList shown = errorBox_->text().split(QStringLiteral("\n\n"));
        const QString more = QStringLiteral("……（还有更多错误）");
        if (shown.contains(message) || shown.constLast() == more) return;
        shown.append(shown.size() < kMaxErrorsInBox ? message : more);
        errorBox_->setText(shown.join(QStringLiteral("\n\n")));
        return;
    }
    QMessageBox box(QMessageBox::Critical, Title, message, QMessageBox::Ok, activeWindow());
    errorBox_ = &box;
    box.exec();
    errorBox_ = nullptr;
}

void TApplication::Run() {
    exec();
}

void TApplication::Terminate() {
    quit();
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    RunGuarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

void RunGuarded(const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& error) {
        if (Application) Application->ShowException(error);
    } catch (...) {
        // Anything else is shown the same way, with an empty message.
        if (Application) Application->ShowException(Exception(QString()));
    }
}

void UpdateScreen() {
    // Each round trip makes the server act on our unmaps and send the exposures they cause; each
    // pass of events lets the uncovered windows paint. Input stays queued for later.
    for (int pass = 0; pass < 3; ++pass) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (HasXConnection()) XcbGet(xcb_get_input_focus_reply, xcb_get_input_focus(XConnection()));
    }
}
