// What unlucky users meet, through the real program: a save error that lasts while keys are
// pressed, a folder or a window that goes away, a recording stopped before its first frame, a
// relative folder, a timed series cut short. Run where no tray host runs, so that the notices go
// to the notification server the test plays, and checked on the files and windows themselves.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <filesystem>

#include "tests/support/notification_server.h"
#include "tests/support/program_driver.h"

namespace {

QString U(const char* text) {
    return QString::fromUtf8(text);
}

bool Said(const NotificationServer& notices, const QString& part) {
    for (const QString& said : notices.Summaries())
        if (said.contains(part)) return true;
    return false;
}

bool WaitForSaid(const NotificationServer& notices, const QString& part) {
    return WaitUntil([&] { return Said(notices, part); }, 10000);
}

std::string Settings(const std::string& lines) {
    return "[TOV]\nRecStep=100\nBitCount=24\n" + lines;
}

// The program's windows titled as its main window and its error boxes are.
int TitledWindows(const Program& program) {
    return Xdo({"search", "--all", "--onlyvisible", "--pid",
                QString::number(program.process.processId()), "--name", U("^Tovrix屏幕捕捉软件$")})
        .split('\n', Qt::SkipEmptyParts)
        .size();
}

std::vector<std::string> FilesIn(const std::string& folder, const std::string& suffix) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().filename().string().ends_with(suffix))
            found.push_back(entry.path().string());
    return found;
}

}  // namespace

TEST(Mishaps, ALastingSaveErrorShowsOneBoxHoweverOftenTheKeyIsPressed) {
    NotificationServer notices;
    Program program(Settings("AutoPathName=/nonexistent/tovrix-shots\n"));
    ASSERT_FALSE(program.ShownMainWindow().isEmpty()) << "the main window never mapped";
    Xdo({"key", "ctrl+F11"});
    ASSERT_TRUE(WaitUntil([&] { return !program.ShownDialog().isEmpty(); }, 10000))
        << "the failed save showed no error box";
    for (int press = 0; press < 5; ++press) Xdo({"key", "ctrl+F11"});
    // More boxes would be an arrival, which no event marks: they are given a while to come.
    SyncX(1000);
    EXPECT_EQ(TitledWindows(program), 2) << "the main window and one error box";
    EXPECT_TRUE(program.Running());
}

TEST(Mishaps, RecordingsThatCannotBeginOrHoldNoFrameLeaveNoFile) {
    NotificationServer notices;
    // Before any capture the recording is of the desktop, and has frames.
    {
        Program program(Settings(""));
        ASSERT_FALSE(program.ShownMainWindow().isEmpty());
        Xdo({"key", "ctrl+F8"});
        ASSERT_TRUE(WaitUntil([&] { return program.Files(".avi").size() == 1; }, 10000));
        SyncX(600);  // the recording's length, not a wait
        Xdo({"key", "ctrl+F7"});
        EXPECT_FALSE(program.FinishedRecording().empty());
        EXPECT_TRUE(WaitForSaid(notices, U("录像完毕！")));
        EXPECT_FALSE(Said(notices, U("窗口句柄错")));
    }
    // Stopped before its first tick: no file, and the notice says so.
    {
        Program program("[TOV]\nRecStep=9000\nBitCount=24\n");
        ASSERT_FALSE(program.ShownMainWindow().isEmpty());
        Xdo({"key", "ctrl+F8"});
        ASSERT_TRUE(WaitUntil([&] { return program.Files(".avi").size() == 1; }, 10000));
        Xdo({"key", "ctrl+F7"});
        EXPECT_TRUE(WaitForSaid(notices, U("还没有录下任何画面")));
        EXPECT_TRUE(program.Files(".avi").empty()) << "an empty recording was left";
    }
    // A window closed between its shot and the recording: said as such, and no file is begun.
    {
        Program program(Settings(""));
        ASSERT_FALSE(program.ShownMainWindow().isEmpty());
        auto window = std::make_unique<TestWindow>(300, 200, 400, 300, 0x40A040, "closing");
        window->Show();
        Xdo({"key", "ctrl+F12"});
        ASSERT_TRUE(WaitUntil([&] { return program.Files(".bmp.jpg").size() == 1; }, 10000));
        window.reset();
        Xdo({"key", "ctrl+F8"});
        EXPECT_TRUE(WaitForSaid(notices, U("录像失败：要录像的窗口已经关闭")));
        EXPECT_TRUE(program.Files(".avi").empty());
        EXPECT_FALSE(Said(notices, U("录像区域是空的")));
    }
}

