// The real program, copied into a folder of its own and driven as a user drives it: key presses
// and clicks through XTest (xdotool), windows and files observed from outside.
#include <gtest/gtest.h>

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <random>

#include "platform/windows.h"
#include "tests/support/program_driver.h"

TEST(Program, HidesOnCloseKeepsWorkingFromTheTrayAndExitsFromIt) {
    Program program;
    ASSERT_TRUE(WaitUntil([&] { return !program.MainWindow().isEmpty(); }, 15000));
    ASSERT_TRUE(WaitUntil([&] { return !program.TrayIcon().isEmpty(); }, 5000));

    // A desktop shot through the main window's menu lands beside the program.
    program.MenuCommand("a", "d");
    ASSERT_TRUE(WaitUntil([&] { return program.Files(".bmp.jpg").size() == 1; }, 10000));
    EXPECT_EQ(program.Files(".bmp").size(), 1u);

    // Alt+F4 hides the window; the program and its tray icon stay.
    Xdo({"windowactivate", "--sync", program.ShownMainWindow()});
    Xdo({"key", "alt+F4"});
    ASSERT_TRUE(WaitUntil([&] { return program.MainWindow().isEmpty(); }, 5000));
    // That the program stays is the absence of an exit, which no event marks: it is given a while
    // in which it would have ended.
    SyncX(500);
    EXPECT_TRUE(program.Running());
    EXPECT_FALSE(program.TrayIcon().isEmpty());

    // While hidden, the tray's pop-up still captures ...
    program.TrayCommand("d");
    ASSERT_TRUE(WaitUntil([&] { return program.Files(".bmp.jpg").size() == 2; }, 10000));

    // ... and shows the window again, in front.
    program.TrayCommand("m");
    ASSERT_TRUE(WaitUntil([&] { return !program.MainWindow().isEmpty(); }, 5000));
    EXPECT_TRUE(WaitUntil([&] { return Xdo({"getactivewindow"}) == program.MainWindow(); }, 5000));

    // Exit from the tray: the icon goes at once and the program ends with 0.
    program.TrayCommand("e");
    ASSERT_TRUE(program.process.waitForFinished(10000));
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process.exitCode(), 0);
    EXPECT_TRUE(Xdo({"search", "--name", "^Tovrix$"}).isEmpty());
    EXPECT_EQ(program.Files(".bmp").size(), 2u);
}

TEST(Program, AWindowShotFromTheMenuShowsTheWindowNotTheMenuThenExitFromTheFileMenu) {
    Program program;
    ASSERT_TRUE(WaitUntil([&] { return !program.MainWindow().isEmpty(); }, 15000));
    program.MenuCommand("a", "w");
    ASSERT_TRUE(WaitUntil([&] { return program.Files(".bmp.jpg").size() == 1; }, 10000));
    TRect frame = GetWindowRect(program.ShownMainWindow().toUInt());
    std::string bmp;
    for (const std::string& name : program.dir.Files())
        if (name.size() > 4 && name.substr(name.size() - 4) == ".bmp")
            bmp = program.dir.Path() + "/" + name;
    QImage shot(QString::fromStdString(bmp), "BMP");
    // The screen is compared once the menu has gone from it and the window has repainted there.
    QImage onScreen;
    WaitUntil(
        [&] {
            onScreen = ScreenImage().copy(frame.Left, frame.Top, frame.Width(), frame.Height());
            return program.ShownMenu().isEmpty() &&
                   shot.convertToFormat(QImage::Format_RGB32) == onScreen;
        },
        5000);
    ASSERT_EQ(shot.size(), onScreen.size());
    EXPECT_EQ(shot.convertToFormat(QImage::Format_RGB32), onScreen);

    program.MenuCommand("f", "e");
    ASSERT_TRUE(program.process.waitForFinished(10000));
    EXPECT_EQ(program.process.exitCode(), 0);
}

TEST(Program, AGarbageSettingsFileNeverStopsItFromStarting) {
    std::mt19937 random(7);
    std::string garbage = "[TOV]\nFontHeight=99999999999\nMaskStr=";
    for (int i = 0; i < 200000; ++i) garbage += static_cast<char>(random());
    garbage += "\n[TOV\n=\n[]]\nBitCount=0x\n";
    Program program(garbage);
    ASSERT_TRUE(WaitUntil([&] { return !program.MainWindow().isEmpty(); }, 15000));
    // It still takes a shot, with whatever it made of the file.
    program.MenuCommand("a", "d");
    EXPECT_TRUE(WaitUntil([&] { return program.Files(".bmp.jpg").size() == 1; }, 10000));
}

