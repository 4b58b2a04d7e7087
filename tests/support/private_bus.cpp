/*
 * Writes a bus configuration and, if asked, a service file into a temporary folder, then runs
 * dbus-daemon on them with its socket in the same folder. The constructor waits for the daemon's
 * first output, so callers can use the address straight after; a failed start is recorded as a
 * test failure without throwing. The destructor ends the daemon while that folder still exists.
 */
#include "tests/support/private_bus.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <filesystem>
#include <fstream>

PrivateBus::PrivateBus(const Service* service) {
    const std::string socket = dir_.File("bus");
    address_ = QString::fromStdString("unix:path=" + socket);
    const std::string services = dir_.File("services");
    std::filesystem::create_directory(services);
    if (service)
        std::ofstream(services + "/" + service->name + ".service")
            << "[D-BUS Service]\nName=" << service->name << "\nExec=" << service->command << "\n";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // daemon reads it.
    std::ofstream(dir_.File("bus.conf"))
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path="
        << socket << "</listen>\n  <servicedir>" << services
        << "</servicedir>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
    // What the bus starts gets this bus as its session bus, as on a desktop.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
    daemon_.setProcessEnvironment(env);
    // Standard output is not forwarded: the address printed there is what the wait below looks
    // for.
    daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon_.start(
        QStringLiteral("dbus-daemon"),
        {QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
         QStringLiteral("--print-address=1"),
         QStringLiteral("--config-file=") + QString::fromStdString(dir_.File("bus.conf"))});
    // It prints its address once it listens.
    if (!daemon_.waitForStarted(10000) || !daemon_.waitForReadyRead(10000))
        ADD_FAILURE() << "dbus-daemon did not start";
}

PrivateBus::~PrivateBus() {
    if (daemon_.state() == QProcess::NotRunning) return;
    daemon_.terminate();
    if (!daemon_.waitForFinished(5000)) {
        daemon_.kill();
        daemon_.waitForFinished();
    }
}

qint64 PrivateBus::OwnerPid(const QString& name) const {
    const QString connection = QStringLiteral("tovrix-test-bus-probe");
    qint64 pid = 0;
    {
        // This handle has to be gone before disconnectFromBus drops the named connection, hence
        // the inner scope.
        QDBusConnection bus = QDBusConnection::connectToBus(address_, connection);
        if (bus.isConnected() && bus.interface()) {
            const QDBusReply<uint> owner = bus.interface()->servicePid(name);
            // A name nobody owns gives an error reply, so pid stays 0, as it does when the bus
            // cannot be reached.
            if (owner.isValid()) pid = owner.value();
        }
    }
    QDBusConnection::disconnectFromBus(connection);
    return pid;
}
