// The area selection and the hot window on a desktop with a compositing manager, and over windows
// that paint themselves without one, driven by XTest pointer input through the real hook.

#include <QElapsedTimer>

#include "platform/imageio/bmp_file.h"
#include "platform/screen_draw.h"
#include "platform/x11/screen_figure.h"
#include "platform/x11/xcb.h"
#include "tests/capture/capture_fixture.h"
#include "tests/support/compositor.h"
#include "tests/support/xtest_input.h"

namespace {

QRegion Figure(std::initializer_list<TPoint> points, int width) {
    std::vector<xcb_point_t> path;
    for (const TPoint& p : points)
        path.push_back({static_cast<int16_t>(p.X), static_cast<int16_t>(p.Y)});
    return *ClosedRectilinearFigure(path.data(), static_cast<int>(path.size()), width);
}

// The white band between two corners, on the screen.
QRegion BandPixels(int x0, int y0, int x1, int y1) {
    return Figure({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}}, 1);
}

// The red outline of a window, as the hot window draws it along its frame.
QRegion OutlinePixels(HWND window) {
    const TRect r = GetWindowRect(window);
    return Figure({{r.Left, r.Top},
                   {r.Left, r.Bottom},
                   {r.Right, r.Bottom},
                   {r.Right, r.Top},
                   {r.Left, r.Top}},
                  2);
}

// The screen but for the corner above the tray, where the mode's notices appear.
const QRect kAbovePanel(0, 0, 1500, 900);

}  // namespace

// The modes take away what they drew when they start and end (BeginScreenDrawing and
// EndScreenDrawing, called where the capture code arms and disarms the hook).
class CompositorCaptureTest : public CaptureTest {
  protected:
    void StartArea() { form->MnuAreaClick(nullptr); }
    void StartHotWindow() { form->MNuHotSnapClick(nullptr); }
};

TEST_F(CompositorCaptureTest, TheBandShowsThroughTheCompositorAndNeverReachesTheShot) {
    KnownScreen known;
    Compositor compositor;
    const QImage before = ScreenImage();
    StartArea();
    FakeMove(300, 250);
    FakeClick();
    struct {
        int x, y;
    } corners[] = {{700, 600}, {650, 520}, {200, 150}};
    for (const auto& corner : corners) {
        FakeMove(corner.x, corner.y);
        // What the compositor shows: the band between the corners, white, and nothing else.
        const QRegion band = BandPixels(300, 250, corner.x, corner.y);
        const QImage during = AwaitScreen(before, band, kAbovePanel);
        EXPECT_TRUE(SamePixels(ChangedPixels(before, during, kAbovePanel), band))
            << "the compositor never showed the band to " << corner.x;
        EXPECT_TRUE(InPenTones(during, before, band, 0xFFFFFF));
    }
    FakeClick();
    ASSERT_EQ(Bmps().size(), 1u);
    const QImage shot = LoadBmpFile(PathOf(Bmps()[0]));
    ASSERT_EQ(shot.size(), QSize(100, 100));
    EXPECT_EQ(shot.convertToFormat(QImage::Format_RGB32),
              before.copy(200, 150, 100, 100).convertToFormat(QImage::Format_RGB32));
    const QRect area(0, 0, 1500, 900);
    EXPECT_TRUE(
        SamePixels(ChangedPixels(before, AwaitScreen(before, QRegion(), area), area), QRegion()))
        << "the compositor never showed the screen without the band";
}

TEST_F(CompositorCaptureTest, TheOutlineFollowsThePointerAndTheClickTakesTheWindowWithoutIt) {
    Compositor compositor;
    PainterWindow left(QRect(100, 200, 400, 300), 0x20A040, 20);
    PainterWindow right(QRect(700, 200, 400, 300), 0x4020A0, 20);
    const QImage before = ScreenImage();
    StartHotWindow();
    const TRect l = GetWindowRect(left.Id());
    const TRect r = GetWindowRect(right.Id());

    // Moves over one window leave its outline as it is.
    for (int move = 0; move < 3; ++move) {
        FakeMove(l.Left + 100 + move, l.Top + 100);
        ASSERT_EQ(HotWnd, left.Id());
        const QRegion expected = OutlinePixels(left.Id());
        const QImage now = AwaitScreen(before, expected, kAbovePanel);
        EXPECT_TRUE(SamePixels(ChangedPixels(before, now, kAbovePanel), expected))
            << "the compositor never showed the outline after move " << move;
        EXPECT_TRUE(InPenTones(now, before, expected, 0xFF0000));
    }
    // To the other window: its outline alone.
    FakeMove(r.Left + 150, r.Top + 150);
    ASSERT_EQ(HotWnd, right.Id());
    const QRegion outline = OutlinePixels(right.Id());
    const QImage now = AwaitScreen(before, outline, kAbovePanel);
    EXPECT_TRUE(SamePixels(ChangedPixels(before, now, kAbovePanel), outline))
        << "the compositor never showed the new outline alone";
    EXPECT_TRUE(InPenTones(now, before, outline, 0xFF0000));

    // The outline goes before the window is read: the shot is the window as it was.
    FakeClick();
    ASSERT_EQ(Bmps().size(), 1u);
    const QImage shot = LoadBmpFile(PathOf(Bmps()[0])).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), QSize(r.Width(), r.Height()));
    EXPECT_EQ(shot, before.copy(r.Left, r.Top, r.Width(), r.Height()));
    // The mode is over: nothing of it is left anywhere.
    EXPECT_TRUE(SamePixels(
        ChangedPixels(before, AwaitScreen(before, QRegion(), kAbovePanel), kAbovePanel), QRegion()))
        << "the compositor never showed the screen without the outline";
}

