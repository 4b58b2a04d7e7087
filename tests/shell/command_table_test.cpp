// Every command of the main window from every place a user can start it, in the real program:
// the main menu by its mnemonics, the tray icon's pop-up menu, the tool buttons by a click, the
// hot keys through XTest and the command line's flags over the session bus, each checked by what
// the command leaves behind.
#include <QFile>
#include <QImage>
#include <functional>
#include <map>

#include "platform/windows.h"
#include "shell/UFrmMain.h"
#include "tests/support/desktop_opener.h"
#include "tests/support/private_bus.h"
#include "tests/support/program_driver.h"
#include "tests/support/xtest_input.h"

namespace {

enum class Via { Menu, Tray, Button, Key, Flag };

struct Entry {
    const char* control;  // the menu item, tool button or key the user works
    Via via;
    const char* keys;  // "menu item" mnemonics, the pop-up item's key, the hot key, or the flag
};

// Where each tool button sits in the main window, read off the same layout built in this process
// (before the program starts, so that this process holds no hot key while it runs).
QPoint ToolButtonCentre(const std::string& name) {
    static std::map<std::string, QPoint> centres;
    if (centres.empty()) {
        auto form = std::make_unique<TFrmMain>();
        FrmMain = form.get();
        form->show();
        WaitUntil([&] { return form->isVisible(); });
        SyncX();
        for (QAction* action : form->ToolBar1->actions())
            if (QWidget* button = form->ToolBar1->widgetForAction(action); !action->isSeparator())
                centres[action->objectName().toStdString()] =
                    button->mapTo(form.get(), button->rect().center());
        form.reset();
        FrmMain = nullptr;
    }
    return centres.at(name);
}

void Start(Program& program, const Entry& entry) {
    switch (entry.via) {
        case Via::Menu:
            program.MenuCommand(QByteArray(entry.keys).left(1), QByteArray(entry.keys).mid(2));
            break;
        case Via::Tray:
            program.TrayCommand(entry.keys);
            break;
        case Via::Button:
            Xdo({"windowactivate", "--sync", program.ShownMainWindow()});
            program.ClickInWindow(ToolButtonCentre(entry.keys));
            break;
        case Via::Key:
            Xdo({"key", entry.keys});
            break;
        case Via::Flag: {
            // `tovrix --flag` from another copy on the program's session bus, as a terminal or a
            // key binding runs it.
            const QString bus = program.process.processEnvironment().value(
                QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
            const CommandResult answer = RunProgram(
                {program.Path(), entry.keys}, {{"DBUS_SESSION_BUS_ADDRESS=" + bus.toStdString()}});
            EXPECT_EQ(answer.code, 0) << entry.keys;
            break;
        }
    }
}

// The one file of a kind that the command added.
std::string NewFile(const Program& program, const std::vector<std::string>& before,
                    const char* suffix) {
    for (const std::string& name : program.Files(suffix))
        if (std::find(before.begin(), before.end(), name) == before.end())
            return program.dir.Path() + "/" + name;
    return std::string();
}

QSize NewShotSize(Program& program, const Entry& entry, const std::function<void()>& afterStart) {
    std::vector<std::string> before = program.Files(".bmp");
    Start(program, entry);
    afterStart();
    if (!WaitUntil([&] { return program.Files(".bmp.jpg").size() == before.size() + 1; }, 10000))
        return QSize();
    return QImage(QString::fromStdString(NewFile(program, before, ".bmp")), "BMP").size();
}

qint64 SizeOf(const std::string& path) {
    return QFile(QString::fromStdString(path)).size();
}

}  // namespace

TEST(CommandTable, EveryEntryPointStartsItsCommand) {
    ToolButtonCentre("ToolButton1");
    // A window of another program, for the hot-window shots.
    TestWindow target(1300, 200, 320, 240, 0x3366CC, "hot-target");
    target.Show(false);
    const TRect targetFrame = GetWindowRect(target.Id());

    const DesktopOpener opener(true);
    // A session bus that starts nothing, so that only the program under test answers the flags.
    const PrivateBus bus;
    const QStringList onBus = {QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + bus.Address()};
    Program program(std::string(), onBus);
    // The hot keys are grabbed as the window is made, before it is shown: once it is mapped, they
    // are the program's.
    ASSERT_TRUE(WaitUntil([&] { return !program.MainWindow().isEmpty(); }, 15000))
        << "the main window never mapped";
    ASSERT_TRUE(WaitUntil([&] { return !program.TrayIcon().isEmpty(); }, 5000))
        << "the tray icon never mapped";

    const QSize screen(1920, 1080);
    struct Row {
        const char* handler;
        std::vector<Entry> entries;
        std::function<QSize()> afterStart;  // what the user does once the command has started
        QSize shot;                         // the size of the shot it leaves
    };
    // The program arms its mouse hook once it has handled the command, and nothing outside it
    // shows that before the first click: the clicks wait a fixed time for it.
    auto area = [] {
        SyncX(500);
        FakeMove(300, 300);
        FakeClick();
        FakeMove(500, 450);
        FakeClick();
        return QSize();
    };
    auto hot = [] {
        SyncX(500);  // the mouse hook armed, as for the area above
        FakeMove(1460, 320);
        FakeClick();
        return QSize();
    };
    const Row rows[] = {
        {"MnuStartClick",
         {{"MnuDesktopSnap", Via::Menu, "a d"},
          {"MnuStart", Via::Tray, "d"},
          {"ToolButton1", Via::Button, "ToolButton1"},
          {"Ctrl+F11", Via::Key, "ctrl+F11"},
          {"--desktop", Via::Flag, "--desktop"}},
         [] { return QSize(); },
         screen},
        {"MnuWinSnapClick",
         {{"MnuWindowSnap", Via::Menu, "a w"},
          {"MnuWinSnap", Via::Tray, "w"},
          {"ToolButton2", Via::Button, "ToolButton2"},
          {"Ctrl+F12", Via::Key, "ctrl+F12"},
          {"--window", Via::Flag, "--window"}},
         [] { return QSize(); },
         QSize()},
        {"MNuHotSnapClick",
         {{"MNuHotSnap", Via::Menu, "a h"},
          {"MnuHot", Via::Tray, "h"},
          {"ToolButton3", Via::Button, "ToolButton3"},
          {"Ctrl+F9", Via::Key, "ctrl+F9"},
          {"--hot", Via::Flag, "--hot"}},
         hot,
         QSize(targetFrame.Width(), targetFrame.Height())},
        {"MnuAreaClick",
         {{"MnuAreaSnap", Via::Menu, "a a"},
          {"MnuArea", Via::Tray, "a"},
          {"ToolButton4", Via::Button, "ToolButton4"},
          {"Ctrl+F10", Via::Key, "ctrl+F10"},
          {"--area", Via::Flag, "--area"}},
         area,
         QSize(200, 150)},
    };
    for (const Row& row : rows) {
        for (const Entry& entry : row.entries) {
            SCOPED_TRACE(std::string(row.handler) + " from " + entry.control);
            QSize size = NewShotSize(program, entry, [&] { row.afterStart(); });
            ASSERT_TRUE(size.isValid()) << "no shot";
            // A window shot is of whichever window is active; its size is not fixed here.
            if (row.shot.isValid()) {
                EXPECT_EQ(size, row.shot);
            }
        }
    }

    // Recording the last target and stopping it, each from its n-th entry point. A stop leaves no
    // target, so each recording follows an area shot of its own.
    const Entry record[] = {{"MNuRecode", Via::Menu, "a r"},
                            {"MnuRec", Via::Tray, "r"},
                            {"ToolButton6", Via::Button, "ToolButton6"},
                            {"Ctrl+F8", Via::Key, "ctrl+F8"},
                            {"--record", Via::Flag, "--record"}};
    const Entry stop[] = {{"MnuStopRec", Via::Menu, "a s"},
                          {"MnuPopStopRec", Via::Tray, "s"},
                          {"ToolButton7", Via::Button, "ToolButton7"},
                          {"Ctrl+F7", Via::Key, "ctrl+F7"},
                          {"--stop", Via::Flag, "--stop"}};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(std::string("MNuRecodeClick from ") + record[i].control +
                     ", MnuStopRecClick from " + stop[i].control);
        ASSERT_EQ(NewShotSize(program, {"Ctrl+F10", Via::Key, "ctrl+F10"}, area), QSize(200, 150));
        std::vector<std::string> before = program.Files(".avi");
        Start(program, record[i]);
        std::string avi;
        // A growing file: several 200×150 frames.
        ASSERT_TRUE(WaitUntil(
            [&] {
                avi = NewFile(program, before, ".avi");
                return !avi.empty() && SizeOf(avi) > 600 * 1000;
            },
            10000));
        Start(program, stop[i]);
        // Finished: the index that only a closed file has is there.
        QFile file(QString::fromStdString(avi));
        EXPECT_TRUE(WaitUntil(
            [&] {
                file.close();
                return file.open(QIODevice::ReadOnly) && file.readAll().contains("idx1");
            },
            10000))
            << "the recording was never finished with its index";
    }

