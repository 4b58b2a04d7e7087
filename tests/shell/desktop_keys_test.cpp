// The hot keys on the desktops' own window managers, through the real program: xfwm4 holds
// Ctrl+F1…F12 for its workspaces, kwin_x11 Ctrl+F7, F9 and F10 for its window overviews. The
// program names exactly the keys it could not take, and keys changed in its settings dialog work
// at once.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <cstdlib>

#include "tests/support/notification_server.h"
#include "tests/support/program_driver.h"

namespace {

std::string Desktop() {
    const char* wm = std::getenv("TOVRIX_TEST_WM");
    return wm ? wm : "openbox";
}

// The keys each desktop holds of the program's defaults, in the order the program takes them.
QStringList HeldByTheDesktop() {
    if (Desktop() == "xfwm4")
        return {"Ctrl+F11", "Ctrl+F12", "Ctrl+F10", "Ctrl+F9", "Ctrl+F8", "Ctrl+F7"};
    if (Desktop() == "kwin") return {"Ctrl+F10", "Ctrl+F9", "Ctrl+F7"};
    return {};
}

// The keys a notice names as taken: "热键Ctrl+F10（区域抓屏）、…已被其他程序占用。…"
QStringList TakenKeysIn(const QString& notice) {
    QStringList keys;
    const QString named = notice.section(QString::fromUtf8("已被其他程序占用"), 0, 0);
    QRegularExpression key(QString::fromUtf8("([A-Za-z0-9+]+)（"));
    for (auto it = key.globalMatch(named); it.hasNext();) keys << it.next().captured(1);
    return keys;
}

// The settings dialog's hot-key field of a command (0 desktop … 5 stop), and its 确认 button, in
// the dialog's client coordinates.
QPoint HotKeyField(int index) {
    return QPoint(567 + 108 + 48, 22 + index * 38 + 11);
}
const QPoint kConfirm(336 + 37, 322 + 12);

// The first notice that names keys other programs hold, once one has come; empty if none came.
QString TakenKeysNotice(const NotificationServer& notices) {
    QString notice;
    WaitUntil(
        [&] {
            for (const QString& said : notices.Summaries())
                if (said.contains(QString::fromUtf8("已被其他程序占用"))) notice = said;
            return !notice.isEmpty();
        },
        10000);
    EXPECT_FALSE(notice.isEmpty()) << "no notice named the taken keys; notices: "
                                   << notices.Summaries().join(" | ").toStdString();
    return notice;
}

void ClickIn(const QString& window, QPoint at) {
    Xdo({"mousemove", "--sync", "--window", window, QString::number(at.x()),
         QString::number(at.y())});
    Xdo({"click", "1"});
}

}  // namespace

