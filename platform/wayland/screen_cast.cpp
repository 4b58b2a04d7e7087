/*
 * Negotiates a monitor share with the desktop portal and passes on the frames that PipeWire
 * delivers. Open goes through fixed steps: read the interface's properties, CreateSession,
 * SelectSources, Start, OpenPipeWireRemote, then connect the stream and wait for a first frame.
 * session_ holds the portal's handle and stream_ the PipeWire side; a step that fails goes through
 * Fail, which closes both, so no half-open share stays behind. Afterwards CopyLatest and
 * FramesReceived read from stream_, while Ended joins the stream's own end with the portal's
 * Closed signal.
 */
#include "platform/wayland/screen_cast.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDeadlineTimer>
#include <QRandomGenerator>

#include "platform/wayland/pipewire_stream.h"
#include "platform/wayland/portal_request.h"

namespace {

const QString kScreenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");

// Source type and cursor mode bits of the ScreenCast interface.
constexpr uint kMonitor = 1;
constexpr uint kCursorHidden = 1;
constexpr uint kCursorEmbedded = 2;
// Until the user revokes the permission; a token restored without it would be used up.
constexpr uint kPersistUntilRevoked = 2;

// These errors mean that nobody owns the portal's name or that there is no bus to ask; callers
// word other errors differently.
bool NoPortal(const QString& errorName) {
    return errorName == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
           errorName == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
           errorName == QLatin1String("org.freedesktop.DBus.Error.NoServer") ||
           errorName == QLatin1String("org.freedesktop.DBus.Error.Disconnected");
}

QString NoPortalText() {
    return QStringLiteral(
        "没有找到桌面门户（xdg-desktop-portal），无法录制 Wayland 桌面的屏幕，请安装 "
        "xdg-desktop-portal。");
}

QString NoScreenCastText() {
    return QStringLiteral(
        "桌面门户不提供屏幕共享（ScreenCast）：GNOME 上请安装 xdg-desktop-portal-gnome，KDE 上"
        "请安装 xdg-desktop-portal-kde；sway 在没有显卡加速时不能共享屏幕。");
}

// XDG_CURRENT_DESKTOP can be a colon-separated list such as "sway:wlroots", so the names are
// searched for inside the lowercased value.
bool OnWlroots() {
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP").toLower();
    return desktop.contains(QLatin1String("sway")) || desktop.contains(QLatin1String("wlroots"));
}

// Rounds up, so that a short wait is not reported as 0 seconds: 1 gives 1, and 1500 gives (1500 +
// 999) / 1000 = 2.
int Seconds(int ms) {
    return (ms + 999) / 1000;
}

// The sentence for a portal step that did not end in success.
QString AnswerText(const PortalResult& answer, int timeoutMs) {
    switch (answer.code) {
        case PortalResult::Cancelled:
            return QStringLiteral("屏幕共享已取消，录制没有开始。");
        case PortalResult::Other:
            return OnWlroots()
                       ? QStringLiteral("桌面拒绝了屏幕共享：sway 在没有显卡加速时不能共享屏幕。")
                       : QStringLiteral("桌面拒绝了屏幕共享，或共享失败，录制没有开始。");
        case PortalResult::TimedOut:
            return QStringLiteral(
                       "桌面门户在 %1 秒内没有应答（共享屏幕的对话框可能无人回答），录制没有开始。")
                .arg(Seconds(timeoutMs));
        default:
            if (NoPortal(answer.errorName)) return NoPortalText();
            return QStringLiteral("调用桌面门户失败（%1），录制没有开始。").arg(answer.error);
    }
}

// What the portal's ScreenCast interface says about itself; empty when there is none.
QVariantMap ScreenCastProperties(int timeoutMs, QString* errorName) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        kPortalService, kPortalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("GetAll"));
    call.setArguments({kScreenCast});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        *errorName = reply.errorName();
        return {};
    }
    return qdbus_cast<QVariantMap>(reply.arguments().at(0));
}

// Reads a D-Bus structure of two ints. A missing property is an invalid variant that fails the
// test, so the result is (0, 0).
QPoint PointOf(const QVariant& value) {
    int a = 0, b = 0;
    if (value.canConvert<QDBusArgument>()) {
        const QDBusArgument arg = value.value<QDBusArgument>();
        arg.beginStructure();
        arg >> a >> b;
        arg.endStructure();
    }
    return QPoint(a, b);
}

struct StartedStream {
    bool found = false;
    uint node = 0;
    QPoint position;
    QSize size;
};

