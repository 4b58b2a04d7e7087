// One request to the desktop portal (org.freedesktop.portal.Desktop on the session bus).
//
// A portal method answers at once with the path of a Request object; the outcome comes later as
// that object's Response signal, often after the user answered a dialog. The path is predictable
// from our unique bus name and the handle_token we pass, so the Response is subscribed before the
// call: a fast portal may answer before the method's reply reaches us.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

// The outcome of a portal request.
struct PortalResult {
    enum Code {
        Ok = 0,          // the portal's Response: success
        Cancelled = 1,   // the user cancelled the portal's dialog
        Other = 2,       // the portal or its backend refused or failed
        TimedOut = -1,   // no Response within the time given; the request has been closed
        CallFailed = -2  // the call itself failed: no session bus, no portal, no such interface
    };
    int code = CallFailed;
    QVariantMap results;
    // For CallFailed: the D-Bus error's name, e.g. org.freedesktop.DBus.Error.ServiceUnknown,
    // and its message, so callers can tell a missing portal from a refused call.
    QString errorName;
    QString error;
};

class PortalRequest : public QObject {
    Q_OBJECT
  public:
    explicit PortalRequest(QObject* parent = nullptr);
    // A request still waiting is closed, so that the portal takes its dialog down.
    ~PortalRequest() override;

    // Calls interface.method(args..., options) on the portal, with a fresh handle_token added to
    // options, and waits at most timeoutMs for the Response. Finished is emitted exactly once:
    // from the event loop, or before Start returns when the call cannot be sent at all (then
    // Start returns false). Options the portal types as 'u' must be given as unsigned values.
    bool Start(const QString& interface, const QString& method, QVariantList args,
               QVariantMap options, int timeoutMs);
    // The Request object's path, once started.
    const QString& Path() const { return path_; }

  signals:
    void Finished(const PortalResult& result);

  private slots:
    void OnResponse(uint code, const QVariantMap& results);

  private:
    void Subscribe(const QString& path);
    void Unsubscribe();
    void Close();
    void Finish(PortalResult result);

    QString path_;
    QString subscribed_;
    QTimer timeout_;
    bool pending_ = false;
};

// The portal's request run to its end while the caller waits: a local event loop runs (timers,
// D-Bus, painting go on; the user's input waits) until the Response or the time-out.
PortalResult CallPortal(const QString& interface, const QString& method, QVariantList args,
                        QVariantMap options, int timeoutMs);

// The version of a portal interface, or 0 when the session has no portal or its portal lacks the
// interface (the portal exports only those its installed backends implement).
uint PortalVersion(const QString& interface);
inline bool PortalHas(const QString& interface) {
    return PortalVersion(interface) > 0;
}

// The portal's names, for the interfaces built on it.
inline const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
