/*
 * Asks the session bus who owns the program's well-known name.
 */
#include "shell/instance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

bool OtherInstanceRunning() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    const QDBusReply<QString> owner =
        bus.interface()->serviceOwner(QString::fromLatin1(kTovrixBusName));
    // baseService() is this connection's own unique name, so holding the name here gives false.
    return owner.isValid() && !owner.value().isEmpty() && owner.value() != bus.baseService();
}
