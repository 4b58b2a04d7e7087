// The real program under a compositing manager, ended in the middle of an area selection.
#include <gtest/gtest.h>

#include "platform/x11/screen_figure.h"
#include "platform/windows.h"
#include "tests/support/program_driver.h"
#include "tests/support/compositor.h"
#include "tests/support/xtest_input.h"

TEST(CompositorProgram, AProgramKilledMidSelectionLeavesNothingOnTheScreen) {
    Compositor compositor;
    // A screen that nothing else changes where the band goes.
    TestWindow backdrop(0, 0, 700, 500, 0x204060, "backdrop", /*overrideRedirect=*/true);
    backdrop.AddChild(100, 100, 300, 200, 0xFF0000);
    backdrop.Show();
    Program program;
    ASSERT_FALSE(program.ShownMainWindow().isEmpty()) << "the main window never mapped";
    // The main window's picture through the compositor, as it stays.
    AwaitSteadyScreen();
    const QRect area(0, 0, 700, 500);
    const QImage before = ScreenImage();

    PressKeys({kXkControlL, kXkF10});
    FakeMove(150, 120);
    FakeClick();
    FakeMove(550, 420);
    const xcb_point_t path[] = {{150, 120}, {550, 120}, {550, 420}, {150, 420}, {150, 120}};
    const QRegion band = *ClosedRectilinearFigure(path, 5, 1);
    // The band is shown by the program, through the compositor.
    ASSERT_TRUE(WaitUntil(
        [&] { return ChangedPixels(before, ScreenImage(), area).xored(band).isEmpty(); }, 3000));

    program.process.kill();
    ASSERT_TRUE(program.process.waitForFinished(5000));
    // The compositor repaints what the program's windows covered.
    AwaitSteadyScreen();
    EXPECT_TRUE(SamePixels(ChangedPixels(before, ScreenImage(), area), QRegion()));
}