TEST_F(CompositorCaptureTest, ClicksThroughTheBandReachTheWindowBeneath) {
    Compositor compositor;
    PainterWindow painter(QRect(400, 300, 600, 400), 0x20A040, 0);
    const TRect r = GetWindowRect(painter.Id());
    StartArea();
    FakeMove(r.Left - 50, r.Top + 100);
    FakeClick();
    const int presses = painter.Presses();
    // The band's right edge runs through the window: the second corner is a press on the band.
    FakeMove(r.Left + 300, r.Top + 250);
    FakeMove(r.Left + 300, r.Top + 150);
    ASSERT_TRUE(WaitUntil([&] {
        return Rgb(ScreenImage(), r.Left + 300, r.Top + 150) == 0xFFFFFFu;
    })) << "the compositor never showed the band under the pointer";
    FakeClick();
    // The press reaches the painter's program, another process, when that program gets to it.
    WaitUntil([&] { return painter.Presses() > presses; });
    EXPECT_EQ(painter.Presses(), presses + 1);
    EXPECT_EQ(Bmps().size(), 1u);
}

TEST_F(CompositorCaptureTest, ACompositorStartedOrStoppedAfterTheProgramIsFollowedFromTheNextMode) {
    KnownScreen known;
    const QImage before = ScreenImage();
    const QRegion band = BandPixels(300, 250, 700, 600);
    auto select = [&] {
        StartArea();
        FakeMove(300, 250);
        FakeClick();
        FakeMove(700, 600);
    };
    {
        Compositor compositor;
        select();
        const QImage during = AwaitScreen(before, band, kAbovePanel);
        EXPECT_TRUE(SamePixels(ChangedPixels(before, during, kAbovePanel), band))
            << "the compositor never showed the band";
        EXPECT_TRUE(InPenTones(during, before, band, 0xFFFFFF));
        FakeClick();
    }
    // Without it again, the band is XOR on the root: every pixel inverted, there at once.
    select();
    const QImage during = ScreenImage();
    EXPECT_TRUE(SamePixels(ChangedPixels(before, during, kAbovePanel), band));
    EXPECT_EQ(Rgb(during, 500, 250), ~Rgb(before, 500, 250) & 0xFFFFFF);
    FakeClick();
    EXPECT_TRUE(SamePixels(ChangedPixels(before, ScreenImage(), kAbovePanel), QRegion()));
    EXPECT_EQ(Bmps().size(), 2u);
}

// No compositor: the outline is XOR on the root over windows whose programs paint themselves;
// undecorated, it lies on their own pixels. Nothing makes them repaint, so one outline shows at a
// time and leaving a window takes its outline away exactly.
TEST_F(CompositorCaptureTest, WithoutACompositorOneOutlineShowsAtATimeOverSelfPaintingWindows) {
    PainterWindow left(QRect(50, 200, 400, 300), 0x000000, 20, /*frameless=*/true);
    PainterWindow right(QRect(500, 200, 400, 300), 0x000000, 20, /*frameless=*/true);
    Xterm xterm(950, 200);
    AwaitSteadyScreen();
    const QImage before = ScreenImage();
    StartHotWindow();
    struct {
        const char* what;
        xcb_window_t window;
    } steps[] = {{"left", left.Id()},
                 {"right", right.Id()},
                 {"xterm", xterm.Id()},
                 {"left again", left.Id()}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const TRect r = GetWindowRect(step.window);
        FakeMove(r.Left + r.Width() / 2, r.Top + r.Height() / 2);
        // xterm's text area is an X window of its own, which the mode takes as a control.
        ASSERT_TRUE(HotWnd == step.window || GetWindowRect(HotWnd).Left > r.Left);
        const QImage now = ScreenImage();
        const QRegion outlined = OutlinePixels(HotWnd);
        // Every outlined pixel has its red flipped, whatever program painted it, and no other.
        EXPECT_TRUE(SamePixels(ChangedPixels(before, now, kAbovePanel), outlined));
        for (const QRect& run : outlined)
            ASSERT_EQ(Rgb(now, run.x(), run.y()), Rgb(before, run.x(), run.y()) ^ 0xFF0000);
    }
    form->SetHookArmed(false);
    EXPECT_TRUE(SamePixels(ChangedPixels(before, ScreenImage(), kAbovePanel), QRegion()));
}
