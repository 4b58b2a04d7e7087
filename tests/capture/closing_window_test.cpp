// A window that closes as it is clicked in the hot-window mode: the real program saves nothing,
// opens no box, and says so in a notice. Run where no tray host runs, so that the notices go to
// the desktop's notification server, which the test plays.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRect>
#include <algorithm>
#include <filesystem>

#include "platform/x11/xcb.h"
#include "tests/support/notification_server.h"
#include "tests/support/program_driver.h"

namespace {

QRect RootRect(xcb_window_t window) {
    auto geometry = XcbGet(xcb_get_geometry_reply, xcb_get_geometry(XConnection(), window));
    auto origin = XcbGet(xcb_translate_coordinates_reply,
                         xcb_translate_coordinates(XConnection(), window, XRoot(), 0, 0));
    if (!geometry || !origin) return QRect();
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

std::vector<xcb_window_t> Children(xcb_window_t window) {
    auto tree = XcbGet(xcb_query_tree_reply, xcb_query_tree(XConnection(), window));
    if (!tree) return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    return std::vector<xcb_window_t>(children,
                                     children + xcb_query_tree_children_length(tree.get()));
}

// xmessage's button row lies below its message: the button is the lowest control of the form
// that fills its window.
QRect ButtonOf(xcb_window_t dialog) {
    const auto top = Children(dialog);
    if (top.size() != 1) return QRect();
    QRect lowest;
    for (xcb_window_t control : Children(top[0])) {
        const QRect r = RootRect(control);
        if (lowest.isNull() || r.top() > lowest.top()) lowest = r;
    }
    return lowest;
}

// The windows of the process that are on the screen now.
QStringList VisibleWindowsOf(const Program& program) {
    return Xdo({"search", "--onlyvisible", "--pid", QString::number(program.process.processId())})
        .split('\n', Qt::SkipEmptyParts);
}

}  // namespace

TEST(ClosingWindow, AFastClickOnAButtonThatClosesTheHotWindowSavesNothingAndSaysSo) {
    NotificationServer notices;
    Program program;
    const QString mainWindow = program.ShownMainWindow();
    ASSERT_FALSE(mainWindow.isEmpty()) << "the main window never mapped";
    const QString found = QString::fromUtf8("捕捉到1个有效窗口!");
    const QString taken = QString::fromUtf8("热点窗口截图完毕！");
    const QString closed = QString::fromUtf8("窗口已经关闭，没有截图！");

    // The program sees the press at the moment the dialog sees it, and the dialog closes as fast
    // as the program reads it: the program may have read the button before it went, which makes
    // a shot of it, or not, which makes none. The tap is made on new dialogs until the program
    // has come too late once; every round must end in one of the two.
    bool cameTooLate = false;
    for (int round = 0; round < 20 && !cameTooLate; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        QProcess dialog;
        dialog.start("xmessage", {"-buttons", "OK", "-geometry", "+600+400", "Click OK to close"});
        QString dialogWindow;
        ASSERT_TRUE(WaitUntil(
            [&] {
                dialogWindow =
                    Xdo({"search", "--onlyvisible", "--class", "^Xmessage$"}).section('\n', 0, 0);
                return !dialogWindow.isEmpty() && IsActive(dialogWindow);
            },
            10000))
            << "xmessage never showed in front";
        const QRect button = ButtonOf(dialogWindow.toUInt());
        ASSERT_FALSE(button.isEmpty()) << "xmessage's OK button was not found";

        // The mode is on once the program says it has the window under the pointer; a move that
        // came before the program had the key is made again.
        const qsizetype before = notices.Summaries().size();
        PressKeys({kXkControlL, kXkF9});
        bool tracking = false;
        for (int attempt = 0; attempt < 10 && !tracking; ++attempt) {
            FakeMove(button.center().x() + attempt % 2 * 3, button.center().y());
            tracking =
                WaitUntil([&] { return notices.Summaries().mid(before).contains(found); }, 500);
        }
        ASSERT_TRUE(tracking) << "Ctrl+F9 and a move over the button never found a window";

        const qsizetype beforeTap = notices.Summaries().size();
        const std::vector<std::string> shots = program.Files(".bmp");
        FakeTap();
        ASSERT_TRUE(WaitUntil([&] { return dialog.state() == QProcess::NotRunning; }, 10000))
            << "the tap did not close xmessage";
        QStringList said;
        ASSERT_TRUE(WaitUntil(
            [&] {
                said = notices.Summaries().mid(beforeTap);
                return said.contains(taken) || said.contains(closed);
            },
            10000))
            << "the tap gave neither a shot nor a notice that the window had closed; notices: "
            << said.join(" | ").toStdString();
        // The notice comes where the shot is saved or given up: by now any file or error box of
        // this round would be there.
        EXPECT_EQ(said.count(taken) + said.count(closed), 1) << said.join(" | ").toStdString();
        EXPECT_EQ(VisibleWindowsOf(program), QStringList{mainWindow}) << "a box opened";
        std::vector<std::string> made;
        for (const std::string& name : program.Files(".bmp"))
            if (std::find(shots.begin(), shots.end(), name) == shots.end()) made.push_back(name);
        if (said.contains(closed)) {
            cameTooLate = true;
            EXPECT_TRUE(made.empty()) << "a window that had gone was saved";
            EXPECT_EQ(program.Files(".jpg").size(), shots.size());
        } else {
            // Read while the window was there: a whole picture, with its JPEG copy.
            ASSERT_EQ(made.size(), 1u);
            const QImage shot(QString::fromStdString(program.dir.File(made[0])), "BMP");
            EXPECT_FALSE(shot.isNull());
            EXPECT_TRUE(std::filesystem::exists(program.dir.File(made[0] + ".jpg")));
        }
    }
    EXPECT_TRUE(cameTooLate) << "in 20 taps the program always read the button before it closed";
    EXPECT_TRUE(program.Running());
}
