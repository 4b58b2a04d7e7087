// Hot keys on Wayland through the desktop portal's GlobalShortcuts: the real xdg-desktop-portal of
// a sway session (scripts/wlsession sway --shortcuts ...) with the stand-in backend behind it,
// which records each BindShortcuts and presses keys when the test asks. What the display system
// posts and reports is read as the program's own windows receive it.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>

#include "platform/atoms.h"
#include "platform/display_system.h"
#include "platform/hotkey.h"
#include "platform/messages.h"
#include "platform/wayland/global_shortcuts.h"
#include "tests/wayland/wayland_waits.h"

namespace {

TEST(XdgTrigger, WritesTheShortcutsFormat) {
    const struct {
        QKeyCombination key;
        const char* trigger;
    } cases[] = {
        {Qt::CTRL | Qt::Key_F11, "CTRL+F11"},
        {Qt::CTRL | Qt::ALT | Qt::Key_S, "CTRL+ALT+s"},
        {Qt::META | Qt::SHIFT | Qt::Key_Print, "SHIFT+LOGO+Print"},
        {Qt::ALT | Qt::Key_7, "ALT+7"},
        {QKeyCombination(Qt::Key_F24), "F24"},
        {Qt::CTRL | Qt::Key_PageUp, "CTRL+Prior"},
        {Qt::CTRL | Qt::Key_Space, "CTRL+space"},
        {Qt::CTRL | Qt::Key_Minus, "CTRL+minus"},
        {Qt::CTRL | Qt::Key_Control, ""},  // a modifier alone
        {QKeyCombination(Qt::Key_unknown), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XdgTrigger(c.key).toStdString(), c.trigger) << c.key.toCombined();
}

// A window of the program that counts the hot keys posted to it.
class Receiver : public QWidget {
  public:
    Receiver() { winId(); }
    HWND Handle() { return static_cast<HWND>(winId()); }
    std::vector<TMessage> received;

  protected:
    bool event(QEvent* e) override {
        if (e->type() != TMessageEvent::EventType()) return QWidget::event(e);
        received.push_back(static_cast<TMessageEvent*>(e)->Message);
        return true;
    }
};

// Each BindShortcuts the backend got: its session and its shortcuts.
QJsonArray Binds() {
    QFile file(qEnvironmentVariable("TOVRIX_WL_DIR") + QStringLiteral("/log/shortcuts.jsonl"));
    QJsonArray out;
    if (!file.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty()) out.append(QJsonDocument::fromJson(line).object());
    return out;
}

uint Control(const QString& method, const QVariantList& args = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.impl.portal.desktop.tovrixshortcuts"),
        QStringLiteral("/io/github/tovrix/test/Shortcuts"),
        QStringLiteral("io.github.tovrix.test.Shortcuts"), method);
    call.setArguments(args);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    return reply.arguments().value(0).toUInt();
}

class GlobalKeys : public testing::Test {
  protected:
    void SetUp() override {
        SetHotKeyReport([this](const QString& text) { reports << text; });
        for (const char* name : {"SrcAtom", "FrmAtom", "AreaAtom"})
            atoms.push_back(GlobalAddAtomA(name));
    }
    void TearDown() override {
        for (ATOM atom : atoms) {
            UnregisterHotKey(window.Handle(), atom);
            GlobalDeleteAtom(atom);
        }
        WaitUntil([] { return Control(QStringLiteral("Sessions")) == 0; });
        SetHotKeyReport(nullptr);
    }

    // Waits for the backend to have seen `count` binds in all.
    testing::AssertionResult BindsBecome(qsizetype count) {
        if (WaitUntil([&] { return Binds().size() >= count; }) && Binds().size() == count)
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << Binds().size() << " binds, not " << count;
    }

