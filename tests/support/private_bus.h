// A session bus of a test's own (dbus-daemon), optionally with a service file that starts a given
// program when a caller asks for its name, as a desktop's session bus starts installed services.
#pragma once

#include <QProcess>
#include <QString>
#include <string>

#include "tests/support/scratch.h"

class PrivateBus {
  public:
    struct Service {
        std::string name;     // the well-known name, e.g. io.github.tovrix.Tovrix
        std::string command;  // the service file's Exec= line
    };
    // With a service, the bus starts its command on demand; without one, it starts nothing, so no
    // service installed on the machine stands in for the program under test.
    explicit PrivateBus(const Service* service = nullptr);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool Running() const { return daemon_.state() == QProcess::Running; }
    // unix:path=…, for DBUS_SESSION_BUS_ADDRESS.
    QString Address() const { return address_; }
    // The process that owns the name now; 0 when nobody does.
    qint64 OwnerPid(const QString& name) const;

  private:
    TempDir dir_;
    QString address_;
    QProcess daemon_;
};