    // Hidden by Alt+F4, shown again from the tray, and again by --show.
    for (const Entry& entry :
         {Entry{"Main1", Via::Tray, "m"}, Entry{"--show", Via::Flag, "--show"}}) {
        SCOPED_TRACE(std::string("Main1Click from ") + entry.control);
        Xdo({"windowactivate", "--sync", program.ShownMainWindow()});
        Xdo({"key", "alt+F4"});
        ASSERT_TRUE(WaitUntil([&] { return program.MainWindow().isEmpty(); }, 5000));
        Start(program, entry);
        EXPECT_TRUE(WaitUntil([&] { return !program.MainWindow().isEmpty(); }, 5000));
    }

    // The dialogs appear, and go again by their own buttons.
    struct DialogRow {
        const char* handler;
        Entry entry;
        const char* title;
        const char* closeKey;
    };
    const DialogRow dialogs[] = {
        {"MnuSoftwareSetupClick",
         {"MnuSoftwareSetup", Via::Menu, "s o"},
         "软件设置Software Setup",
         "alt+n"},  // 放弃(&N)
        {"MnuSoftwareSetupClick",
         {"ToolButton9", Via::Button, "ToolButton9"},
         "软件设置Software Setup",
         "alt+n"},
        {"MnuSoftwareSetupClick",
         {"--settings", Via::Flag, "--settings"},
         "软件设置Software Setup",
         "alt+n"},
        {"MnuMakeMaskClick", {"MnuMakeMask", Via::Menu, "a m"}, "制作水印", "alt+c"},  // 关闭(&C)
        {"MnuAboutClick",
         {"MnuAbout", Via::Menu, "h a"},
         "关于本软件.About.",
         "Return"},  // 关闭, the default button
    };
    for (const DialogRow& row : dialogs) {
        SCOPED_TRACE(std::string(row.handler) + " from " + row.entry.control);
        auto dialog = [&] {
            return Xdo({"search", "--all", "--onlyvisible", "--pid",
                        QString::number(program.process.processId()), "--name",
                        QString::fromUtf8("^") + QString::fromUtf8(row.title) + "$"});
        };
        Start(program, row.entry);
        ASSERT_TRUE(WaitUntil([&] { return !dialog().isEmpty(); }, 5000));
        // Again until it is gone: a key pressed before the dialog has the focus is lost.
        bool closed = false;
        for (int attempt = 0; attempt < 8 && !closed; ++attempt) {
            ASSERT_TRUE(WaitUntil(
                [&] {
                    const QString shown = dialog().section('\n', 0, 0);
                    return shown.isEmpty() || IsActive(shown);
                },
                5000))
                << "the dialog never became the active window";
            Xdo({"key", row.closeKey});
            closed = WaitUntil([&] { return dialog().isEmpty(); }, 1000);
        }
        EXPECT_TRUE(closed);
    }