TEST(DesktopKeys, TheDesktopsKeysAreNamedAndKeysChangedInTheDialogWorkAtOnce) {
    NotificationServer notices;
    Program program;
    ASSERT_FALSE(program.ShownMainWindow().isEmpty()) << "the main window never mapped";
    const QStringList held = HeldByTheDesktop();
    ASSERT_FALSE(held.isEmpty()) << "run this on xfwm4 or kwin (TOVRIX_TEST_WM)";

    const QString notice = TakenKeysNotice(notices);
    ASSERT_FALSE(notice.isEmpty());
    EXPECT_EQ(TakenKeysIn(notice), held) << notice.toStdString();
    EXPECT_FALSE(notice.contains(QStringLiteral("Tovrix"))) << notice.toStdString();

    // Each taken key becomes Ctrl+Shift with the same function key, typed into the dialog.
    program.MenuCommand("s", "o");
    QString dialog;
    ASSERT_TRUE(WaitUntil([&] { return !(dialog = program.ShownDialog()).isEmpty(); }, 5000))
        << "the settings dialog never showed";
    const QStringList defaults = {"F11", "F12", "F10", "F9", "F8", "F7"};
    for (int i = 0; i < 6; ++i) {
        if (!held.contains("Ctrl+" + defaults[i])) continue;
        ClickIn(dialog, HotKeyField(i));
        Xdo({"key", "ctrl+shift+" + defaults[i]});
    }
    const qsizetype before = notices.Summaries().size();
    ClickIn(dialog, kConfirm);
    ASSERT_TRUE(WaitUntil([&] { return program.ShownDialog().isEmpty(); }, 5000))
        << "the settings dialog stayed open";
    QFile ini(QString::fromStdString(program.dir.Path() + "/tovrix.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QString saved = QString::fromUtf8(ini.readAll());
    for (const QString& key : held)
        EXPECT_TRUE(saved.contains("=Ctrl+Shift+" + key.mid(5))) << saved.toStdString();

    // Taken at once: the desktop shot, then a recording started and stopped by the new keys
    // where the desktop held the old ones.
    auto key = [&](const QString& f) {
        return (held.contains("Ctrl+" + f) ? "ctrl+shift+" : "ctrl+") + f;
    };
    Xdo({"key", key("F11")});
    EXPECT_TRUE(WaitUntil([&] { return program.Files(".bmp.jpg").size() == 1; }, 10000))
        << "the desktop key made no shot";
    Xdo({"key", key("F8")});
    ASSERT_TRUE(WaitUntil([&] { return program.Files(".avi").size() == 1; }, 10000))
        << "the record key started no recording";
    SyncX(
        500);  // the recording's length, not a wait: one stopped before its first frame is no file
    Xdo({"key", key("F7")});
    EXPECT_FALSE(program.FinishedRecording().empty()) << "the stop key did not end the recording";
    // Nothing was said about keys since: every new one was taken.
    for (const QString& said : notices.Summaries().mid(before))
        EXPECT_FALSE(said.contains(QString::fromUtf8("热键"))) << said.toStdString();
}

// Whether the program's name is owned on the bus the test shares with the programs.
bool NameTaken() {
    QProcess query;
    query.start("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus",
                              "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                              "string:io.github.tovrix.Tovrix"});
    return query.waitForFinished(5000) && query.readAll().contains("boolean true");
}

TEST(SecondInstance, ASecondStartBringsTheRunningWindowToTheFrontAndEnds) {
    NotificationServer notices;  // its bus is the session bus of both programs
    Program first;
    const QString window = first.ShownMainWindow();
    ASSERT_FALSE(window.isEmpty()) << "the first program's window never mapped";
    ASSERT_TRUE(WaitUntil(NameTaken, 10000)) << "the first program never took its name";
    // The user has gone on to another program, which covers ours and has the focus.
    TestWindow other(0, 0, 1920, 1080, 0x3070A0, "other-program");
    other.Show();
    Xdo({"windowactivate", "--sync", QString::number(other.Id())});
    ASSERT_TRUE(WaitUntil([&] { return !IsActive(window); }, 5000));

    Program second;
    ASSERT_TRUE(second.process.waitForFinished(15000)) << "the second start went on running";
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_TRUE(WaitUntil([&] { return IsActive(first.MainWindow()); }, 10000))
        << "the running program's window did not come to the front";
    EXPECT_TRUE(first.Running());
}

TEST(SecondInstance, TheKeysOfATovrixThatDoesNotAnswerAreSaidToBeItsOwn) {
    // The name is held by a process that answers every command with an error, as a broken
    // instance would: a start can then not hand over, and runs itself.
    NotificationServer notices;
    QProcess holder;
    holder.start("/usr/bin/python3", {"-c",
                                      "import dbus, dbus.mainloop.glib\n"
                                      "from gi.repository import GLib\n"
                                      "dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)\n"
                                      "bus = dbus.SessionBus()\n"
                                      "bus.request_name('io.github.tovrix.Tovrix')\n"
                                      "print('held', flush=True)\n"
                                      "GLib.MainLoop().run()\n"});
    ASSERT_TRUE(holder.waitForReadyRead(10000) && holder.readAll().contains("held"))
        << "the stand-in could not take the name";
    Program first;
    ASSERT_FALSE(first.ShownMainWindow().isEmpty()) << "the first program's window never mapped";
    Program second;
    const QString notice = TakenKeysNotice(notices);
    EXPECT_EQ(TakenKeysIn(notice).size(), 6) << notice.toStdString();
    EXPECT_TRUE(notice.contains(QString::fromUtf8("另一个Tovrix正在运行，是它占用了这些热键。")))
        << notice.toStdString();
    holder.kill();
    holder.waitForFinished();
}

TEST(NoTray, ClosingTheWindowEndsTheProgramAfterFinishingItsRecording) {
    // No notification area in this session: a hidden window would leave no way back.
    NotificationServer notices;
    Program program("[TOV]\nRecStep=100\nBitCount=24\n");
    const QString window = program.ShownMainWindow();
    ASSERT_FALSE(window.isEmpty()) << "the main window never mapped";
    // From the menu: some of these desktops hold Ctrl+F8 themselves.
    program.MenuCommand("a", "r");
    ASSERT_TRUE(WaitUntil([&] { return program.Files(".avi").size() == 1; }, 10000))
        << "the menu started no recording; notices: "
        << notices.Summaries().join(" | ").toStdString();
    SyncX(1000);  // the recording runs a second: its length, not a wait
    Xdo({"windowactivate", "--sync", window});
    Xdo({"key", "alt+F4"});
    ASSERT_TRUE(program.process.waitForFinished(10000)) << "closing the window left it running";
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process.exitCode(), 0);
    EXPECT_FALSE(program.FinishedRecording(1000).empty()) << "the recording was not finished";
}
