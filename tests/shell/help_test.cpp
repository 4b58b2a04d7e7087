// The Help menu in the real program: the help file and the web site handed to the desktop's
// opener (a stand-in that records what it was given), the about box opened and closed as a user
// does.
#include <QFile>
#include <filesystem>

#include "platform/sysutils.h"
#include "shell/UFrmMain.h"
#include "tests/support/desktop_opener.h"
#include "tests/support/program_driver.h"

namespace {

QString AboutBoxWindow(Program& program) {
    return Xdo({"search", "--all", "--onlyvisible", "--pid",
                QString::number(program.process.processId()), "--name",
                QString::fromUtf8("^关于本软件.About.$")});
}

}  // namespace

TEST(HelpMenu, HelpOpensTheCompiledHelpOrElseTheSamePagesAsHtml) {
    struct Case {
        const char* name;
        bool opensChm, chmPresent;
        const char* expected;  // beside the program
    };
    const Case cases[] = {
        {"a desktop that opens compiled help", true, true, "Tovrix.chm"},
        {"a desktop with nothing for compiled help", false, true, "help/index.html"},
        {"the compiled help gone", true, false, "help/index.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DesktopOpener opener(c.opensChm);
        Program program;
        ASSERT_TRUE(WaitUntil([&] { return !program.MainWindow().isEmpty(); }, 15000));
        ASSERT_TRUE(std::filesystem::exists(program.dir.Path() + "/Tovrix.chm"));
        ASSERT_TRUE(std::filesystem::exists(program.dir.Path() + "/help/index.html"));
        if (!c.chmPresent) std::filesystem::remove(program.dir.Path() + "/Tovrix.chm");
        program.MenuCommand("h", "c");
        ASSERT_TRUE(opener.WaitForOpened(1));
        EXPECT_EQ(opener.Opened(), std::vector<std::string>{program.dir.Path() + "/" + c.expected});
        // The opener is started, not waited for: the program goes on.
        EXPECT_TRUE(program.Running());
    }
}

TEST(HelpMenu, WebSiteOpensTheConfiguredAddressOrElseTheHelpPages) {
    DesktopOpener opener(true);
    Program program;
    ASSERT_TRUE(WaitUntil([&] { return !program.MainWindow().isEmpty(); }, 15000));
    program.MenuCommand("h", "w");
    ASSERT_TRUE(opener.WaitForOpened(1));
    const std::string site = TOVRIX_WEB_SITE;
    EXPECT_EQ(opener.Opened(), std::vector<std::string>{
                                   site.empty() ? program.dir.Path() + "/help/index.html" : site});
}

TEST(HelpMenu, AboutBoxOpensTwiceAndClosesByItsButtonAndByTheCloseBox) {
    Program program;
    ASSERT_TRUE(WaitUntil([&] { return !program.MainWindow().isEmpty(); }, 15000));
    const char* closers[] = {"Return", "alt+F4"};  // 关闭 is the default button
    for (const char* closer : closers) {
        SCOPED_TRACE(closer);
        program.MenuCommand("h", "a");
        QString box;
        ASSERT_TRUE(WaitUntil([&] { return !(box = AboutBoxWindow(program)).isEmpty(); }, 5000));
        bool closed = false;
        // Again until it is gone: a key pressed before the box has the focus is lost.
        for (int attempt = 0; attempt < 8 && !closed; ++attempt) {
            Xdo({"windowactivate", "--sync", box});
            Xdo({"key", closer});
            closed = WaitUntil([&] { return AboutBoxWindow(program).isEmpty(); }, 1000);
        }
        EXPECT_TRUE(closed);
        EXPECT_FALSE(program.MainWindow().isEmpty());
    }
    EXPECT_TRUE(program.Running());
}

// A program folder whose name is Chinese: the narrow path holds every character, and the opener
// gets the folder's real name.
TEST(HelpMenu, AChineseProgramFolderReachesTheOpenerIntact) {
    TempDir dir;
    const std::string folder = dir.Path() + "/截图工具";
    std::filesystem::create_directories(folder + "/help");
    QFile(QString::fromStdString(folder + "/Tovrix.chm")).open(QIODevice::WriteOnly);
    SetProgramFileForTesting(ToAnsi(QString::fromStdString(folder + "/tovrix")));
    DesktopOpener opener(true);
    {
        TFrmMain form;
        FrmMain = &form;
        form.MnuContentClick(nullptr);
        ASSERT_TRUE(opener.WaitForOpened(1));
        FrmMain = nullptr;
    }
    SetProgramFileForTesting("");
    EXPECT_EQ(opener.Opened(), std::vector<std::string>{folder + "/Tovrix.chm"});
}
