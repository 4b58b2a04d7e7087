#include "platform/application.h"

#include <QMessageBox>
#include <QWidget>

#include "platform/sysutils.h"

TApplication* Application = nullptr;

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    Application = this;
    // The main window hides on close; only the exit command ends the program.
    setQuitOnLastWindowClosed(false);
}

TApplication::~TApplication() {
    if (Application == this) Application = nullptr;
}

int TApplication::MessageBox(const QString& text, const QString& caption, int /*flags*/) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, activeWindow());
    box.exec();
    return IDOK;
}

void TApplication::ShowException(const std::exception& error) {
    QString message = QString::fromUtf8(error.what());
    QMessageBox box(QMessageBox::Critical, Title, message, QMessageBox::Ok, activeWindow());
    box.exec();
}

void TApplication::Run() { exec(); }

void TApplication::Terminate() { quit(); }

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
