// The main window's layout, notices, hiding and showing, in process.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QToolButton>

#include "platform/sysutils.h"
#include "platform/x11/xcb.h"
#include "shell/UFrmMain.h"
#include "tests/support/monitor_layout.h"
#include "tests/support/xtest_helpers.h"

namespace {

// One menu entry reduced to what the tests compare. Keeping both sides in this form lets an
// expected menu be written as a plain table.
struct MenuRow {
    QString caption;  // the menu text as shown, "\t" then the key text for the pop-up items
    bool hasImage;
};

// Entries come in the order the menu shows them. A separator is written as "-" whatever text its
// action holds, so expected tables mark it as {"-", false}.
std::vector<MenuRow> Rows(QMenu* menu) {
    std::vector<MenuRow> rows;
    for (QAction* action : menu->actions())
        rows.push_back({action->isSeparator() ? QStringLiteral("-") : action->text(),
                        !action->icon().isNull()});
    return rows;
}

// A wrong count ends only this helper, since ASSERT returns from the function it stands in; the
// calling test goes on to its next menu. This is also why the helper must return void.
void ExpectRows(QMenu* menu, const std::vector<MenuRow>& expected) {
    std::vector<MenuRow> rows = Rows(menu);
    // Has to come before the loop, which indexes both lists by the same i. The menu's object name
    // in the message tells which of several menus failed.
    ASSERT_EQ(rows.size(), expected.size()) << menu->objectName().toStdString();
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].caption, expected[i].caption) << i;
        EXPECT_EQ(rows[i].hasImage, expected[i].hasImage) << expected[i].caption.toStdString();
    }
}

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Gives each test a newly built main window that has not been shown; a test that needs it on the
// screen calls show() itself.
class MainWindowTest : public testing::Test {
  protected:
    void SetUp() override {
        form = std::make_unique<TFrmMain>();
        // The global only borrows the window; the unique_ptr below owns it.
        FrmMain = form.get();
    }
    // Declared before form, so it exists before SetUp builds the window and is destroyed after the
    // window is gone. Keep the two in this order.
    TempDir dir;
    std::unique_ptr<TFrmMain> form;
};

}  // namespace

TEST_F(MainWindowTest, LayoutAsTheUserSeesIt) {
    EXPECT_EQ(form->windowTitle(), U("Tovrix屏幕捕捉软件"));
    EXPECT_EQ(form->font().family(), U("宋体"));
    EXPECT_EQ(form->font().pixelSize(), 12);

    // The client area below the menu bar.
    form->show();
    ASSERT_TRUE(WaitUntil([&] { return form->isVisible(); }));
    // isVisible() is Qt's own view and says nothing of the window manager. WM_STATE is a property
    // the window manager sets on a window it has taken over, so the sizes and the position are
    // read only after that.
    ASSERT_TRUE(WaitUntil([&] {
        return GetProperty32(form->winId(), XAtom("WM_STATE"), XAtom("WM_STATE")).present;
    })) << "the window manager never took the window";
    EXPECT_EQ(form->width(), 541);
    // The menu bar lies inside the form's height and its own height depends on the style, so it is
    // subtracted: with a bar of 22 pixels the form would have to be 218 high.
    EXPECT_EQ(form->height() - form->menuBar()->height(), 196);
    // Centred on the desktop.
    EXPECT_TRUE(WaitUntil([&] { return std::abs(form->frameGeometry().center().x() - 960) <= 2; }))
        << form->frameGeometry().center().x();

    EXPECT_EQ(form->ToolBar1->height(), 29);
    struct Tool {
        const char* hint;  // null for a separator
    };
    // In toolbar order, with a null entry at positions 4 and 7 so that the index of a hint is also
    // the index of its action.
    const Tool tools[] = {{"捕捉桌面"},     {"捕捉当前窗口"}, {"捕捉热点窗口"},
                          {"捕捉指定区域"}, {nullptr},        {"录像当前指定区域"},
                          {"停止录像"},     {nullptr},        {"软件设置"}};
    QList<QAction*> actions = form->ToolBar1->actions();
    // The loop reads nine entries from both lists, so any other count must stop the test here.
    ASSERT_EQ(actions.size(), 9);
    for (int i = 0; i < 9; ++i) {
        if (!tools[i].hint) {
            EXPECT_TRUE(actions[i]->isSeparator()) << i;
            continue;
        }
        EXPECT_EQ(actions[i]->toolTip(), U(tools[i].hint));
        EXPECT_FALSE(actions[i]->icon().isNull());
        // The action has no size; the width belongs to the button the toolbar made for it.
        EXPECT_EQ(form->ToolBar1->widgetForAction(actions[i])->width(), 23);
    }

    // split() keeps empty parts, so blank lines count towards the ten and the indexes below are
    // real line numbers.
    QStringList memo = form->Memo1->toPlainText().split('\n');
    ASSERT_EQ(memo.size(), 10);
    EXPECT_EQ(memo[0], U("由于本软件采用了钩子技术，因此有些杀毒软件会误报警。将本软件加入到杀毒软"
                         "件的白名单即可"));
    // toPlainText() gives only the breaks stored in the text, not those of word wrap, so this full
    // stop really is a line of its own.
    EXPECT_EQ(memo[1], U("。"));
    EXPECT_EQ(memo[9], U("推荐使用热键控制截图和录像。"));
    EXPECT_TRUE(memo[2].isEmpty() && memo[4].isEmpty() && memo[6].isEmpty() && memo[8].isEmpty());
    EXPECT_TRUE(form->Memo1->isReadOnly());

    EXPECT_EQ(form->StatusBar1->height(), 19);
    EXPECT_EQ(form->StatusPanels[0]->text(), U("就绪"));
    EXPECT_EQ(form->StatusPanels[0]->width(), 100);
    EXPECT_TRUE(form->StatusPanels[1]->text().isEmpty());
    EXPECT_EQ(form->StatusPanels[1]->width(), 150);
    EXPECT_GE(form->StatusPanels[2]->width(), 50);

    EXPECT_FALSE(form->TimerCap->Enabled());
    EXPECT_EQ(form->TimerCap->Interval(), 20);
    EXPECT_FALSE(form->TimerRec->Enabled());
    EXPECT_EQ(form->TimerRec->Interval(), 40);
}

