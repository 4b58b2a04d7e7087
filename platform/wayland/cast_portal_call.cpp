#include "platform/wayland/cast_portal_call.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTimer>

namespace {

const QString kDesktop = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kDesktopPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

// Receives the one Response of a request and ends the local loop waiting for it.
class ResponseCatcher : public QObject {
    Q_OBJECT
  public:
    explicit ResponseCatcher(QEventLoop* loop) : loop_(loop) {}
    bool answered = false;
    uint code = 2;
    QVariantMap results;

  public slots:
    void OnResponse(uint responseCode, const QVariantMap& responseResults) {
        if (answered) return;
        answered = true;
        code = responseCode;
        results = responseResults;
        loop_->quit();
    }

  private:
    QEventLoop* loop_;
};

bool Subscribe(QDBusConnection& bus, const QString& path, ResponseCatcher* catcher) {
    return bus.connect(kDesktop, path, kRequest, QStringLiteral("Response"), catcher,
                       SLOT(OnResponse(uint, QVariantMap)));
}

void Unsubscribe(QDBusConnection& bus, const QString& path, ResponseCatcher* catcher) {
    bus.disconnect(kDesktop, path, kRequest, QStringLiteral("Response"), catcher,
                   SLOT(OnResponse(uint, QVariantMap)));
}

}  // namespace

CastPortalAnswer CallCastPortal(const QString& interface, const QString& method,
                                const QVariantList& args, QVariantMap options, int timeoutMs) {
    CastPortalAnswer answer;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        answer.error = bus.lastError().message();
        answer.errorName = QStringLiteral("org.freedesktop.DBus.Error.NoServer");
        return answer;
    }
    const QString token = QStringLiteral("tovrix%1").arg(QRandomGenerator::global()->generate());
    const QString sender = bus.baseService().mid(1).replace(u'.', u'_');
    QString path = QStringLiteral("%1/request/%2/%3").arg(kDesktopPath, sender, token);

    QEventLoop loop;
    ResponseCatcher catcher(&loop);
    // A portal may answer before the method call has even returned to us: listen first.
    Subscribe(bus, path, &catcher);
    options.insert(QStringLiteral("handle_token"), token);
    QDBusMessage call = QDBusMessage::createMethodCall(kDesktop, kDesktopPath, interface, method);
    call.setArguments(QVariantList(args) << options);
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        Unsubscribe(bus, path, &catcher);
        answer.error = reply.errorMessage();
        answer.errorName = reply.errorName();
        return answer;
    }
    // Portals older than the handle_token convention chose the path themselves.
    const QString handle = qvariant_cast<QDBusObjectPath>(reply.arguments().at(0)).path();
    if (!handle.isEmpty() && handle != path) {
        Unsubscribe(bus, path, &catcher);
        path = handle;
        Subscribe(bus, path, &catcher);
    }
    if (!catcher.answered) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    Unsubscribe(bus, path, &catcher);
    if (!catcher.answered) {
        // Nobody answered (a dialog without a user): take the request back so no dialog is left
        // open behind us. A short wait, since a portal that did not answer may not answer this.
        bus.call(QDBusMessage::createMethodCall(kDesktop, path, kRequest, QStringLiteral("Close")),
                 QDBus::Block, 2000);
        answer.code = -1;
        return answer;
    }
    answer.code = int(catcher.code);
    answer.results = catcher.results;
    return answer;
}

#include "cast_portal_call.moc"
