/*
 * Runs one request to the desktop portal from the method call to its Response signal, and reports
 * one outcome through Finished. Start subscribes to the request's path and then calls the method;
 * the signal, an error reply or the timer ends the request in Finish, where pending_ lets only the
 * first through. CallPortal wraps this in a nested event loop for callers that want to wait, and
 * PortalVersion reads a property with a plain blocking call.
 */
#include "platform/wayland/portal_request.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEventLoop>
#include <QRandomGenerator>

namespace {

const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

// How long a look at the portal's properties may take: long enough for the bus to start the
// portal on demand (a second or two), short enough that a hung session does not hang the program.
constexpr int kPropertyTimeoutMs = 10000;

}  // namespace

PortalRequest::PortalRequest(QObject* parent) : QObject(parent) {
    timeout_.setSingleShot(true);
    connect(&timeout_, &QTimer::timeout, this, [this] {
        Close();
        PortalResult result;
        result.code = PortalResult::TimedOut;
        Finish(result);
    });
}

PortalRequest::~PortalRequest() {
    // Still pending means that the portal may be showing a dialog for it, so it is told to stop.
    // Finished is not emitted then.
    if (pending_) Close();
    Unsubscribe();
}

// False only without a session bus, and Finished has then already been emitted from inside this
// call. Receivers therefore have to connect before calling Start.
bool PortalRequest::Start(const QString& interface, const QString& method, QVariantList args,
                          QVariantMap options, int timeoutMs) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    pending_ = true;
    if (!bus.isConnected()) {
        PortalResult result;
        result.errorName = bus.lastError().name();
        result.error = bus.lastError().message();
        if (result.errorName.isEmpty())
            result.errorName = QStringLiteral("org.freedesktop.DBus.Error.NoServer");
        Finish(result);
        return false;
    }
    // Tokens and bus names both go into an object path, which allows only [A-Za-z0-9_].
    const QString token =
        QStringLiteral("tovrix%1").arg(QRandomGenerator::global()->generate64(), 0, 16);
    // The unique name ":1.42" becomes "1_42", the form the portal uses in request paths.
    QString sender = bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    path_ = QStringLiteral("%1/request/%2/%3").arg(kPortalPath, sender, token);
    // Before the call, because the Response could otherwise come before anyone listens for it.
    Subscribe(path_);

    options.insert(QStringLiteral("handle_token"), token);
    QDBusMessage call =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, interface, method);
    // The options map goes last, after the method's own arguments.
    call.setArguments(args << options);
    // Runs until the Response, not just the reply, so the time the user takes to answer counts
    // too.
    timeout_.start(timeoutMs);
    // Asynchronous, so that the time-out also covers a portal that is slow to start or to reply.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        // The Response or the time-out may have come before this reply; the outcome is settled
        // then.
        if (!pending_) return;
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            PortalResult result;
            result.errorName = reply.error().name();
            result.error = reply.error().message();
            Finish(result);
            return;
        }
        // Portals older than 0.9 chose the path themselves; follow theirs.
        const QString path = reply.value().path();
        if (path != path_) {
            path_ = path;
            Subscribe(path_);
        }
    });
    return true;
}

void PortalRequest::Subscribe(const QString& path) {
    Unsubscribe();
    QDBusConnection::sessionBus().connect(kPortalService, path, kRequestInterface,
                                          QStringLiteral("Response"), this,
                                          SLOT(OnResponse(uint, QVariantMap)));
    subscribed_ = path;
}

void PortalRequest::Unsubscribe() {
    if (subscribed_.isEmpty()) return;
    QDBusConnection::sessionBus().disconnect(kPortalService, subscribed_, kRequestInterface,
                                             QStringLiteral("Response"), this,
                                             SLOT(OnResponse(uint, QVariantMap)));
    subscribed_.clear();
}

void PortalRequest::Close() {
    // Nobody waits for the answer: a portal whose backend hangs must not hang us too.
    const QDBusMessage close = QDBusMessage::createMethodCall(
        kPortalService, path_, kRequestInterface, QStringLiteral("Close"));
    QDBusConnection::sessionBus().call(close, QDBus::NoBlock);
}

void PortalRequest::OnResponse(uint code, const QVariantMap& results) {
    if (!pending_) return;
    PortalResult result;
    // 0 (success) and 1 (cancelled by the user) are kept; 2 and anything above become Other.
    result.code = code <= 1 ? int(code) : int(PortalResult::Other);
    result.results = results;
    Finish(result);
}

void PortalRequest::Finish(PortalResult result) {
    if (!pending_) return;
    // All state is settled before the signal goes out, so a receiver that starts the next request
    // from its slot does not have it undone here.
    pending_ = false;
    timeout_.stop();
    Unsubscribe();
    emit Finished(result);
}

// Timers and bus messages are still handled while this waits, only user input is held back, so
// other code of the program can run before it returns.
PortalResult CallPortal(const QString& interface, const QString& method, QVariantList args,
                        QVariantMap options, int timeoutMs) {
    PortalResult out;
    bool done = false;
    QEventLoop loop;
    PortalRequest request;
    QObject::connect(&request, &PortalRequest::Finished, &loop, [&](const PortalResult& result) {
        out = result;
        done = true;
        loop.quit();
    });
    request.Start(interface, method, std::move(args), std::move(options), timeoutMs);
    // Without a bus Finished comes inside Start, where quit() has no effect on a loop not yet
    // running; exec() would then never return.
    if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
    return out;
}

// 0 stands for every failure: no bus, no reply in time, or an interface the portal does not have.
uint PortalVersion(const QString& interface) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return 0;
    QDBusMessage get = QDBusMessage::createMethodCall(
        kPortalService, kPortalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << interface << QStringLiteral("version");
    const QDBusMessage reply = bus.call(get, QDBus::Block, kPropertyTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return 0;
    // Get wraps the value in a D-Bus variant, hence the two steps to reach the number.
    return reply.arguments().first().value<QDBusVariant>().variant().toUInt();
}