TEST_F(MainWindowTest, MenusCarryEveryCaptionImageAndKeyText) {
    // The captions are compared exactly, tab and key text included. The hot-window entry has a
    // space before its tab, which is part of the expected text.
    ExpectRows(form->PopMnu, {{U("桌面抓屏(&Desktop)\tCtrl+F11"), true},
                              {U("当前活动窗口抓屏(&Windows)\tCtrl+F12"), true},
                              {U("区域抓屏(&Area)\tCtrl+F10"), true},
                              {U("热点窗口抓图(&Hot) \tCtrl+F9"), true},
                              {"-", false},
                              {U("当前区域录像(&Rec)\tCtrl+F8"), true},
                              {U("停止录像(&StopRec)\tCtrl+F7"), true},
                              {"-", false},
                              {U("显示主窗口(&Main)"), false},
                              {"-", false},
                              {U("退出本软件(&Exit)"), false}});
    // This number is kept in a dynamic property, apart from QAction's own shortcut, which has to
    // stay empty as checked below.
    EXPECT_EQ(form->MnuStart->property("ShortCut").toInt(), 16506);
    EXPECT_EQ(form->MnuPopStopRec->property("ShortCut").toInt(), 16502);
    // The key texts are labels only: no key of the pop-up acts by itself.
    for (QAction* action : form->PopMnu->actions()) EXPECT_TRUE(action->shortcut().isEmpty());

    QList<QAction*> top = form->MainMnu->actions();
    ASSERT_EQ(top.size(), 4);
    const char* titles[] = {"文件(&File)", "动作(&Actions)", "设置(&Setup)", "帮助(&Help)"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(top[i]->text(), U(titles[i]));
    ExpectRows(form->MnuFile, {{U("退出本软件(&Exit)"), false}});
    // The same commands as in the pop-up have other captions here, and no key text after a tab.
    ExpectRows(form->Actions1, {{U("桌面抓屏(&Desktop Snap)"), true},
                                {U("当前活动窗口抓屏(&Window Snap)"), true},
                                {U("区域抓屏(&Area Snap)"), true},
                                {U("热点窗口抓屏(&Hot Snap)"), true},
                                {"-", false},
                                {U("当前区域录像(&Recode)"), true},
                                {U("停止录像(&Stop Rec)"), true},
                                {"-", false},
                                {U("制作水印(&Make Mask)"), false}});
    ExpectRows(form->Setup1, {{U("软件设置(S&oftware Setup)"), true}});
    ExpectRows(form->Help1, {{U("帮助主题(&Content)"), false},
                             {U("本软件网站(&Web)"), false},
                             {"-", false},
                             {U("关于本软件(&About)"), false}});
}

TEST_F(MainWindowTest, TheTrayIconIsThereBeforeTheWindowIsShown) {
    // The fixture never shows the window, so a visible icon must come from building the form
    // alone.
    ASSERT_FALSE(form->isVisible());
    EXPECT_TRUE(form->TrayIcon->Visible());
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        // The icon is embedded in the panel's tray.
        EXPECT_TRUE(WaitUntil([] {
            // QSystemTrayIconSys is a private Qt widget, so it can be found only by its class name
            // among the top-level windows.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->inherits("QSystemTrayIconSys")) return true;
            return false;
        }));
    }
}

