#include "tests/support/notification_server.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <fstream>
#include <functional>

namespace {

// The server needs no display, and its tests may have none.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

const char kService[] = "org.freedesktop.Notifications";
const char kPath[] = "/org/freedesktop/Notifications";

// A bus for this session only: anyone may own any name, and nothing is started on demand, so no
// notification daemon installed on the machine can take the name first.
void WriteBusConfig(const std::string& path, const std::string& socket) {
    std::ofstream(path) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                           "Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig>\n"
                           "  <type>session</type>\n"
                           "  <listen>unix:path="
                        << socket
                        << "</listen>\n"
                           "  <auth>EXTERNAL</auth>\n"
                           "  <policy context=\"default\">\n"
                           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                           "    <allow eavesdrop=\"true\"/>\n"
                           "    <allow own=\"*\"/>\n"
                           "  </policy>\n"
                           "</busconfig>\n";
}

}  // namespace

// Answers the calls a notifying program makes, as a desktop's server does, and keeps what it was
// asked to show. Qt may hand it calls on its bus thread, so the list is locked.
class NotificationServer::Receiver : public QDBusVirtualObject {
  public:
    QString introspect(const QString& /*path*/) const override { return QString(); }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        QDBusMessage reply;
        if (member == QLatin1String("Notify")) {
            // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout.
            const QList<QVariant> args = message.arguments();
            if (args.size() != 8) return false;
            uint32_t id;
            {
                QMutexLocker lock(&mutex_);
                summaries_ << args[3].toString();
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

  private:
    mutable QMutex mutex_;
    QStringList summaries_;
};

NotificationServer::NotificationServer(Bus bus) : receiver_(std::make_unique<Receiver>()) {
    connectionName_ = QStringLiteral("tovrix-test-notifications");
    if (bus == Bus::Session) {
        Serve(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_));
        return;
    }
    const std::string config = dir_.File("bus.conf");
    WriteBusConfig(config, dir_.File("bus"));
    bus_.setProcessChannelMode(QProcess::SeparateChannels);
    bus_.start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                QStringLiteral("--config-file=") + QString::fromStdString(config),
                QStringLiteral("--print-address=1")});
    // The daemon prints its address once it listens.
    QByteArray address;
    WaitUntil(
        [&] {
            bus_.waitForReadyRead(10);
            address += bus_.readAllStandardOutput();
            return address.contains('\n') || bus_.state() == QProcess::NotRunning;
        },
        10000);
    address = address.trimmed();
    if (address.isEmpty()) {
        ADD_FAILURE() << "dbus-daemon did not start: " << bus_.readAllStandardError().toStdString();
        connectionName_.clear();
        return;
    }
    if (!Serve(QDBusConnection::connectToBus(QString::fromLatin1(address), connectionName_)))
        return;
    hadAddress_ = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    oldAddress_ = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    addressSet_ = true;
}

bool NotificationServer::Serve(QDBusConnection connection) {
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
        connection.unregisterObject(QLatin1String(kPath));
        QDBusConnection::disconnectFromBus(connectionName_);
    }
    if (bus_.state() != QProcess::NotRunning) {
        bus_.terminate();
        if (!bus_.waitForFinished(5000)) {
            bus_.kill();
            bus_.waitForFinished();
        }
    }
}

QStringList NotificationServer::Summaries() const {
    return receiver_->Summaries();
}

bool NotificationServer::WaitForSummary(const QString& summary, int timeoutMs) const {
    return WaitUntil([&] { return Summaries().contains(summary); }, timeoutMs);
}
