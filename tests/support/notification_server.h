// The desktop's notification server (org.freedesktop.Notifications) on a session bus of its own,
// for as long as this lives: the notices a program sends there, which a desktop without a tray
// shows in its corner, can be read by a test instead.
#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

#include "tests/support/scratch.h"

class NotificationServer {
  public:
    // Private: starts a bus of its own and takes the server's name on it; programs started while
    // this lives are on that bus (DBUS_SESSION_BUS_ADDRESS), as programs of a desktop session are.
    // Session: takes the name on the session bus already there, where a Wayland session's
    // portals are too, which the programs must keep reaching.
    enum class Bus { Private, Session };
    explicit NotificationServer(Bus bus = Bus::Private);
    ~NotificationServer();
    NotificationServer(const NotificationServer&) = delete;
    NotificationServer& operator=(const NotificationServer&) = delete;

    // The summary lines of the notices received so far, oldest first.
    QStringList Summaries() const;
    // Waits until a notice with this summary line has come; false after timeoutMs.
    bool WaitForSummary(const QString& summary, int timeoutMs = 5000) const;

    class Receiver;

  private:
    bool Serve(QDBusConnection connection);

    TempDir dir_;
    QProcess bus_;
    QString connectionName_;
    std::unique_ptr<Receiver> receiver_;
    // The address programs were given before, put back at the end.
    bool addressSet_ = false, hadAddress_ = false;
    QByteArray oldAddress_;
};