// The first of the streams Start handed back: a(ua{sv}), node id and its properties.
StartedStream FirstStream(const QVariant& streams) {
    StartedStream first;
    if (!streams.canConvert<QDBusArgument>()) return first;
    const QDBusArgument arg = streams.value<QDBusArgument>();
    arg.beginArray();
    if (!arg.atEnd()) {
        QVariantMap properties;
        arg.beginStructure();
        arg >> first.node >> properties;
        arg.endStructure();
        first.found = true;
        first.position = PointOf(properties.value(QStringLiteral("position")));
        const QPoint size = PointOf(properties.value(QStringLiteral("size")));
        first.size = QSize(size.x(), size.y());
    }
    arg.endArray();
    return first;
}

}  // namespace

ScreenCast::ScreenCast() = default;

ScreenCast::~ScreenCast() {
    Close();
}

bool ScreenCast::Fail(QString* error, const QString& message) {
    Close();
    if (error) *error = message;
    return false;
}

bool ScreenCast::Open(const QString& restoreToken, QString* newRestoreToken, QString* error,
                      int timeoutMs, bool withPointer) {
    // A repeated Open replaces the running share. The old end reason and the caller's token are
    // cleared too, so neither can pass for a result of this attempt.
    Close();
    sessionEnded_.clear();
    if (newRestoreToken) newRestoreToken->clear();
    const QDeadlineTimer deadline(timeoutMs);
    // The steps share one deadline: of 60000 ms, a dialog answered after 20000 leaves about 40000
    // for what follows. Once it has passed, a step still gets 1 ms rather than 0.
    const auto left = [&deadline] { return int(std::max<qint64>(deadline.remainingTime(), 1)); };

    QString errorName;
    const QVariantMap properties = ScreenCastProperties(left(), &errorName);
    if (properties.isEmpty())
        return Fail(error, NoPortal(errorName) ? NoPortalText() : NoScreenCastText());
    const uint version = properties.value(QStringLiteral("version")).toUInt();
    const uint sourceTypes = properties.value(QStringLiteral("AvailableSourceTypes")).toUInt();
    const uint cursorModes = properties.value(QStringLiteral("AvailableCursorModes")).toUInt();
    // Source types of 0 mean that none were reported, and the share is tried all the same. A
    // reported set must contain the monitor bit: 3 & 1 passes, 2 & 1 is 0 and ends here.
    if (version == 0 || (sourceTypes != 0 && !(sourceTypes & kMonitor)))
        return Fail(error, NoScreenCastText());

    // This token names the session, not the request, and is random so that two sessions on the bus
    // connection do not share a handle.
    PortalResult answer =
        CallPortal(kScreenCast, QStringLiteral("CreateSession"), {},
                   {{QStringLiteral("session_handle_token"),
                     QStringLiteral("tovrix%1").arg(QRandomGenerator::global()->generate())}},
                   left());
    if (answer.code != PortalResult::Ok) return Fail(error, AnswerText(answer, timeoutMs));
    const QVariant handle = answer.results.value(QStringLiteral("session_handle"));
    // Accepts the handle as an object path or a plain string. Once session_ is set, Fail also
    // closes the session at the portal.
    session_ = handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path()
                                                    : handle.toString();
    if (session_.isEmpty())
        return Fail(error, QStringLiteral("桌面门户没有建立屏幕共享会话，录制没有开始。"));
    // Subscribed before the dialog comes up: CallPortal runs an event loop, so OnSessionClosed can
    // already be called while the next steps wait.
    QDBusConnection::sessionBus().connect(kPortalService, session_, kSession,
                                          QStringLiteral("Closed"), this,
                                          SLOT(OnSessionClosed(QVariantMap)));

    QVariantMap sources{{QStringLiteral("types"), kMonitor}, {QStringLiteral("multiple"), false}};
    // The pointer is in the frames only when the user asked for it, as on X11, where the program
    // draws it itself. A portal that cannot embed it gives frames without it: hidden is asked for
    // by name then, not left to the portal's default. A mode the portal does not offer would make
    // it refuse the share, so none is asked for when the one wanted is not offered.
    const uint cursorMode =
        withPointer && (cursorModes & kCursorEmbedded) ? kCursorEmbedded : kCursorHidden;
    // With the pointer wanted, offered modes 3 give 2 (embedded) and offered modes 1 give 1
    // (hidden). Offered modes 0 give 0 & 1 = 0, and the option is left out.
    if (version >= 2 && (cursorModes & cursorMode))
        sources.insert(QStringLiteral("cursor_mode"), cursorMode);
    if (version >= 4) {
        sources.insert(QStringLiteral("persist_mode"), kPersistUntilRevoked);
        if (!restoreToken.isEmpty()) sources.insert(QStringLiteral("restore_token"), restoreToken);
    }
    // Wrapped so that it is marshalled as an object path; a QString would go out as a string and
    // not match the method's signature.
    const QDBusObjectPath session(session_);
    answer = CallPortal(kScreenCast, QStringLiteral("SelectSources"),
                        {QVariant::fromValue(session)}, sources, left());
    if (answer.code != PortalResult::Ok) return Fail(error, AnswerText(answer, timeoutMs));

    // The share dialog, when the desktop shows one, is up while this waits.
    answer = CallPortal(kScreenCast, QStringLiteral("Start"),
                        {QVariant::fromValue(session), QString()}, {}, left());
    if (answer.code != PortalResult::Ok) return Fail(error, AnswerText(answer, timeoutMs));
    const StartedStream started = FirstStream(answer.results.value(QStringLiteral("streams")));
    if (!started.found)
        return Fail(error, QStringLiteral("桌面没有给出要共享的显示器，录制没有开始。"));
    position_ = started.position;
    portalSize_ = started.size;
    // Handed over before the PipeWire steps, so the caller receives the new token even when one of
    // those fails.
    if (newRestoreToken)
        *newRestoreToken = answer.results.value(QStringLiteral("restore_token")).toString();

    // This method returns the descriptor in its reply instead of through a Request object, so it
    // is a plain blocking call and not a CallPortal.
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kScreenCast,
                                                       QStringLiteral("OpenPipeWireRemote"));
    call.setArguments({QVariant::fromValue(session), QVariantMap()});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, left());
    // Owns the received descriptor and closes it when Open returns; the number passed to Connect
    // below is only borrowed.
    const QDBusUnixFileDescriptor remote =
        reply.arguments().isEmpty()
            ? QDBusUnixFileDescriptor()
            : qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().at(0));
    if (reply.type() != QDBusMessage::ReplyMessage || !remote.isValid())
        return Fail(error, QStringLiteral("桌面门户没有交出 PipeWire 连接（%1），录制没有开始。")
                               .arg(reply.errorMessage()));

    stream_ = std::make_unique<PipeWireStream>();
    QString streamError;
    if (!stream_->Connect(remote.fileDescriptor(), started.node, &streamError))
        return Fail(error, streamError);
    if (!stream_->WaitForFirstFrame(left())) {
        // Copied before Fail, since Close destroys the stream that gives the reason.
        const QString ended = stream_->Ended();
        return Fail(error, ended.isEmpty()
                               ? QStringLiteral("屏幕共享已开始，但在 %1 秒内没有收到任何画面。")
                                     .arg(Seconds(timeoutMs))
                               : QStringLiteral("屏幕共享已开始，但画面流随即结束：%1").arg(ended));
    }
    return true;
}