    // The watermark tool worked through its own controls: a picture named in its edit, 产生水印
    // clicked, the completion box closed; the stamped copy lies beside the picture.
    {
        SCOPED_TRACE("BitBtnTransClick from BitBtnTrans");
        const std::string picture = program.dir.Path() + "/pic.bmp";
        QImage white(40, 30, QImage::Format_RGB32);
        white.fill(Qt::white);
        ASSERT_TRUE(white.save(QString::fromStdString(picture), "BMP"));
        auto window = [&](const char* title) {
            return Xdo({"search", "--all", "--onlyvisible", "--pid",
                        QString::number(program.process.processId()), "--name",
                        QString::fromUtf8("^") + QString::fromUtf8(title) + "$"});
        };
        program.MenuCommand("a", "m");
        QString tool;
        ASSERT_TRUE(WaitUntil([&] { return !(tool = window("制作水印")).isEmpty(); }, 5000));
        ASSERT_TRUE(WaitUntil([&] { return IsActive(tool); }, 5000))
            << "the watermark tool never became the active window";
        // The file name's edit and the button, where the layout puts them in the group box.
        Xdo({"mousemove", "--window", tool, "217", "168"});
        Xdo({"click", "1"});
        Xdo({"type", "--delay", "15", QString::fromStdString(picture)});
        Xdo({"mousemove", "--window", tool, "359", "244"});
        Xdo({"click", "1"});
        ASSERT_TRUE(WaitUntil([&] { return !window("系统提示").isEmpty(); }, 10000));
        bool closed = false;
        for (int attempt = 0; attempt < 8 && !closed; ++attempt) {
            ASSERT_TRUE(WaitUntil(
                [&] {
                    const QString box = window("系统提示").section('\n', 0, 0);
                    return box.isEmpty() || IsActive(box);
                },
                5000))
                << "the completion box never became the active window";
            Xdo({"key", "Return"});
            closed = WaitUntil([&] { return window("系统提示").isEmpty(); }, 1000);
        }
        EXPECT_TRUE(closed);
        const QImage stamped(QString::fromStdString(picture + ".mask.bmp"), "BMP");
        EXPECT_EQ(stamped.size(), QSize(40, 30));
        for (int attempt = 0; attempt < 8 && !window("制作水印").isEmpty(); ++attempt) {
            Xdo({"windowactivate", "--sync", tool});
            Xdo({"key", "alt+c"});
            WaitUntil([&] { return window("制作水印").isEmpty(); }, 1000);
        }
        EXPECT_TRUE(window("制作水印").isEmpty());
    }

