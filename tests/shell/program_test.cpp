// The real program, copied into a folder of its own and driven as a user drives it: key presses
// and clicks through XTest (xdotool), windows and files observed from outside.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/windows.h"
#include "tests/support/xtest_helpers.h"

namespace {

QString Xdo(const QStringList& args) {
    QString out;
    RunCommand("xdotool", args, &out);
    return out.trimmed();
}

struct Window {
    QString id;
    int width = 0, height = 0;
};

// The program's mapped windows: the main window and the tray icon (embedded in the panel).
std::vector<Window> VisibleWindows(qint64 pid) {
    std::vector<Window> windows;
    for (const QString& id : Xdo({"search", "--onlyvisible", "--pid", QString::number(pid)})
                                 .split('\n', Qt::SkipEmptyParts)) {
        QString geometry = Xdo({"getwindowgeometry", id});
        auto m = QRegularExpression("Geometry: (\\d+)x(\\d+)").match(geometry);
        if (m.hasMatch()) windows.push_back({id, m.captured(1).toInt(), m.captured(2).toInt()});
    }
    return windows;
}

class Program {
  public:
    explicit Program(const std::string& settings = std::string()) {
        std::filesystem::copy_file(TOVRIX_PROGRAM, dir.Path() + "/tovrix");
        if (!settings.empty())
            std::ofstream(dir.Path() + "/tovrix.ini", std::ios::binary) << settings;
        process.setWorkingDirectory("/");
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QString::fromStdString(dir.Path() + "/tovrix"), {});
        process.waitForStarted();
    }
    ~Program() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    QString MainWindow() {
        for (const Window& w : VisibleWindows(process.processId()))
            if (w.width > 200) return w.id;
        return QString();
    }
    QString TrayIcon() {
        for (const Window& w : VisibleWindows(process.processId()))
            if (w.width <= 64 && w.height <= 64) return w.id;
        return QString();
    }
    bool Running() { return process.state() == QProcess::Running; }

    // Opens the tray icon's pop-up menu with the right button and picks an item by its key.
    void TrayCommand(const char* key) {
        QString tray = TrayIcon();
        ASSERT_FALSE(tray.isEmpty());
        Xdo({"mousemove", "--window", tray, "11", "11"});
        Xdo({"click", "3"});
        SyncX(400);
        Xdo({"key", key});
    }
    // Activates the main window and uses its menu: Alt+menu key, then the item's key.
    void MenuCommand(const char* menu, const char* item) {
        QString window = MainWindow();
        ASSERT_FALSE(window.isEmpty());
        Xdo({"windowactivate", "--sync", window});
        Xdo({"key", QStringLiteral("alt+%1").arg(menu)});
        SyncX(300);
        Xdo({"key", item});
    }
    size_t Files(const char* suffix) {
        size_t n = 0;
        for (const std::string& name : dir.Files())
            n += name.size() > std::strlen(suffix) &&
                 name.compare(name.size() - std::strlen(suffix), std::string::npos, suffix) == 0;
        return n;
    }

    TempDir dir;
    QProcess process;
};

}  // namespace

TEST(Program, HidesOnCloseKeepsWorkingFromTheTrayAndExitsFromIt) {
    Program program;
    ASSERT_TRUE(WaitUntil([&] { return !program.MainWindow().isEmpty(); }, 15000));
    ASSERT_TRUE(WaitUntil([&] { return !program.TrayIcon().isEmpty(); }, 5000));

    // A desktop shot through the main window's menu lands beside the program.
    program.MenuCommand("a", "d");
    ASSERT_TRUE(WaitUntil([&] { return program.Files(".bmp.jpg") == 1; }, 10000));
    EXPECT_EQ(program.Files(".bmp"), 1u);

    // Alt+F4 hides the window; the program and its tray icon stay.
    Xdo({"windowactivate", "--sync", program.MainWindow()});
    Xdo({"key", "alt+F4"});
    ASSERT_TRUE(WaitUntil([&] { return program.MainWindow().isEmpty(); }, 5000));
    SyncX(500);
    EXPECT_TRUE(program.Running());
    EXPECT_FALSE(program.TrayIcon().isEmpty());

    // While hidden, the tray's pop-up still captures ...
    program.TrayCommand("d");
    ASSERT_TRUE(WaitUntil([&] { return program.Files(".bmp.jpg") == 2; }, 10000));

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
    EXPECT_EQ(program.Files(".bmp"), 2u);
}

TEST(Program, AWindowShotFromTheMenuShowsTheWindowNotTheMenuThenExitFromTheFileMenu) {
    Program program;
    ASSERT_TRUE(WaitUntil([&] { return !program.MainWindow().isEmpty(); }, 15000));
    program.MenuCommand("a", "w");
    ASSERT_TRUE(WaitUntil([&] { return program.Files(".bmp.jpg") == 1; }, 10000));
    SyncX(300);
    TRect frame = GetWindowRect(program.MainWindow().toUInt());
    QImage onScreen = ScreenImage().copy(frame.Left, frame.Top, frame.Width(), frame.Height());
    std::string bmp;
    for (const std::string& name : program.dir.Files())
        if (name.size() > 4 && name.substr(name.size() - 4) == ".bmp")
            bmp = program.dir.Path() + "/" + name;
    QImage shot(QString::fromStdString(bmp), "BMP");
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
    EXPECT_TRUE(WaitUntil([&] { return program.Files(".bmp.jpg") == 1; }, 10000));
}
