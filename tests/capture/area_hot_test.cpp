// The area selection and the hot window, driven by XTest pointer input through the real hook.
#include <QLabel>

#include "platform/imageio/bmp_file.h"
#include "platform/mouse_hook.h"
#include "platform/x11/xcb.h"
#include "tests/capture/capture_fixture.h"
#include "tests/support/xtest_input.h"

namespace {

QString Status(TFrmMain& form) {
    return form.StatusPanels[1]->text();
}

}  // namespace

TEST_F(CaptureTest, AreaCornersInAnyOrderGiveTheSameRectangleWithTheBandDrawnMeanwhile) {
    KnownScreen known;
    ASSERT_NE(MouseHook, nullptr);
    struct Case {
        int x0, y0, x1, y1;
    };
    const Case cases[] = {
        {100, 100, 400, 300}, {400, 300, 100, 100}, {400, 100, 100, 300}, {100, 300, 400, 100}};
    for (const Case& c : cases) {
        TempDir folder;
        form->AutoPathName = folder.Path();
        form->MnuAreaClick(nullptr);
        FakeMove(c.x0, c.y0);
        EXPECT_EQ(Status(*form), QStringLiteral("鼠标位置0X:%1;Y:%2").arg(c.x0).arg(c.y0));
        FakeClick();
        EXPECT_EQ(Status(*form), QString::fromUtf8("鼠标左键被按下"));
        QImage before = ScreenImage();
        FakeMove(c.x1, c.y1);
        EXPECT_EQ(Status(*form), QStringLiteral("鼠标位置1X:%1;Y:%2").arg(c.x1).arg(c.y1));
        // The band: the outline's pixels are inverted on the screen.
        QImage during = ScreenImage();
        int left = std::min(c.x0, c.x1), top = std::min(c.y0, c.y1);
        EXPECT_EQ(during.pixel(left + 50, top) & 0xFFFFFF,
                  ~before.pixel(left + 50, top) & 0xFFFFFF);
        FakeClick();
        // Erased before the copy, and the area saved.
        // (The notice that follows appears at the bottom right, away from the area.)
        EXPECT_EQ(ScreenImage().copy(0, 0, 1500, 900), before.copy(0, 0, 1500, 900));
        ASSERT_EQ(folder.Files().size(), 2u);
        QImage shot = LoadBmpFile(folder.Path() + "/" + folder.Files()[0]);
        EXPECT_EQ(shot.size(), QSize(300, 200));
        EXPECT_EQ(Rgb(shot, 10, 10), 0xFF0000u);  // the red block at (100, 100)
        EXPECT_FALSE(form->HookArmed);
        EXPECT_EQ(form->TrayIcon->BalloonHint(), QString::fromUtf8("捕捉了1张截图!"));
    }
}

// Programs that move the pointer (keyboard pointer tools, scripts) warp it: no motion event
// reaches the hook, and the press is the first it hears of the new place.
TEST_F(CaptureTest, APointerWarpedToTheSecondCornerLeavesNoBandOnTheScreenOrInTheShot) {
    KnownScreen known;
    const QImage before = ScreenImage();
    form->MnuAreaClick(nullptr);
    FakeMove(100, 100);
    FakeClick();
    FakeMove(300, 250);  // a band drawn by a real move first, then a warp away from it
    WarpPointer(450, 380);
    FakeClick();
    ASSERT_EQ(Bmps().size(), 1u);
    const QImage shot = LoadBmpFile(PathOf(Bmps()[0])).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot, before.copy(100, 100, 350, 280).convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(ScreenImage().copy(0, 0, 1500, 900), before.copy(0, 0, 1500, 900));
}

TEST_F(CaptureTest, AreaPressesThatDoNotCaptureAndAnEmptyArea) {
    KnownScreen known;
    form->MnuAreaClick(nullptr);
    FakeMove(200, 200);
    FakeButton(true);
    // A second press without a move or a release in between only shows the status text.
    form->StatusPanels[1]->setText(QString());
    form->FormMouseDown(nullptr, 250, 250);
    EXPECT_EQ(Status(*form), QString::fromUtf8("鼠标左键被按下"));
    EXPECT_TRUE(form->HookArmed);
    FakeButton(false);
    // Press, drag and release: the release arms the second corner but takes nothing.
    FakeMove(260, 260);
    EXPECT_TRUE(dir.Files().empty());
    // A second press at the first corner: an empty area, no file, a notice that says so.
    FakeMove(200, 200);
    FakeClick();
    EXPECT_TRUE(dir.Files().empty());
    EXPECT_TRUE(form->TrayIcon->BalloonHint().contains(QString::fromUtf8("空")));
    EXPECT_FALSE(form->HookArmed);

    // With CaptureMode below 0 the hook passes everything on, armed or not.
    form->MnuAreaClick(nullptr);
    form->CaptureMode = -1;
    form->StatusPanels[1]->setText(QString());
    FakeMove(300, 300);
    FakeClick();
    EXPECT_TRUE(Status(*form).isEmpty());
}