TEST_F(MainWindowTest, NotifyShowsTheNarrowTextCutTo255Characters) {
    form->Notify(ToAnsi(U("桌面捕捉了1张截图！")));
    EXPECT_EQ(form->TrayIcon->BalloonHint(), U("桌面捕捉了1张截图！"));
    EXPECT_EQ(form->TrayIcon->BalloonTimeout, 10000);
    form->Notify(AnsiString(300, 'n'));
    EXPECT_EQ(form->TrayIcon->BalloonHint(), QString(255, QChar('n')));
    // 255 characters of two bytes each in the narrow text.
    form->Notify(ToAnsi(QString(256, QChar(0x56FE))));
    // The limit counts characters, not bytes: 256 characters make 512 narrow bytes, and 255 of
    // them, 510 bytes, must remain. A cut at 255 bytes would leave 127 characters and half of
    // another.
    EXPECT_EQ(form->TrayIcon->BalloonHint(), QString(255, QChar(0x56FE)));
}

TEST_F(MainWindowTest, ClosingHidesAndShowBringsBackToTheFront) {
    form->show();
    // The window manager activates the window some time after show(), so the test waits for the
    // root window's property before closing.
    ASSERT_TRUE(WaitUntil([&] { return RootProperty("_NET_ACTIVE_WINDOW") == form->winId(); }));
    // close() returns false when the close event was ignored.
    EXPECT_TRUE(form->close() == false);  // the close was refused ...
    EXPECT_FALSE(form->isVisible());      // ... and the window hidden instead
    EXPECT_TRUE(form->TrayIcon->Visible());

    // Another window in front; "show" brings ours back and to the front.
    TestWindow other(0, 0, 800, 600, 0x00FF00, "other");
    other.Show();
    // Triggers the menu action directly, without opening the pop-up.
    form->Main1->trigger();
    EXPECT_TRUE(WaitUntil([&] { return RootProperty("_NET_ACTIVE_WINDOW") == form->winId(); }));
    EXPECT_TRUE(form->isVisible());
    // Once more on a visible window: nothing else changes.
    QRect geometry = form->geometry();
    form->Main1->trigger();
    // A change is what is looked for here, and its absence no event marks: it is given a while in
    // which it would have come.
    SyncX(200);
    // Compared exactly, so showing a visible window again must neither move nor resize it.
    EXPECT_EQ(form->geometry(), geometry);
    EXPECT_EQ(RootProperty("_NET_ACTIVE_WINDOW"), form->winId());
}

// On a desk of several monitors the window opens in the middle of the primary one, whichever
// that is and wherever it lies.
TEST(MainWindowOnMonitors, OpensCentredOnThePrimaryMonitor) {
    for (const MonitorLayoutCase& layout : MonitorLayouts()) {
        SCOPED_TRACE(layout.what);
        // Made before the form and so destroyed after it: the window lives wholly within this
        // layout.
        MonitorLayout monitors(layout.monitors);
        // The form's position depends on the screens Qt knows, so Qt must have noticed the new
        // layout before the form is built.
        ASSERT_TRUE(monitors.SeenByQt());
        QRect primary;
        // Each layout has to mark a primary monitor, or the rectangle stays empty and the centre
        // below means nothing. If several were marked, the last would count.
        for (const Monitor& m : layout.monitors)
            if (m.primary) primary = m.rect;
        TFrmMain form;
        form.show();
        ASSERT_TRUE(WaitUntil([&] { return form.isVisible(); }));
        // The frame comes from the window manager a moment after the map.
        EXPECT_TRUE(WaitUntil([&] {
            QPoint centre = form.frameGeometry().center();
            // For a primary monitor of 1920x1080 at (1920, 0) the centre is (2879, 539), so a
            // frame centred at x 2877 to 2881 and y 523 to 555 passes.
            return std::abs(centre.x() - primary.center().x()) <= 2 &&
                   std::abs(centre.y() - primary.center().y()) <= 16;
        })) << form.frameGeometry().center().x()
            << "," << form.frameGeometry().center().y();
    }
}
