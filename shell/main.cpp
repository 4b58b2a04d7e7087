// Entry: the command line, then the application object, the main window, the message loop. The
// program's own run ends with 0; a command handed to the running instance ends with its outcome.
#include <QMessageBox>
#include <QTimer>
#include <cstdio>

#include "platform/application.h"
#include "platform/display_system.h"
#include "platform/sysutils.h"
#include "resources/images.h"
#include "settings/UFrmBrowse.h"
#include "settings/UFrmSetup.h"
#include "shell/UAboutBox.h"
#include "shell/UFrmMain.h"
#include "shell/command_line.h"
#include "shell/remote_client.h"
#include "shell/remote_commands.h"
#include "watermark/UFrmMakeMask.h"

namespace {

void Print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
}

}  // namespace

int main(int argc, char** argv) {
    const CommandLine line = ParseCommandLine(argc, argv);
    switch (line.kind) {
        case CommandLine::Kind::Help:
            Print(stdout, UsageText());
            return 0;
        case CommandLine::Kind::Version:
            Print(stdout, VersionText() + QLatin1Char('\n'));
            return 0;
        case CommandLine::Kind::Bad:
            Print(stderr, QStringLiteral("tovrix: %1\n\n%2").arg(line.error, UsageText()));
            return 2;
        case CommandLine::Kind::Command:
            switch (SendToInstance(*line.command)) {
                case ClientOutcome::Done:
                    return 0;
                case ClientOutcome::Failed:
                    return 1;
                case ClientOutcome::RunHere:
                    break;  // this process becomes the instance
            }
            break;
        case CommandLine::Kind::Run:
            // A second start is the user looking for the program: the one that runs shows its
            // window, in front, and this one ends. Only where none answers does this one run.
            if (SendToInstance(RemoteCommand::Show, false) == ClientOutcome::Done) return 0;
            break;
    }
    // On X11 the program reads the screen and the windows through Qt's own X connection, so Qt must
    // be an X client even where a Wayland compositor runs Xwayland too. On a Wayland desktop its
    // windows are the compositor's own clients, through X only where Qt has no Wayland plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", OnWayland() ? "wayland;xcb" : "xcb");
    try {
        TApplication app(argc, argv);
        try {
            app.Title = QStringLiteral("Tovrix屏幕捕捉软件");
            app.setApplicationName(QStringLiteral("Tovrix"));
            app.setWindowIcon(MainIcon());
            // The forms in their order of creation; the dialogs stay hidden until their commands
            // show them, and are reused for every opening.
            auto form = std::make_unique<TFrmMain>();
            FrmMain = form.get();
            auto setup = std::make_unique<TFrmSetup>();
            FrmSetup = setup.get();
            auto browse = std::make_unique<TFrmBrowse>();
            FrmBrowse = browse.get();
            auto makeMask = std::make_unique<TFrmMakeMask>();
            FrmMakeMask = makeMask.get();
            auto about = std::make_unique<TAboutBox>();
            AboutBox = about.get();
            // Commands from outside reach the instance that holds the name; a start that could not
            // hand over to the one holding it runs without it. One started by the bus exists only
            // to be that instance.
            auto* remote = new RemoteCommands(form.get());
            if (remote->Export(true) || !line.busActivated) {
                // Started for a command: the window would stand in the shot, and the active
                // window would be this one, so it stays in the tray until asked for.
                if (!line.busActivated && !line.command) form->show();
                if (line.command)
                    QTimer::singleShot(0, remote, [remote, command = *line.command] {
                        const QString failure = remote->Run(command);
                        if (!failure.isEmpty())
                            Print(stderr, QStringLiteral("tovrix: %1\n").arg(failure));
                    });
                app.Run();
            }
            // The forms are destroyed after the loop in reverse order, the main window last.
            AboutBox = nullptr;
            about.reset();
            FrmMakeMask = nullptr;
            makeMask.reset();
            FrmBrowse = nullptr;
            browse.reset();
            FrmSetup = nullptr;
            setup.reset();
        } catch (const std::exception& error) {
            app.ShowException(error);
        } catch (...) {
            app.ShowException(Exception(QString()));
        }
    } catch (const std::exception& error) {
        // Without an application object there is no box to show it in.
        std::fprintf(stderr, "tovrix: %s\n", error.what());
    }
    return 0;
}