TEST_F(CaptureTest, HotWindowOutlinesAndTakesTheWindowUnderThePointer) {
    TestWindow window(600, 300, 400, 250, 0x000000, "hot");
    window.Show();
    TRect rect = GetWindowRect(window.Id());
    form->MNuHotSnapClick(nullptr);
    QImage before = ScreenImage();
    FakeMove(800, 400);
    EXPECT_EQ(HotWnd, window.Id());
    EXPECT_EQ(form->TrayIcon->BalloonHint(), QString::fromUtf8("捕捉到1个有效窗口!"));
    // The red XOR outline along the window's left edge: red over black.
    EXPECT_EQ(ScreenImage().pixel(rect.Left, rect.Top + 100) & 0xFFFFFF,
              (before.pixel(rect.Left, rect.Top + 100) ^ 0xFF0000) & 0xFFFFFF);
    // More moves over the same window leave the outline as it is. (The notice shows at the
    // bottom right, away from the window.)
    const QImage outlined = ScreenImage().copy(0, 0, 1500, 900);
    for (int step = 1; step <= 3; ++step) {
        FakeMove(800 + 5 * step, 400 + 5 * step);
        EXPECT_EQ(ScreenImage().copy(0, 0, 1500, 900), outlined) << "move " << step;
    }
    FakeClick();
    ASSERT_EQ(Bmps().size(), 1u);
    QImage shot = LoadBmpFile(PathOf(Bmps()[0]));
    EXPECT_EQ(shot.size(), QSize(rect.Width(), rect.Height()));
    EXPECT_EQ(Rgb(shot, rect.Width() / 2, rect.Height() / 2), 0u);
    // The outline went before the window was read, and is not on the screen after the mode.
    EXPECT_EQ(shot.convertToFormat(QImage::Format_RGB32),
              before.copy(rect.Left, rect.Top, rect.Width(), rect.Height())
                  .convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(ScreenImage().copy(0, 0, 1500, 900), before.copy(0, 0, 1500, 900));
    EXPECT_EQ(form->TargetWnd, window.Id());
    EXPECT_EQ(form->TrayIcon->BalloonHint(), QString::fromUtf8("热点窗口截图完毕！"));
    EXPECT_FALSE(form->HookArmed);  // no delay: one click ends the mode
}

TEST_F(CaptureTest, HotWindowFindsControlsMovesItsOutlineAndKeepsGoingWithDelay) {
    TestWindow left(100, 200, 400, 300, 0x000000, "left");
    left.AddChild(50, 50, 120, 80, 0x000000);  // a control of its own X window
    left.Show();
    TestWindow right(700, 200, 400, 300, 0x000000, "right");
    right.Show();
    form->bDelay = true;
    form->DelaySec = 30;  // the timed shot stays far off
    form->MNuHotSnapClick(nullptr);

    TPoint client = DcOrigin(GetDC(left.Id()).get());
    FakeMove(client.X + 60, client.Y + 60);
    HWND control = HotWnd;
    EXPECT_NE(control, left.Id());
    EXPECT_EQ(GetWindowRect(control),
              (TRect{client.X + 50, client.Y + 50, client.X + 170, client.Y + 130}));
    // The control alone is outlined: red over black on its left edge.
    EXPECT_EQ(ScreenImage().pixel(client.X + 50, client.Y + 90) & 0xFFFFFF, 0xFF0000u);

    // To the other window: the control's outline goes, the new window's comes.
    TRect r = GetWindowRect(right.Id());
    QRgb edge = ScreenImage().pixel(r.Left, r.Top + 150);
    FakeMove(900, 400);
    EXPECT_EQ(HotWnd, right.Id());
    EXPECT_EQ(ScreenImage().pixel(client.X + 50, client.Y + 90) & 0xFFFFFF, 0u);
    EXPECT_EQ(ScreenImage().pixel(r.Left, r.Top + 150) & 0xFFFFFF, (edge ^ 0xFF0000) & 0xFFFFFF);

    // With delay on, each click takes a window and the mode stays on.
    FakeClick();
    EXPECT_TRUE(form->HookArmed);
    EXPECT_TRUE(form->TimerCap->Enabled());
    FakeMove(client.X + 300, client.Y + 200);
    FakeClick();
    EXPECT_EQ(form->TargetWnd, left.Id());
    EXPECT_EQ(Bmps().size(), 2u);
    form->TimerCap->SetEnabled(false);
}

TEST_F(CaptureTest, ANewAreaCommandDuringASelectionStartsAfreshAndTimedAreaShotsRepeatIt) {
    KnownScreen known;
    form->MnuAreaClick(nullptr);
    FakeMove(50, 50);
    FakeClick();
    EXPECT_EQ(form->DragState, 1);
    form->MnuAreaClick(nullptr);
    EXPECT_EQ(form->DragState, 0);
    EXPECT_EQ(form->StartX, 0);
    EXPECT_TRUE(form->HookArmed);

    form->bDelay = true;
    form->DelaySec = 1;
    FakeMove(1500, 80);
    FakeClick();
    FakeMove(1700, 480);
    FakeClick();
    ASSERT_EQ(Bmps().size(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return Bmps().size() == 2; }, 4000));
    for (const std::string& bmp : Bmps()) {
        QImage shot = LoadBmpFile(PathOf(bmp));
        EXPECT_EQ(shot.size(), QSize(200, 400));
        EXPECT_EQ(Rgb(shot, 100, 200), 0x00FF00u);  // the green block
    }
}