bool ScreenCast::CopyLatest(QImage& dest, int destX, int destY, int x, int y, int width,
                            int height) {
    return stream_ && stream_->CopyLatest(dest, destX, destY, x, y, width, height, position_.x(),
                                          position_.y());
}

// The portal's reason comes first and outlives Close, until the next Open clears it; the stream's
// own reason goes with the stream.
QString ScreenCast::Ended() {
    if (!sessionEnded_.isEmpty()) return sessionEnded_;
    return stream_ ? stream_->Ended() : QString();
}

// May be called repeatedly: a second call finds no stream and an empty session_, and returns
// early.
void ScreenCast::Close() {
    stream_.reset();
    if (session_.isEmpty()) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Unsubscribing first keeps a Closed signal that follows our own call from being recorded as
    // the desktop's doing.
    bus.disconnect(kPortalService, session_, kSession, QStringLiteral("Closed"), this,
                   SLOT(OnSessionClosed(QVariantMap)));
    // Nothing to wait for: the portal ends the share whether or not we see its reply.
    bus.call(
        QDBusMessage::createMethodCall(kPortalService, session_, kSession, QStringLiteral("Close")),
        QDBus::NoBlock);
    session_.clear();
}

// Until a frame tells its size, the portal's figure stands in; it also remains after Close.
QSize ScreenCast::StreamSize() {
    const QSize frames = stream_ ? stream_->FrameSize() : QSize();
    return frames.isEmpty() ? portalSize_ : frames;
}

quint64 ScreenCast::FramesReceived() {
    return stream_ ? stream_->FrameCount() : 0;
}

// Connected through its signature as a string, so a rename has to be made in Open and Close as
// well. The first reason is kept if the signal comes again.
void ScreenCast::OnSessionClosed(const QVariantMap&) {
    if (sessionEnded_.isEmpty()) sessionEnded_ = QStringLiteral("桌面结束了屏幕共享。");
}