TEST(Program, HotKeysWorkHiddenBehindAnotherProgramAndStayWithTheFirstInstance) {
    Program first;
    // The hot keys are grabbed as the window is made, before it is shown: once it is mapped, they
    // are the program's.
    ASSERT_TRUE(WaitUntil([&] { return !first.MainWindow().isEmpty(); }, 15000))
        << "the main window never mapped";
    Xdo({"windowactivate", "--sync", first.ShownMainWindow()});
    Xdo({"key", "alt+F4"});
    ASSERT_TRUE(WaitUntil([&] { return first.MainWindow().isEmpty(); }, 5000));

    // Another program in front: Ctrl+F12 takes its window.
    TestWindow other(400, 300, 500, 350, 0xC08040, "other-program");
    other.Show();
    TRect frame = GetWindowRect(other.Id());
    Xdo({"key", "ctrl+F12"});
    ASSERT_TRUE(WaitUntil([&] { return first.Files(".bmp.jpg").size() == 1; }, 10000));
    QImage shot(QString::fromStdString(first.dir.Path() + "/" + first.Files(".bmp")[0]), "BMP");
    EXPECT_EQ(shot.size(), QSize(frame.Width(), frame.Height()));
    EXPECT_EQ(shot.pixel(shot.width() / 2, shot.height() / 2) & 0xFFFFFF, 0xC08040u);

    // A second instance gets none of the keys; the first keeps them all, also once it has gone.
    Program second;
    // Its attempts at the keys are over once its window is mapped, as for the first.
    ASSERT_TRUE(WaitUntil([&] { return !second.MainWindow().isEmpty(); }, 15000))
        << "the second instance's main window never mapped";
    ASSERT_TRUE(WaitUntil([&] { return !second.TrayIcon().isEmpty(); }, 15000))
        << "the second instance's tray icon never mapped";
    Xdo({"key", "ctrl+F11"});
    ASSERT_TRUE(WaitUntil([&] { return first.Files(".bmp.jpg").size() == 2; }, 10000));
    // A shot the second did not take is an absence, which no event marks: it is given a while in
    // which it would have written one.
    SyncX(500);
    EXPECT_TRUE(second.Files(".bmp").empty());
    second.TrayCommand("e");
    ASSERT_TRUE(second.process.waitForFinished(10000));
    Xdo({"key", "ctrl+F11"});
    EXPECT_TRUE(WaitUntil([&] { return first.Files(".bmp.jpg").size() == 3; }, 10000));
    EXPECT_TRUE(second.Files(".bmp").empty());
}

namespace {

// Whether the folder entry is a regular file of its own (not a link to one).
bool RegularFile(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

TEST(Program, NoCaptureIsWrittenThroughALinkPlantedAtItsName) {
    // Someone who can write to a shared capture folder plants links, leading nowhere yet, at
    // every name the next seconds could give a shot, its JPEG copy and a recording.
    Program program("[TOV]\nRecStep=100\nBitCount=24\n");
    ASSERT_FALSE(program.ShownMainWindow().isEmpty()) << "the main window never mapped";
    TempDir elsewhere;
    const std::time_t now = std::time(nullptr);
    int planted = 0;
    for (std::time_t t = now; t < now + 6; ++t) {
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", std::localtime(&t));
        for (int r = 0; r < 1000; ++r)
            for (const char* suffix : {".bmp", ".bmp.jpg", ".avi"}) {
                const std::string name = stamp + std::to_string(r) + suffix;
                const std::string target = elsewhere.Path() + "/" + std::to_string(planted++);
                ASSERT_EQ(::symlink(target.c_str(), (program.dir.Path() + "/" + name).c_str()), 0);
            }
    }
    Xdo({"key", "ctrl+F11"});
    Xdo({"key", "ctrl+F8"});
    SyncX(500);  // the recording's length, not a wait
    Xdo({"key", "ctrl+F7"});
    std::vector<std::string> made;
    ASSERT_TRUE(WaitUntil(
        [&] {
            made.clear();
            for (const char* suffix : {".bmp", ".bmp.jpg", ".avi"})
                for (const std::string& name : program.Files(suffix))
                    if (RegularFile(program.dir.Path() + "/" + name)) made.push_back(name);
            return made.size() == 3;
        },
        10000))
        << "expected a shot, its copy and a recording beside the links";
    for (const std::string& name : made)
        EXPECT_NE(name.find("-2."), std::string::npos) << name << " does not count on";
    for (const std::string& name : made) {
        if (name.ends_with(".avi")) {
            EXPECT_TRUE(WaitUntil([&] {
                QFile file(QString::fromStdString(program.dir.Path() + "/" + name));
                return file.open(QIODevice::ReadOnly) && file.readAll().contains("idx1");
            })) << "the recording was not finished";
        }
    }
    EXPECT_TRUE(elsewhere.Files().empty()) << "a capture was written through a link";
}
