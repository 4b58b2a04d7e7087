#include "platform/wayland/global_shortcuts.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <utility>

namespace {

const QString kSession = QStringLiteral("org.freedesktop.portal.Session");

// The keysym names of the keys that are not letters, digits or function keys, as xkbcommon
// writes them (xkb_keysym_get_name): the names the desktops parse triggers with.
struct KeyName {
    Qt::Key key;
    const char* name;
};
constexpr KeyName kKeyNames[] = {
    {Qt::Key_Print, "Print"},
    {Qt::Key_SysReq, "Sys_Req"},
    {Qt::Key_Pause, "Pause"},
    {Qt::Key_ScrollLock, "Scroll_Lock"},
    {Qt::Key_Escape, "Escape"},
    {Qt::Key_Tab, "Tab"},
    {Qt::Key_Backspace, "BackSpace"},
    {Qt::Key_Return, "Return"},
    {Qt::Key_Enter, "KP_Enter"},
    {Qt::Key_Insert, "Insert"},
    {Qt::Key_Delete, "Delete"},
    {Qt::Key_Home, "Home"},
    {Qt::Key_End, "End"},
    {Qt::Key_PageUp, "Prior"},
    {Qt::Key_PageDown, "Next"},
    {Qt::Key_Left, "Left"},
    {Qt::Key_Up, "Up"},
    {Qt::Key_Right, "Right"},
    {Qt::Key_Down, "Down"},
    {Qt::Key_Menu, "Menu"},
    {Qt::Key_Space, "space"},
    {Qt::Key_Minus, "minus"},
    {Qt::Key_Equal, "equal"},
    {Qt::Key_Plus, "plus"},
    {Qt::Key_Comma, "comma"},
    {Qt::Key_Period, "period"},
    {Qt::Key_Slash, "slash"},
    {Qt::Key_Backslash, "backslash"},
    {Qt::Key_Semicolon, "semicolon"},
    {Qt::Key_Apostrophe, "apostrophe"},
    {Qt::Key_QuoteLeft, "grave"},
    {Qt::Key_BracketLeft, "bracketleft"},
    {Qt::Key_BracketRight, "bracketright"},
    {Qt::Key_Asterisk, "asterisk"},
};

QString KeyName(Qt::Key key) {
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return QStringLiteral("F%1").arg(int(key) - int(Qt::Key_F1) + 1);
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return QString(QChar(u'a' + (key - Qt::Key_A)));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return QString(QChar(u'0' + (key - Qt::Key_0)));
    for (const auto& entry : kKeyNames)
        if (entry.key == key) return QString::fromLatin1(entry.name);
    return QString();
}

// One shortcut as the portal writes it, (sa{sv}): its id and its properties.
struct DBusShortcut {
    QString id;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& out, const DBusShortcut& shortcut) {
    out.beginStructure();
    out << shortcut.id << shortcut.properties;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, DBusShortcut& shortcut) {
    in.beginStructure();
    in >> shortcut.id >> shortcut.properties;
    in.endStructure();
    return in;
}

using ShortcutList = QList<DBusShortcut>;

ShortcutList ReadShortcuts(const QDBusArgument& argument) {
    ShortcutList out;
    if (argument.currentType() != QDBusArgument::ArrayType) return out;
    argument >> out;
    return out;
}

ShortcutList ReadShortcuts(const QVariant& value) {
    if (!value.canConvert<QDBusArgument>()) return {};
    return ReadShortcuts(value.value<QDBusArgument>());
}

// The description of the shortcut id, from the set handed to the portal.
QString DescriptionOf(const std::vector<PortalShortcut>& shortcuts, const QString& id) {
    for (const PortalShortcut& s : shortcuts)
        if (s.id == id) return s.description.isEmpty() ? id : s.description;
    return id;
}

// "截取整个桌面：Ctrl+F11；…" from what the desktop says it bound; empty when it named no keys.
QString BoundKeys(const ShortcutList& bound, const std::vector<PortalShortcut>& asked) {
    QStringList parts;
    for (const DBusShortcut& s : bound) {
        const QString trigger =
            s.properties.value(QStringLiteral("trigger_description")).toString();
        if (!trigger.isEmpty())
            parts << QStringLiteral("%1：%2").arg(DescriptionOf(asked, s.id), trigger);
    }
    return parts.join(QStringLiteral("；"));
}

}  // namespace