    // The help and the web site, handed to the desktop's opener.
    const struct {
        const char* handler;
        Entry entry;
        std::string opened;
    } handOvers[] = {
        {"MnuContentClick", {"MnuContent", Via::Menu, "h c"}, program.dir.Path() + "/Tovrix.chm"},
        {"MnuWebClick",
         {"MnuWeb", Via::Menu, "h w"},
         std::string(TOVRIX_WEB_SITE).empty() ? program.dir.Path() + "/help/index.html"
                                              : std::string(TOVRIX_WEB_SITE)},
    };
    for (const auto& row : handOvers) {
        SCOPED_TRACE(std::string(row.handler) + " from " + row.entry.control);
        const size_t before = opener.Opened().size();
        Start(program, row.entry);
        ASSERT_TRUE(opener.WaitForOpened(before + 1));
        EXPECT_EQ(opener.Opened().back(), row.opened);
    }

    // Exit, from the tray here, from the File menu in a second run and by --quit in a third.
    program.TrayCommand("e");
    ASSERT_TRUE(program.process.waitForFinished(10000)) << "MnuExitClick from MnuExit1";
    EXPECT_EQ(program.process.exitCode(), 0);
    Program again;
    ASSERT_TRUE(WaitUntil([&] { return !again.MainWindow().isEmpty(); }, 15000));
    again.MenuCommand("f", "e");
    ASSERT_TRUE(again.process.waitForFinished(10000)) << "MnuExitClick from MnuExit";
    EXPECT_EQ(again.process.exitCode(), 0);
    Program third(std::string(), onBus);
    ASSERT_TRUE(WaitUntil([&] { return !third.MainWindow().isEmpty(); }, 15000));
    Start(third, {"--quit", Via::Flag, "--quit"});
    ASSERT_TRUE(third.process.waitForFinished(10000)) << "MnuExitClick from --quit";
    EXPECT_EQ(third.process.exitCode(), 0);
}
