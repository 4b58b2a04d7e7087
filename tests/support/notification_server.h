// The desktop's notification server (org.freedesktop.Notifications) on a session bus of its own,
// for as long as this lives: the notices a program sends there, which a desktop without a tray
// shows in its corner, can be read by a test instead.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

#include "tests/support/scratch.h"

class PrivateBus;

class NotificationServer {
  public:
    enum class Bus { kPrivate, kSession };
    // kPrivate starts a private bus and takes the server's name on it; programs started while
    // this lives are on that bus (DBUS_SESSION_BUS_ADDRESS), as programs of a desktop session
    // are. kSession takes the name on the session bus there is, for a desktop whose other
    // services (its portal) the programs need as well.
    explicit NotificationServer(Bus bus = Bus::kPrivate);
    ~NotificationServer();
    NotificationServer(const NotificationServer&) = delete;
    NotificationServer& operator=(const NotificationServer&) = delete;

    // The summary lines of the notices received so far, oldest first.
    QStringList Summaries() const;
    // When each of them came, in milliseconds of the monotonic clock (QElapsedTimer's).
    QList<qint64> Arrivals() const;
    // Waits until a notice with this summary line has come; false after timeoutMs.
    bool WaitForSummary(const QString& summary, int timeoutMs = 5000) const;

    class Receiver;

  private:
    bool Serve(const QString& address);

    std::unique_ptr<PrivateBus> bus_;
    QString connectionName_;
    std::unique_ptr<Receiver> receiver_;
    // The address programs were given before, put back at the end.
    bool addressSet_ = false, hadAddress_ = false;
    QByteArray oldAddress_;
};
