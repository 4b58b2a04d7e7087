/*
 * Serves org.freedesktop.Notifications on a D-Bus bus and records the summary and arrival time of
 * each Notify call. Receiver answers the calls and owns the locked lists; NotificationServer
 * connects it to the bus and reads them back. With Bus::kSession it joins the bus that the
 * environment names. Otherwise it makes a private bus and points DBUS_SESSION_BUS_ADDRESS at it,
 * so it must exist before the program under test looks that variable up.
 */
#include "tests/support/notification_server.h"

#include "tests/support/private_bus.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <functional>

namespace {

const char kService[] = "org.freedesktop.Notifications";
const char kPath[] = "/org/freedesktop/Notifications";

// Runs the event loop until done holds; whether it did within timeoutMs.
bool Await(const std::function<bool()>& done, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one met during the last round still counts
    // and a timeout of 0 tests it once.
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns as soon as nothing is pending, so without the pause this loop
        // would keep a processor busy.
        QThread::msleep(5);
    }
    return true;
}

}  // namespace

// Answers the calls a notifying program makes, as a desktop's server does, and keeps what it was
// asked to show. Qt may hand it calls on its bus thread, so the list is locked.
class NotificationServer::Receiver : public QDBusVirtualObject {
  public:
    QString introspect(const QString& /*path*/) const override { return QString(); }

    // Goes by the member name alone and does not compare the interface. Returning false makes Qt
    // answer the caller with an error.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        QDBusMessage reply;
        if (member == QLatin1String("Notify")) {
            // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout.
            const QList<QVariant> args = message.arguments();
            if (args.size() != 8) return false;
            uint32_t id;
            {
                // One lock covers both lists and the id, so entry i of one list belongs to entry i
                // of the other. Summaries() and Arrivals() lock separately, so a call arriving
                // between them can make the second list longer.
                QMutexLocker lock(&mutex_);
                summaries_ << args[3].toString();
                QElapsedTimer now;
                now.start();
                // The timer serves as a clock: its start time counts from a fixed reference, so
                // arrivals of 1000 and 3500 are 2500 ms apart, but neither is a time of day.
                arrivals_ << now.msecsSinceReference();
                // The new length is the id, so the first notification gets 1; the protocol does
                // not allow 0. replaces_id is not looked at: a replacement gets an entry and an id
                // of its own.
                id = static_cast<uint32_t>(summaries_.size());
            }
            reply = message.createReply(QVariant::fromValue(id));
        } else if (member == QLatin1String("GetCapabilities")) {
            reply = message.createReply(QVariant(QStringList{QStringLiteral("body")}));
        } else if (member == QLatin1String("GetServerInformation")) {
            reply = message.createReply(
                QList<QVariant>{QStringLiteral("tovrix-test"), QStringLiteral("tovrix"),
                                QStringLiteral("1"), QStringLiteral("1.2")});
        } else if (member == QLatin1String("CloseNotification")) {
            // The summary stays in the list after the notification is closed.
            reply = message.createReply();
        } else {
            return false;
        }
        connection.send(reply);
        return true;
    }

    QStringList Summaries() const {
        QMutexLocker lock(&mutex_);
        return summaries_;
    }

    QList<qint64> Arrivals() const {
        QMutexLocker lock(&mutex_);
        return arrivals_;
    }

  private:
    mutable QMutex mutex_;
    QStringList summaries_;
    QList<qint64> arrivals_;
};

NotificationServer::NotificationServer(Bus bus) : receiver_(std::make_unique<Receiver>()) {
    if (bus == Bus::kSession) {
        const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        if (address.isEmpty())
            ADD_FAILURE() << "there is no session bus to serve notifications on";
        else
            Serve(address);
        return;
    }
    // Nothing is started on demand there, so no notification daemon installed on the machine can
    // take the name first.
    bus_ = std::make_unique<PrivateBus>();
    const QByteArray address = bus_->Address().toLatin1();
    // The environment is changed only once the server has its name; after a failure addressSet_
    // stays false and the destructor leaves the variable alone.
    if (!Serve(QString::fromLatin1(address))) return;
    // Kept apart from the value, because qgetenv gives an empty array both for an unset variable
    // and for an empty one.
    hadAddress_ = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    oldAddress_ = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    addressSet_ = true;
}

bool NotificationServer::Serve(const QString& address) {
    // Set before connecting, so that the destructor also drops a connection that failed halfway.
    connectionName_ = QStringLiteral("tovrix-test-notifications");
    QDBusConnection connection = QDBusConnection::connectToBus(address, connectionName_);
    // The object is registered before the name, so a program that sees the name finds something
    // there to answer it.
    if (!connection.isConnected() ||
        !connection.registerVirtualObject(QLatin1String(kPath), receiver_.get()) ||
        !connection.registerService(QLatin1String(kService))) {
        ADD_FAILURE() << "the notification server could not take its name on the bus: "
                      << connection.lastError().message().toStdString();
        return false;
    }
    return true;
}

NotificationServer::~NotificationServer() {
    if (addressSet_) {
        if (hadAddress_)
            qputenv("DBUS_SESSION_BUS_ADDRESS", oldAddress_);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    if (!connectionName_.isEmpty()) {
        QDBusConnection connection(connectionName_);
        // The receiver is destroyed only after this body, so it is taken off the bus first and no
        // call can reach it while it goes.
        connection.unregisterObject(QLatin1String(kPath));
        QDBusConnection::disconnectFromBus(connectionName_);
    }
    // Last, so that the bus outlives the connection to it.
    bus_.reset();
}

QStringList NotificationServer::Summaries() const {
    return receiver_->Summaries();
}

QList<qint64> NotificationServer::Arrivals() const {
    return receiver_->Arrivals();
}

// Matches a whole summary, not a part of one, and is satisfied at once by one that came before the
// call.
bool NotificationServer::WaitForSummary(const QString& summary, int timeoutMs) const {
    return Await([&] { return Summaries().contains(summary); }, timeoutMs);
}
