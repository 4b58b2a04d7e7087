// Entry: the application object, the main window, the message loop. The exit code is always 0.
#include <QMessageBox>
#include <cstdio>

#include "platform/application.h"
#include "platform/display_system.h"
#include "platform/sysutils.h"
#include "resources/images.h"
#include "settings/UFrmBrowse.h"
#include "settings/UFrmSetup.h"
#include "shell/UAboutBox.h"
#include "shell/UFrmMain.h"
#include "watermark/UFrmMakeMask.h"

int main(int argc, char** argv) {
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
            form->show();
            app.Run();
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