Q_DECLARE_METATYPE(DBusShortcut)

QString XdgTrigger(QKeyCombination combination) {
    const QString name = KeyName(combination.key());
    if (name.isEmpty()) return QString();
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    QString out;
    if (modifiers & Qt::ControlModifier) out += QStringLiteral("CTRL+");
    if (modifiers & Qt::AltModifier) out += QStringLiteral("ALT+");
    if (modifiers & Qt::ShiftModifier) out += QStringLiteral("SHIFT+");
    if (modifiers & Qt::MetaModifier) out += QStringLiteral("LOGO+");
    return out + name;
}

GlobalShortcuts::GlobalShortcuts(std::function<void(const QString& id)> activated,
                                 std::function<void(const QString& text)> report, int timeoutMs)
    : activated_(std::move(activated)), report_(std::move(report)), timeoutMs_(timeoutMs) {
    qDBusRegisterMetaType<DBusShortcut>();
    qDBusRegisterMetaType<QList<DBusShortcut>>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The slots take the whole message: Qt 6.4 refused a slot with the signals' typed arguments
    // here (connect answered false and set no error).
    bus.connect(kPortalService, kPortalPath, kGlobalShortcuts, QStringLiteral("Activated"), this,
                SLOT(OnActivated(QDBusMessage)));
    bus.connect(kPortalService, kPortalPath, kGlobalShortcuts, QStringLiteral("ShortcutsChanged"),
                this, SLOT(OnShortcutsChanged(QDBusMessage)));
}

GlobalShortcuts::~GlobalShortcuts() {
    request_.reset();
    // After the application has gone its bus connection has too, and the portal closes the
    // sessions of a client that left the bus by itself.
    if (QCoreApplication::instance()) CloseSession();
}

void GlobalShortcuts::Bind(std::vector<PortalShortcut> shortcuts) {
    request_.reset();
    CloseSession();
    shortcuts_ = std::move(shortcuts);
    if (shortcuts_.empty()) return;
    // The same token in every run: KDE files a program without an app id (one not sandboxed)
    // under its session's token, and keeps the keys the user chose there by it. The session of
    // the last set is closed before this one is asked for, so the path is free again.
    Start(new PortalRequest, QStringLiteral("CreateSession"), {},
          {{QStringLiteral("session_handle_token"), QStringLiteral("tovrix")}},
          [this](const PortalResult& result) { Created(result); });
}

void GlobalShortcuts::Start(PortalRequest* request, const QString& method, QVariantList args,
                            QVariantMap options, std::function<void(const PortalResult&)> then) {
    request_.reset(request);
    connect(request, &PortalRequest::Finished, this,
            [this, request, then = std::move(then)](const PortalResult& result) {
                // The request goes when its answer has been read, not from inside its signal.
                if (request_.get() == request) request_.release()->deleteLater();
                then(result);
            });
    // Sent from the event loop, so that the keys registered in one pass go in one request.
    QMetaObject::invokeMethod(
        request,
        [request, method, args = std::move(args), options = std::move(options), this] {
            request->Start(kGlobalShortcuts, method, args, options, timeoutMs_);
        },
        Qt::QueuedConnection);
}

void GlobalShortcuts::Created(const PortalResult& result) {
    if (result.code != PortalResult::Ok) return report_(Failure(result));
    const QVariant handle = result.results.value(QStringLiteral("session_handle"));
    session_ = handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path()
                                                    : handle.toString();
    if (session_.isEmpty()) {
        report_(QStringLiteral("桌面门户没有建立全局热键的会话，全局热键不可用。"));
        return;
    }
    QDBusConnection::sessionBus().connect(kPortalService, session_, kSession,
                                          QStringLiteral("Closed"), this,
                                          SLOT(OnSessionClosed(QDBusMessage)));
    QList<DBusShortcut> shortcuts;
    for (const PortalShortcut& s : shortcuts_) {
        QVariantMap properties{{QStringLiteral("description"), s.description}};
        if (!s.trigger.isEmpty()) properties.insert(QStringLiteral("preferred_trigger"), s.trigger);
        shortcuts.append({s.id, properties});
    }
    Start(
        new PortalRequest, QStringLiteral("BindShortcuts"),
        {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(shortcuts), QString()},
        {}, [this](const PortalResult& bound) { BoundOrListed(bound, false); });
}

