#include "shell/remote_commands.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QStringList>
#include <QTimer>
#include <exception>
#include <functional>

#include "platform/application.h"
#include "settings/UFrmSetup.h"
#include "shell/UFrmMain.h"
#include "shell/instance.h"

namespace {

// Shown from the event loop, after the caller has its answer: an error box waits for the user.
void ShowLater(std::exception_ptr error) {
    QTimer::singleShot(0, [error] { RunGuarded([error] { std::rethrow_exception(error); }); });
}

}  // namespace

RemoteCommands::RemoteCommands(TFrmMain* form) : QObject(form), form_(form) {}

bool RemoteCommands::Export(bool claimName) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    if (!bus.registerObject(QString::fromLatin1(kTovrixObjectPath), this,
                            QDBusConnection::ExportScriptableSlots))
        return false;
    return !claimName || bus.registerService(QString::fromLatin1(kTovrixBusName));
}

void RemoteCommands::Answer(RemoteCommand command) {
    const QString failure = Run(command);
    if (!failure.isEmpty() && calledFromDBus())
        sendErrorReply(QString::fromLatin1(kTovrixFailedError), failure);
}

QString RemoteCommands::Run(RemoteCommand command) {
    TFrmMain* form = form_;
    // The commands that open something modal, show the window or end the program return at
    // once; the caller is answered before the event loop gets to them.
    switch (command) {
        case RemoteCommand::Settings:
            QTimer::singleShot(0, form, [form] {
                // A second request while the dialog is open brings it forward instead of opening
                // it inside itself.
                if (FrmSetup && FrmSetup->isVisible()) {
                    FrmSetup->raise();
                    FrmSetup->activateWindow();
                    return;
                }
                RunGuarded([form] { form->MnuSoftwareSetupClick(nullptr); });
            });
            return QString();
        case RemoteCommand::Show:
            QTimer::singleShot(0, form,
                               [form] { RunGuarded([form] { form->Main1Click(nullptr); }); });
            return QString();
        case RemoteCommand::Quit:
            QTimer::singleShot(0, form,
                               [form] { RunGuarded([form] { form->MnuExitClick(nullptr); }); });
            return QString();
        default:
            break;
    }

    // What the command said while it ran: its notices, the last of which says why it failed.
    // A command that waits for the desktop (a portal's answer) runs the event loop, in which
    // another caller's command may run and end: each watches inside the one before it.
    QStringList notices;
    const std::function<void(const QString&)> outer = form->NoticeWatch;
    form->NoticeWatch = [&notices, outer](const QString& text) {
        notices << text;
        if (outer) outer(text);
    };
    const int shotsBefore = form->ShotsSaved;
    std::exception_ptr error;
    try {
        switch (command) {
            case RemoteCommand::Desktop:
                form->MnuStartClick(nullptr);
                break;
            case RemoteCommand::Window:
                form->MnuWinSnapClick(nullptr);
                break;
            case RemoteCommand::Area:
                form->MnuAreaClick(nullptr);
                break;
            case RemoteCommand::Hot:
                form->MNuHotSnapClick(nullptr);
                break;
            case RemoteCommand::Record:
                form->MNuRecodeClick(nullptr);
                break;
            case RemoteCommand::Stop:
                form->MnuStopRecClick(nullptr);
                break;
            default:
                break;
        }
    } catch (...) {
        error = std::current_exception();
    }
    form->NoticeWatch = outer;

    QString failure;
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        } catch (...) {
            failure = QStringLiteral("程序内部出错");
        }
        ShowLater(error);
        return failure;
    }
    const bool shotSaved = form->ShotsSaved != shotsBefore;
    bool done = false;
    QString otherwise;  // the reason when the command gave no notice
    switch (command) {
        case RemoteCommand::Desktop:
            done = shotSaved;
            otherwise = QStringLiteral("没有截图！");
            break;
        case RemoteCommand::Window:
            done = shotSaved;
            // The one failure that is told in a box rather than a notice.
            otherwise = QStringLiteral("找不到需要拍照的窗口！");
            break;
        case RemoteCommand::Area:
        case RemoteCommand::Hot:
            // Where the desktop does not tell its windows, the hot window is picked in its
            // dialog and saved at once.
            done = form->HookArmed || shotSaved;
            // The display has the mode's requests before the caller hears that it started, so
            // the clicks that follow the answer are the mode's.
            if (form->HookArmed) UpdateScreen();
            otherwise = QStringLiteral("没有开始截图！");
            break;
        case RemoteCommand::Record:
            done = form->Recorder.IsOpen();
            otherwise = QStringLiteral("没有开始录像！");
            break;
        case RemoteCommand::Stop:
            // Stopping when nothing records is done too: nothing records afterwards. A file that
            // could not be finished is the failure.
            for (const QString& notice : notices)
                if (notice.startsWith(QStringLiteral("录像失败："))) return notice;
            done = true;
            break;
        default:
            done = true;
            break;
    }
    if (done) return QString();
    return notices.isEmpty() ? otherwise : notices.last();
}
