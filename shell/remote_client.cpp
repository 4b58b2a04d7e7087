#include "shell/remote_client.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <cstdio>

#include "shell/instance.h"
#include "shell/remote_commands.h"

namespace {

// Long enough for a shot that waits on the desktop's portal (30 s) or a recording whose share
// dialog the user answers (60 s), and for the instance the bus starts to come up first.
constexpr int kCallTimeoutMs = 120000;
constexpr int kShowTimeoutMs = 5000;

void SayOnStderr(const QString& text) {
    std::fprintf(stderr, "tovrix: %s\n", text.toLocal8Bit().constData());
}

// The connection exists only for the call, so a process that goes on to be the instance starts
// its own application with no bus state left behind.
class CallerConnection {
  public:
    CallerConnection()
        : name_(QStringLiteral("tovrix-command")),
          bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name_)) {}
    ~CallerConnection() { QDBusConnection::disconnectFromBus(name_); }
    QDBusConnection& Bus() { return bus_; }

  private:
    QString name_;
    QDBusConnection bus_;
};

}  // namespace

ClientOutcome SendToInstance(RemoteCommand command, bool startOne) {
    // Quitting or stopping an instance that does not run is done already: starting one only to
    // end it, or to leave it in the tray having stopped nothing, is not what the user asked.
    const bool startsNone = command == RemoteCommand::Quit || command == RemoteCommand::Stop;
    CallerConnection caller;
    if (!caller.Bus().isConnected()) {
        // Nothing can reach an instance that may be running.
        if (startsNone) {
            SayOnStderr(QStringLiteral("没有会话总线，无法把%1交给正在运行的Tovrix（%2）")
                            .arg(QString::fromLatin1(NameOf(command).flag),
                                 caller.Bus().lastError().message()));
            return ClientOutcome::Failed;
        }
        return ClientOutcome::RunHere;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kTovrixBusName), QString::fromLatin1(kTovrixObjectPath),
        QString::fromLatin1(kTovrixInterface), QString::fromLatin1(NameOf(command).method));
    call.setAutoStartService(!startsNone && startOne);
    // Showing the window is answered at once by an instance that works; one that does not answer
    // soon is not waited for by a plain start, which then runs itself.
    const int timeoutMs = startOne ? kCallTimeoutMs : kShowTimeoutMs;
    const QDBusMessage reply = caller.Bus().call(call, QDBus::Block, timeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) return ClientOutcome::Done;

    const QString error = reply.errorName();
    const bool noInstance = error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
                            error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
    if (noInstance && startsNone) return ClientOutcome::Done;
    // No service file (a copy run from its own folder), or the bus could not start the one it
    // names (its environment may lack the display): this process has what it needs.
    if (noInstance || error.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn.")))
        return ClientOutcome::RunHere;
    if (error == QLatin1String(kTovrixFailedError))
        SayOnStderr(reply.errorMessage());
    else
        SayOnStderr(
            QStringLiteral("正在运行的Tovrix没有回答（%1: %2）").arg(error, reply.errorMessage()));
    return ClientOutcome::Failed;
}
