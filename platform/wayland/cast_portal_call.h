// One call of a portal method that answers through a Request object, waited for synchronously.
// The ScreenCast portal answers each of its steps this way; the dialog it may show is answered
// by the user, so every call is bounded by a time-out that closes the request.
#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

struct CastPortalAnswer {
    // 0 done, 1 cancelled by the user, 2 refused or failed, -1 no answer in time, -2 the call
    // itself failed (no portal, no such interface, bad arguments).
    int code = -2;
    QVariantMap results;
    // The D-Bus error of a failed call, and its name ("org.freedesktop.DBus.Error.ServiceUnknown").
    QString error;
    QString errorName;
};

// Calls `method` of `interface` on the desktop portal with `args` followed by `options` (to which
// the request's handle_token is added), and waits for the Response on a local event loop.
CastPortalAnswer CallCastPortal(const QString& interface, const QString& method,
                                const QVariantList& args, QVariantMap options, int timeoutMs);
