// The area's band and the hot window's outline as users see them through the real program, on
// whichever desktop the session runs: openbox without a compositor, where they are XOR marks, or
// xfwm4, mutter and kwin with their own compositors, where the program's overlay shows them.
#include <gtest/gtest.h>

#include <QImage>

#include "platform/x11/screen_figure.h"
#include "platform/windows.h"
#include "tests/support/compositor.h"
#include "tests/support/program_driver.h"
#include "tests/support/xtest_input.h"

namespace {

// The screen but for the corner above the tray, where the modes' notices appear.
const QRect kAbovePanel(0, 0, 1500, 900);

QRegion ClosedPath(std::initializer_list<xcb_point_t> points, int width) {
    const std::vector<xcb_point_t> path(points);
    return *ClosedRectilinearFigure(path.data(), static_cast<int>(path.size()), width);
}

QRegion BandPixels(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
    return ClosedPath({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}}, 1);
}

// The outline along a window's edges, two pixels wide.
QRegion RingPixels(const TRect& r) {
    const auto left = static_cast<int16_t>(r.Left), top = static_cast<int16_t>(r.Top);
    const auto right = static_cast<int16_t>(r.Right), bottom = static_cast<int16_t>(r.Bottom);
    return ClosedPath({{left, top}, {left, bottom}, {right, bottom}, {right, top}, {left, top}}, 2);
}

// Where the screen differs from before, once it shows exactly expected (or the wait ran out).
QRegion ShownFigure(const QImage& before, const QRegion& expected) {
    const QImage now = AwaitScreen(before, expected, kAbovePanel);
    return ChangedPixels(before, now, kAbovePanel);
}

std::string Desktop() {
    const char* wm = std::getenv("TOVRIX_TEST_WM");
    return wm ? wm : "openbox";
}

// A program, then a scene above its windows that nothing else changes: override-redirect
// windows, which every window manager leaves undecorated where they are put.
class DesktopFigures : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(program.ShownMainWindow().isEmpty()) << "the main window never mapped";
    }
    // Starts a mode from the tray as a user would (the desktops' own keys may hold the hot
    // keys), then waits for the menu to be gone and the screen to be still.
    QImage StartMode(const char* trayKey) {
        program.TrayCommand(trayKey);
        EXPECT_TRUE(WaitUntil([&] { return program.ShownMenu().isEmpty(); }))
            << "the tray menu stayed open";
        AwaitSteadyScreen();
        return ScreenImage();
    }
    QImage AwaitShot() {
        EXPECT_TRUE(WaitUntil([&] { return program.Files(".bmp.jpg").size() == 1; }))
            << "no shot was saved";
        const auto bmps = program.Files(".bmp");
        if (bmps.size() != 1) return QImage();
        return QImage(QString::fromStdString(program.dir.Path() + "/" + bmps[0]))
            .convertToFormat(QImage::Format_RGB32);
    }

    Program program;
};

// Half white, half black: a figure of one colour, or of the pen's colour alone, vanishes over one
// of the halves.
TEST_F(DesktopFigures, EveryPixelOfTheBandShowsOverLightAndDarkAndNoneReachesTheShot) {
    SCOPED_TRACE(Desktop());
    TestWindow white(0, 0, 960, 900, 0xFFFFFF, "white", /*overrideRedirect=*/true);
    TestWindow black(960, 0, 960, 900, 0x000000, "black", /*overrideRedirect=*/true);
    white.Show();
    black.Show();
    const QImage before = StartMode("a");

    FakeMove(700, 300);
    FakeClick();
    FakeMove(1300, 650);
    // Every pixel of the band differs from the scene under it, and nothing else does.
    const QRegion band = BandPixels(700, 300, 1300, 650);
    EXPECT_TRUE(SamePixels(ShownFigure(before, band), band));

    // The pointer moves on without a motion event, as a program that warps it moves it: the band
    // must still go from the screen, and none of it into the shot.
    WarpPointer(1200, 600);
    FakeClick();
    const QImage shot = AwaitShot();
    EXPECT_EQ(shot, before.copy(700, 300, 500, 300).convertToFormat(QImage::Format_RGB32));
    EXPECT_TRUE(SamePixels(ShownFigure(before, QRegion()), QRegion()))
        << "the band stayed on the screen after the area was taken";
}

TEST_F(DesktopFigures, OneSteadyOutlineFollowsThePointerAndNoneIsLeftOrSaved) {
    SCOPED_TRACE(Desktop());
    TestWindow light(100, 100, 500, 400, 0xFFFFFF, "light", /*overrideRedirect=*/true);
    TestWindow dark(800, 100, 500, 400, 0x000000, "dark", /*overrideRedirect=*/true);
    light.Show();
    dark.Show();
    const TRect l = GetWindowRect(light.Id()), d = GetWindowRect(dark.Id());
    const QImage before = StartMode("h");

    // Moves inside one window leave its outline as it is.
    for (int move = 0; move < 4; ++move) {
        FakeMove(l.Left + 200 + 5 * move, l.Top + 200);
        EXPECT_TRUE(SamePixels(ShownFigure(before, RingPixels(l)), RingPixels(l)))
            << "after move " << move << " inside the light window";
    }
    // Into the other window: its outline alone.
    for (int move = 0; move < 2; ++move) {
        FakeMove(d.Left + 200 + 5 * move, d.Top + 200);
        EXPECT_TRUE(SamePixels(ShownFigure(before, RingPixels(d)), RingPixels(d)))
            << "after move " << move << " inside the dark window";
    }
    FakeClick();
    const QImage shot = AwaitShot();
    EXPECT_EQ(
        shot,
        before.copy(d.Left, d.Top, d.Width(), d.Height()).convertToFormat(QImage::Format_RGB32));
    EXPECT_TRUE(SamePixels(ShownFigure(before, QRegion()), QRegion()))
        << "an outline stayed on the screen after the mode ended";
}

}  // namespace