    Receiver window;
    std::vector<ATOM> atoms;
    QStringList reports;
};

// The answer the session's backend gives, from the test's name run by CMake.
class BoundKeys : public GlobalKeys {};
class RefusedKeys : public GlobalKeys {};

TEST_F(BoundKeys, OnePassIsOneBindAndAPressPostsTheHotKey) {
    ASSERT_TRUE(HasGlobalKeys());
    const qsizetype before = Binds().size();
    ASSERT_EQ(RegisterHotKey(window.Handle(), atoms[0], Qt::CTRL | Qt::Key_F11,
                             QStringLiteral("截取桌面")),
              HotKeyResult::Registered);
    ASSERT_TRUE(RegisterHotKey(window.Handle(), atoms[1], MOD_CONTROL | MOD_ALT, VK_F12));
    // A key no desktop could bind, and one this program holds already.
    EXPECT_EQ(RegisterHotKey(window.Handle(), atoms[2], QKeyCombination(Qt::Key_Shift), QString()),
              HotKeyResult::NoSuchKey);
    EXPECT_EQ(RegisterHotKey(window.Handle(), atoms[2], Qt::CTRL | Qt::Key_F11, QString()),
              HotKeyResult::Taken);

    ASSERT_TRUE(BindsBecome(before + 1));
    const QJsonArray asked = Binds().last().toObject().value("shortcuts").toArray();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].toObject().value("id").toString(), "desktop");
    EXPECT_EQ(asked[0].toObject().value("description").toString(), QStringLiteral("截取桌面"));
    EXPECT_EQ(asked[0].toObject().value("preferred_trigger").toString(), "CTRL+F11");
    EXPECT_EQ(asked[1].toObject().value("id").toString(), "window");
    // Without a description of its own the key is described by its command.
    EXPECT_EQ(asked[1].toObject().value("description").toString(),
              QStringLiteral("捕捉当前活动窗口"));
    EXPECT_EQ(asked[1].toObject().value("preferred_trigger").toString(), "CTRL+ALT+F12");

    ASSERT_TRUE(WaitUntil([&] { return !reports.isEmpty(); })) << "nothing was reported";
    EXPECT_EQ(reports.last(), QStringLiteral("桌面已绑定Tovrix的全局热键：截取桌面：Ctrl+F11；"
                                             "捕捉当前活动窗口：Ctrl+Alt+F12。"));

    ASSERT_EQ(Control(QStringLiteral("Activate"), {QStringLiteral("window")}), 1u);
    ASSERT_TRUE(WaitUntil([&] { return !window.received.empty(); })) << "no WM_HOTKEY came";
    ASSERT_EQ(window.received.size(), 1u);  // the release posts nothing
    EXPECT_EQ(window.received[0].Msg, WM_HOTKEY);
    EXPECT_EQ(window.received[0].WParam, atoms[1]);

    // The desktop drops the keys: the user is told, and a press no longer reaches the window.
    Control(QStringLiteral("CloseSessions"));
    ASSERT_TRUE(WaitUntil([&] { return reports.last().startsWith(QStringLiteral("桌面关闭了")); }))
        << reports.last().toStdString();
}

TEST_F(BoundKeys, ReleasingAllAndRegisteringAgainIsOneNewSession) {
    ASSERT_EQ(RegisterHotKey(window.Handle(), atoms[0], Qt::CTRL | Qt::Key_F11, QString()),
              HotKeyResult::Registered);
    ASSERT_EQ(RegisterHotKey(window.Handle(), atoms[1], Qt::CTRL | Qt::Key_F12, QString()),
              HotKeyResult::Registered);
    const qsizetype first = Binds().size() + 1;
    ASSERT_TRUE(BindsBecome(first));

    // As the settings dialog changes the keys: all released, the new set registered.
    for (ATOM atom : atoms) UnregisterHotKey(window.Handle(), atom);
    EXPECT_FALSE(UnregisterHotKey(window.Handle(), atoms[0]));
    ASSERT_EQ(
        RegisterHotKey(window.Handle(), atoms[0], Qt::CTRL | Qt::SHIFT | Qt::Key_D, QString()),
        HotKeyResult::Registered);
    ASSERT_EQ(RegisterHotKey(window.Handle(), atoms[1], Qt::CTRL | Qt::Key_F12, QString()),
              HotKeyResult::Registered);
    ASSERT_TRUE(BindsBecome(first + 1));
    const QJsonObject second = Binds().last().toObject();
    EXPECT_EQ(
        second.value("shortcuts").toArray()[0].toObject().value("preferred_trigger").toString(),
        "CTRL+SHIFT+d");
    ASSERT_TRUE(WaitUntil([] { return Control(QStringLiteral("Sessions")) == 1; }))
        << "the old session stayed open";

    // The same set again after a release asks the desktop nothing; the last key released closes
    // the session.
    UnregisterHotKey(window.Handle(), atoms[1]);
    ASSERT_EQ(RegisterHotKey(window.Handle(), atoms[1], Qt::CTRL | Qt::Key_F12, QString()),
              HotKeyResult::Registered);
    for (ATOM atom : atoms) UnregisterHotKey(window.Handle(), atom);
    EXPECT_TRUE(WaitUntil([] { return Control(QStringLiteral("Sessions")) == 0; }))
        << "the session outlived its keys";
    EXPECT_EQ(Binds().size(), first + 1);
}

TEST_F(RefusedKeys, TheUserIsToldAndNoKeyIsPosted) {
    ASSERT_TRUE(HasGlobalKeys());
    ASSERT_EQ(RegisterHotKey(window.Handle(), atoms[0], Qt::CTRL | Qt::Key_F11, QString()),
              HotKeyResult::Registered);
    ASSERT_TRUE(WaitUntil([&] { return !reports.isEmpty(); })) << "nothing was reported";
    const QString expected = qEnvironmentVariable("TOVRIX_TEST_REFUSAL");
    EXPECT_TRUE(reports.last().startsWith(expected)) << reports.last().toStdString();
    EXPECT_EQ(Control(QStringLiteral("Activate"), {QStringLiteral("desktop")}), 0u);
    EXPECT_TRUE(WaitUntil([] { return Control(QStringLiteral("Sessions")) == 0; }))
        << "the refused session stayed open";
}

}  // namespace