TEST(Mishaps, ARecordingWhoseFolderWasDeletedIsNotSaidToBeDone) {
    NotificationServer notices;
    TempDir parent;
    const std::string folder = parent.File("shots");
    std::filesystem::create_directory(folder);
    Program program(Settings("AutoPathName=" + folder + "\n"));
    ASSERT_FALSE(program.ShownMainWindow().isEmpty());
    Xdo({"key", "ctrl+F8"});
    ASSERT_TRUE(WaitUntil([&] { return FilesIn(folder, ".avi").size() == 1; }, 10000));
    SyncX(500);  // the recording's length, not a wait
    std::filesystem::remove_all(folder);
    Xdo({"key", "ctrl+F7"});
    EXPECT_TRUE(WaitForSaid(notices, U("录像失败：")));
    EXPECT_FALSE(Said(notices, U("录像完毕！")));
}

TEST(Mishaps, ARelativeFolderIsTakenFromTheProgramsFolder) {
    Program program(Settings("AutoPathName=shots\n"));
    std::filesystem::create_directory(program.dir.File("shots"));
    ASSERT_FALSE(program.ShownMainWindow().isEmpty());
    Xdo({"key", "ctrl+F11"});
    EXPECT_TRUE(WaitUntil(
        [&] { return FilesIn(program.dir.File("shots"), ".bmp.jpg").size() == 1; }, 10000))
        << "the shot is not in the program's shots folder (the program runs from /)";
}

TEST(Mishaps, AFailedTimedShotEndsTheHotWindowMode) {
    NotificationServer notices;
    TempDir parent;
    const std::string folder = parent.File("shots");
    std::filesystem::create_directory(folder);
    Program program(Settings("AutoPathName=" + folder + "\nbDelay=1\nDelaySec=2\n"));
    ASSERT_FALSE(program.ShownMainWindow().isEmpty());
    TestWindow window(500, 300, 400, 300, 0xA04040, "target");
    window.Show();
    PressKeys({kXkControlL, kXkF9});
    // The mode is on once the program says it has the window under the pointer; a move that
    // came before the program had the key is made again.
    bool tracking = false;
    for (int attempt = 0; attempt < 10 && !tracking; ++attempt) {
        FakeMove(700 + attempt % 2 * 3, 450);
        tracking = WaitUntil([&] { return Said(notices, U("捕捉到1个有效窗口!")); }, 500);
    }
    ASSERT_TRUE(tracking) << "the hot-window mode never began; notices: "
                          << notices.Summaries().join(" | ").toStdString();
    FakeClick();
    ASSERT_TRUE(WaitUntil([&] { return FilesIn(folder, ".bmp.jpg").size() == 1; }, 10000));
    // The folder goes before the timed shot two seconds later, which then cannot be saved.
    std::filesystem::remove_all(folder);
    QString box;
    ASSERT_TRUE(WaitUntil([&] { return !(box = program.ShownDialog()).isEmpty(); }, 10000))
        << "the failed timed shot showed no error box";
    Xdo({"windowactivate", "--sync", box});
    Xdo({"key", "Return"});
    ASSERT_TRUE(WaitUntil([&] { return program.ShownDialog().isEmpty(); }, 5000));
    // The folder is back, and the user clicks about as usual: no shot is taken.
    std::filesystem::create_directory(folder);
    FakeMove(650, 400);
    FakeClick();
    SyncX(1000);  // a shot would be an arrival, which no event marks
    EXPECT_TRUE(FilesIn(folder, ".bmp").empty()) << "an ordinary click still took a shot";
}

TEST(Mishaps, ATimedSeriesAnnouncesOnlyTheShotsItSaved) {
    NotificationServer notices;
    Program program(Settings("bDelay=1\nDelaySec=1\nbMul=1\nMulMilSec=300\nMulNum=30\n"));
    ASSERT_FALSE(program.ShownMainWindow().isEmpty());
    Xdo({"key", "ctrl+F11"});
    ASSERT_TRUE(WaitUntil([&] { return program.Files(".bmp.jpg").size() >= 3; }, 10000));
    // Recording and stopping it ends the capture's mode, and with it the series.
    Xdo({"key", "ctrl+F8"});
    ASSERT_TRUE(WaitUntil([&] { return program.Files(".avi").size() == 1; }, 10000));
    SyncX(500);  // the recording's length, not a wait
    Xdo({"key", "ctrl+F7"});
    ASSERT_FALSE(program.FinishedRecording().empty());
    SyncX(1500);  // five more ticks' time, in which the series would go on
    int announced = 0;
    static const QRegularExpression count(U("已经截图了(\\d+)张"));
    for (const QString& said : notices.Summaries())
        if (auto match = count.match(said); match.hasMatch())
            announced = std::max(announced, match.captured(1).toInt());
    EXPECT_EQ(announced, static_cast<int>(program.Files(".bmp").size()));
    EXPECT_LT(program.Files(".bmp").size(), 20u) << "the series went on after the stop";
}