void GlobalShortcuts::BoundOrListed(const PortalResult& result, bool listed) {
    if (result.code != PortalResult::Ok) {
        if (listed) {
            // The keys were bound; only which ones the desktop chose is unknown.
            report_(QStringLiteral(
                "桌面已绑定Tovrix的全局热键，按键可以在桌面的快捷键设置中查看和更改。"));
            return;
        }
        CloseSession();
        return report_(Failure(result));
    }
    const QVariant value = result.results.value(QStringLiteral("shortcuts"));
    if (!value.isValid() && !listed) {
        // An answer without the shortcuts: ask the desktop which keys it gave them.
        Start(new PortalRequest, QStringLiteral("ListShortcuts"),
              {QVariant::fromValue(QDBusObjectPath(session_))}, {},
              [this](const PortalResult& answer) { BoundOrListed(answer, true); });
        return;
    }
    const ShortcutList bound = ReadShortcuts(value);
    const QString keys = BoundKeys(bound, shortcuts_);
    if (keys.isEmpty())
        report_(QStringLiteral(
            "桌面已绑定Tovrix的全局热键，但还没有为它们分配按键：请在桌面的快捷键设置中选择。"));
    else
        report_(QStringLiteral("桌面已绑定Tovrix的全局热键：%1。").arg(keys));
}

QString GlobalShortcuts::Failure(const PortalResult& result) const {
    switch (result.code) {
        case PortalResult::Cancelled:
            return QStringLiteral(
                "全局热键的绑定被取消，热键不起作用：请从菜单、工具按钮或托盘图标使用这些命令，"
                "或在桌面的快捷键设置中为“tovrix --desktop”等命令分配按键（见帮助）。");
        case PortalResult::Other:
            return QStringLiteral(
                "桌面拒绝了Tovrix的全局热键，热键不起作用：请从菜单、工具按钮或托盘图标使用这些"
                "命令。");
        case PortalResult::TimedOut:
            return QStringLiteral("桌面门户在%1秒内没有回答全局热键的绑定，热键不起作用。")
                .arg(timeoutMs_ / 1000);
        default:
            return QStringLiteral("无法通过桌面门户绑定全局热键，热键不起作用（%1: %2）。")
                .arg(result.errorName, result.error);
    }
}

void GlobalShortcuts::CloseSession() {
    if (session_.isEmpty()) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.disconnect(kPortalService, session_, kSession, QStringLiteral("Closed"), this,
                   SLOT(OnSessionClosed(QDBusMessage)));
    // Nobody waits for the answer: closing must not hang on a portal that hangs.
    bus.call(
        QDBusMessage::createMethodCall(kPortalService, session_, kSession, QStringLiteral("Close")),
        QDBus::NoBlock);
    session_.clear();
}

void GlobalShortcuts::OnActivated(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    if (session_.isEmpty() || args.size() < 2 ||
        args[0].value<QDBusObjectPath>().path() != session_)
        return;
    activated_(args[1].toString());
}

void GlobalShortcuts::OnShortcutsChanged(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    if (session_.isEmpty() || args.size() < 2 ||
        args[0].value<QDBusObjectPath>().path() != session_)
        return;
    const QString keys = BoundKeys(ReadShortcuts(args[1]), shortcuts_);
    if (!keys.isEmpty()) report_(QStringLiteral("桌面更改了Tovrix的全局热键：%1。").arg(keys));
}

void GlobalShortcuts::OnSessionClosed(const QDBusMessage&) {
    session_.clear();
    // Nothing is bound any more: the same set registered again is asked for anew.
    shortcuts_.clear();
    report_(QStringLiteral(
        "桌面关闭了Tovrix的全局热键，热键不再起作用：请从菜单、工具按钮或托盘图标使用这些命令。"));
}
