// The real program's hot keys on a sway desktop whose portal has GlobalShortcuts (scripts/wlsession
// sway --shortcuts ok|cancelled): the real xdg-desktop-portal with the stand-in backend behind it,
// which records what the program asked to bind and presses a key when the test asks, as the
// desktop does when the user presses it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "tests/support/wayland/wayland_program.h"

namespace {

// The shortcuts of the last BindShortcuts the backend got.
QJsonArray LastBind() {
    QFile file(qEnvironmentVariable("TOVRIX_WL_DIR") + QStringLiteral("/log/shortcuts.jsonl"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    return QJsonDocument::fromJson(lines.last()).object().value("shortcuts").toArray();
}

// Presses the shortcut through the backend; how many sessions had it bound.
uint Press(const QString& id) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.impl.portal.desktop.tovrixshortcuts"),
        QStringLiteral("/io/github/tovrix/test/Shortcuts"),
        QStringLiteral("io.github.tovrix.test.Shortcuts"), QStringLiteral("Activate"));
    call << id;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    return reply.arguments().value(0).toUInt();
}

// The six commands as the desktop is asked to bind them.
testing::AssertionResult AskedForTheSixCommands() {
    if (!WaitFor([] { return LastBind().size() == 6; }, 20000))
        return testing::AssertionFailure() << "the program asked for no set of six shortcuts";
    const char* expected[][2] = {{"desktop", "CTRL+F11"}, {"window", "CTRL+F12"},
                                 {"area", "CTRL+F10"},    {"hot", "CTRL+F9"},
                                 {"record", "CTRL+F8"},   {"stop", "CTRL+F7"}};
    const QJsonArray asked = LastBind();
    for (const auto& [id, trigger] : expected) {
        bool found = false;
        for (const QJsonValue& s : asked) {
            const QJsonObject o = s.toObject();
            if (o.value("id").toString() != QLatin1String(id)) continue;
            found = true;
            if (o.value("preferred_trigger").toString() != QLatin1String(trigger))
                return testing::AssertionFailure()
                       << id << " asks for "
                       << o.value("preferred_trigger").toString().toStdString();
            // Chinese, as every text the desktop shows of the program.
            const QString description = o.value("description").toString();
            if (description.isEmpty() || description.at(0).unicode() < 0x4E00)
                return testing::AssertionFailure()
                       << id << " is described as \"" << description.toStdString() << "\"";
        }
        if (!found) return testing::AssertionFailure() << "no shortcut " << id;
    }
    return testing::AssertionSuccess();
}

bool ShotSaved(const WaylandProgram& program) {
    return WaitFor([&] { return !program.Files(".bmp.jpg").empty(); }, 30000);
}

TEST(ProgramShortcutsBound, TheDesktopKeyTakesTheDesktopShot) {
    WaylandProgram program;
    ASSERT_TRUE(program.MainWindow());
    ASSERT_TRUE(AskedForTheSixCommands());
    EXPECT_TRUE(program.Files(".bmp").empty());

    ASSERT_EQ(Press(QStringLiteral("desktop")), 1u) << "the program's session does not hold it";
    ASSERT_TRUE(ShotSaved(program)) << "the desktop key saved no shot";
    const std::vector<std::string> shots = program.Files(".bmp");
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_TRUE(WaitFor([&] {
        return QImage(QString::fromStdString(program.Path(shots[0]))).size() == QSize(1920, 1080);
    })) << "the shot is not the whole desktop";
    EXPECT_TRUE(program.Running());
}

TEST(ProgramShortcutsRefused, NoKeyIsBoundAndTheMenusStillWork) {
    WaylandProgram program;
    ASSERT_TRUE(program.MainWindow());
    ASSERT_TRUE(AskedForTheSixCommands());
    // The refused session is gone: a press reaches nobody.
    EXPECT_TRUE(WaitFor([] { return Press(QStringLiteral("desktop")) == 0; }));

    Seat seat;
    ASSERT_TRUE(program.MenuCommand(seat, "a", "d"));
    EXPECT_TRUE(ShotSaved(program)) << "the menu's desktop shot saved nothing";
    EXPECT_TRUE(program.Running());
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("SWAYSOCK") || qEnvironmentVariableIsEmpty("TOVRIX_WL_DIR")) {
        fprintf(stderr,
                "These tests need a sway session; run them through scripts/wlsession "
                "sway --shortcuts ok|cancelled.\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
