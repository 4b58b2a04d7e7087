// The real program, copied into a folder of its own and driven as a user drives it: key presses
// and clicks through XTest (xdotool), windows and files observed from outside.
#include <gtest/gtest.h>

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
