// Recordings through the real program on mutter that the desktop does not let happen, or ends:
// each says why in one notice, leaves no file or a whole one, and the program goes on working.
// The session decides what happens (scripts/wlsession mutter --portal ... or --no-approver); the
// test of each case runs in the session made for it.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>

#include "tests/support/media_probe.h"
#include "tests/support/notification_server.h"
#include "tests/wayland/wayland_program.h"

namespace {

const char kSettings[] = "[TOV]\nRecStep=100\nBitCount=24\n";

QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

QString Failure(const char* reasonUtf8) {
    return Text("录像失败：") + Text(reasonUtf8);
}

// The notices that say a recording failed or ended early.
QStringList Failures(const QStringList& notices) {
    return notices.filter(QRegularExpression(QStringLiteral("^") + Text("录像失败：")));
}

std::string Joined(const QStringList& notices) {
    return notices.join(QStringLiteral(" | ")).toStdString();
}

class RefusedRecording : public testing::Test {
  protected:
    RefusedRecording() : notices(NotificationServer::Bus::kSession), program(notices, kSettings) {}

    // Alt+A, R: the notice expected, and no file at all.
    void RecordAndExpect(const QString& expected) {
        ASSERT_TRUE(program.Started()) << "the program never said it started";
        before = notices.Summaries().size();
        ASSERT_TRUE(program.MenuCommand('a', 'r', before, ".avi")) << "the program never answered";
        EXPECT_TRUE(program.WaitForNotice(expected, before))
            << Joined(program.NoticesSince(before));
        EXPECT_TRUE(program.Files(".avi").empty()) << "a file was begun";
        EXPECT_TRUE(program.Running());
    }

    // Once a later command has been answered, nothing more of the failed one can come: it said
    // so once, and left no file.
    void ExpectOneNoticeAndNoFile(const QString& expected) {
        EXPECT_EQ(Failures(program.NoticesSince(before)), QStringList{expected});
        EXPECT_TRUE(program.Files(".avi").empty()) << "a file was begun";
    }

    // Alt+A, D: the desktop shot, which the stand-in portal's Screenshot serves.
    void ShotWorks() {
        const qsizetype before = notices.Summaries().size();
        const size_t shots = program.Files(".bmp").size();
        ASSERT_TRUE(program.MenuCommand('a', 'd', before, ".bmp"));
        EXPECT_TRUE(WaitFor([&] { return program.Files(".bmp").size() == shots + 1; }, 20000))
            << "the desktop shot after it made no file; notices: "
            << Joined(program.NoticesSince(before));
    }

    NotificationServer notices;
    WaylandProgram program;
    qsizetype before = 0;
};

TEST_F(RefusedRecording, TheUserCancelsTheShare) {
    const QString expected = Failure("屏幕共享已取消，录制没有开始。");
    RecordAndExpect(expected);
    ShotWorks();
    ExpectOneNoticeAndNoFile(expected);
}

TEST_F(RefusedRecording, TheDesktopRefusesTheShare) {
    const QString expected = Failure("桌面拒绝了屏幕共享，或共享失败，录制没有开始。");
    RecordAndExpect(expected);
    ShotWorks();
    ExpectOneNoticeAndNoFile(expected);
}

// The session's TOVRIX_PORTAL_TIMEOUT_MS is 3000.
TEST_F(RefusedRecording, ThePortalNeverAnswers) {
    const QString expected =
        Failure("桌面门户在 3 秒内没有应答（共享屏幕的对话框可能无人回答），录制没有开始。");
    RecordAndExpect(expected);
    ShotWorks();
    ExpectOneNoticeAndNoFile(expected);
}

// Nothing to take a shot with either: the program shows it still works by answering a second
// try the same way.
TEST_F(RefusedRecording, ThereIsNoPortal) {
    const QString expected = Failure(
        "没有找到桌面门户（xdg-desktop-portal），无法录制 Wayland 桌面的屏幕，请安装 "
        "xdg-desktop-portal。");
    RecordAndExpect(expected);
    const qsizetype first = before;
    RecordAndExpect(expected);
    ExpectOneNoticeAndNoFile(expected);
    before = first;
    EXPECT_EQ(Failures(program.NoticesSince(before)).size(), 2);
}

TEST_F(RefusedRecording, ThePortalHasNoScreenCast) {
    const QString expected = Failure(
        "桌面门户不提供屏幕共享（ScreenCast）：GNOME 上请安装 xdg-desktop-portal-gnome，KDE 上"
        "请安装 xdg-desktop-portal-kde；sway 在没有显卡加速时不能共享屏幕。");
    RecordAndExpect(expected);
    const qsizetype first = before;
    RecordAndExpect(expected);
    ExpectOneNoticeAndNoFile(expected);
    before = first;
    EXPECT_EQ(Failures(program.NoticesSince(before)).size(), 2);
}

// The desktop stops sharing after some frames (the stand-in portal's frames=N), as when the user
// stops it from the desktop's own controls: the frames so far make a whole file.
TEST_F(RefusedRecording, TheShareEndsWhileRecording) {
    const QStringList why{Failure("桌面结束了屏幕共享。"), Failure("桌面停止了屏幕共享。"),
                          Failure("屏幕画面流断开了。")};
    ASSERT_TRUE(program.Started()) << "the program never said it started";
    // A shot first makes the screen the recording's target, as it is for a user.
    ShotWorks();
    before = notices.Summaries().size();
    ASSERT_TRUE(program.MenuCommand('a', 'r', before, ".avi"));
    QStringList said;
    ASSERT_TRUE(
        WaitFor([&] { return !(said = Failures(program.NoticesSince(before))).isEmpty(); }, 30000))
        << "the end of the share was never told; notices: " << Joined(program.NoticesSince(before));
    ASSERT_EQ(said.size(), 1) << Joined(said);
    EXPECT_TRUE(why.contains(said[0])) << Joined(said);
    const std::string avi = program.FinishedRecording();
    ASSERT_FALSE(avi.empty()) << "the recording was not finished";
    EXPECT_EQ(ProbeErrors(avi), "");
    EXPECT_EQ(DecodeErrors(avi), "");
    const std::map<std::string, std::string> counts =
        ProbeFields(avi, "stream=nb_read_packets", ProbeCount::kPackets);
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_GE(std::stoi(counts.begin()->second), 5) << "the frames before the end are missing";
    EXPECT_TRUE(program.Running());
    ShotWorks();
    // A user who stops the recording after it ended is told it is over, not that it failed.
    const qsizetype beforeStop = notices.Summaries().size();
    ASSERT_TRUE(program.MenuCommand('a', 's', beforeStop, nullptr));
    EXPECT_TRUE(Failures(program.NoticesSince(beforeStop)).isEmpty())
        << Joined(program.NoticesSince(beforeStop));
    EXPECT_EQ(program.Files(".avi").size(), 1u);
}

}  // namespace
