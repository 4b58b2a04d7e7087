// The running instance's side of the commands from outside: an object on the session bus whose
// methods are the main window's commands, answered once each has been done or started.
#pragma once

#include <QDBusContext>
#include <QObject>
#include <QString>

#include "shell/command_line.h"

class TFrmMain;

inline constexpr char kTovrixObjectPath[] = "/io/github/tovrix/Tovrix";
inline constexpr char kTovrixInterface[] = "io.github.tovrix.Tovrix";
// The error a method answers with when its command reported a failure; its message is the
// program's own notice.
inline constexpr char kTovrixFailedError[] = "io.github.tovrix.Tovrix.Error.Failed";

class RemoteCommands : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "io.github.tovrix.Tovrix")
  public:
    explicit RemoteCommands(TFrmMain* form);

    // Puts the object on the session bus and, when claimName, takes the well-known name; false
    // when there is no bus or the name is taken.
    bool Export(bool claimName);

    // Does the command as its menu item does. Empty when it was done (or, for the dialogs, the
    // window and exit, will be once the event loop runs); else the notice that says why not.
    QString Run(RemoteCommand command);

  public slots:
    Q_SCRIPTABLE void Desktop() { Answer(RemoteCommand::Desktop); }
    Q_SCRIPTABLE void Window() { Answer(RemoteCommand::Window); }
    Q_SCRIPTABLE void Area() { Answer(RemoteCommand::Area); }
    Q_SCRIPTABLE void Hot() { Answer(RemoteCommand::Hot); }
    Q_SCRIPTABLE void Record() { Answer(RemoteCommand::Record); }
    Q_SCRIPTABLE void Stop() { Answer(RemoteCommand::Stop); }
    Q_SCRIPTABLE void Settings() { Answer(RemoteCommand::Settings); }
    Q_SCRIPTABLE void Show() { Answer(RemoteCommand::Show); }
    Q_SCRIPTABLE void Quit() { Answer(RemoteCommand::Quit); }

  private:
    void Answer(RemoteCommand command);
    TFrmMain* form_;
};
