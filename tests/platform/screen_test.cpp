// Windows, device contexts and screen grabs against real windows on the private X server.
#include <gtest/gtest.h>

#include "platform/graphics.h"
#include "platform/x11/xcb.h"
#include "tests/support/xtest_helpers.h"

namespace {

uint32_t Rgb(const QImage& image, int x, int y) {
    return image.pixel(x, y) & 0xFFFFFFu;
}

// Every pixel of a against the screen's (x, y, ...) block.
bool SameAsScreen(const QImage& a, const QImage& screen, int x, int y) {
    for (int row = 0; row < a.height(); ++row)
        for (int col = 0; col < a.width(); ++col)
            if (Rgb(a, col, row) != Rgb(screen, x + col, y + row)) return false;
    return true;
}

}  // namespace

TEST(Windows, DesktopIsTheWholeScreen) {
    HWND desktop = GetDesktopWindow();
    EXPECT_EQ(desktop, XRoot());
    EXPECT_EQ(GetWindowRect(desktop), (TRect{0, 0, 1920, 1080}));
    EXPECT_TRUE(IsWindow(desktop));
}

TEST(Windows, ForegroundWindowAndItsFrame) {
    TestWindow window(300, 200, 320, 240, 0x3366CC, "frame-test");
    window.Show();
    ASSERT_EQ(GetForegroundWindow(), window.Id());

    // The window manager's frame belongs to the window: the rectangle holds the client area and
    // is larger by the title bar and borders.
    TRect rect = GetWindowRect(window.Id());
    TPoint client = DcOrigin(GetDC(window.Id()).get());
    EXPECT_GT(rect.Width(), 320 - 1);
    EXPECT_GT(rect.Height(), 240);
    EXPECT_LE(rect.Left, client.X);
    EXPECT_LT(rect.Top, client.Y);
    EXPECT_GE(rect.Right, client.X + 320);
    EXPECT_GE(rect.Bottom, client.Y + 240);
    TPoint frame = DcOrigin(GetWindowDC(window.Id()).get());
    EXPECT_EQ(frame.X, rect.Left);
    EXPECT_EQ(frame.Y, rect.Top);

    HWND id = window.Id();
    window.Destroy();
    EXPECT_FALSE(IsWindow(id));
    EXPECT_EQ(GetWindowRect(id), TRect{});
}

TEST(Windows, AControlsRectangleIsItsOwnAndAGoneWindowHasNone) {
    TestWindow window(100, 100, 200, 200, 0x000000, "control-test");
    window.AddChild(20, 30, 50, 40, 0xFF0000);
    window.Show();
    xcb_window_t child = 0;
    {
        auto tree = XcbGet(xcb_query_tree_reply, xcb_query_tree(XConnection(), window.Id()));
        ASSERT_TRUE(tree && tree->children_len == 1);
        child = xcb_query_tree_children(tree.get())[0];
    }
    TPoint client = DcOrigin(GetDC(window.Id()).get());
    EXPECT_EQ(GetWindowRect(child),
              (TRect{client.X + 20, client.Y + 30, client.X + 70, client.Y + 70}));
    window.Destroy();
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(GetWindowRect(child), TRect{});
}

TEST(Windows, NoForegroundWindowWhenTheWindowManagerNamesNone) {
    // What openbox publishes when nothing has the focus.
    xcb_window_t none = 0;
    xcb_change_property(XConnection(), XCB_PROP_MODE_REPLACE, XRoot(), XAtom("_NET_ACTIVE_WINDOW"),
                        XCB_ATOM_WINDOW, 32, 1, &none);
    SyncX();
    EXPECT_EQ(GetForegroundWindow(), 0u);
    xcb_delete_property(XConnection(), XRoot(), XAtom("_NET_ACTIVE_WINDOW"));
    SyncX();
    EXPECT_EQ(GetForegroundWindow(), 0u);
}

TEST(ScreenGrab, CopiesWhatTheScreenShowsPixelForPixel) {
    // The whole screen is compared at two moments, so nothing may change in between: a backdrop
    // covers the panel, whose clock turns over every minute.
    TestWindow backdrop(0, 0, 1920, 1080, 0x405060, "grab-backdrop", /*overrideRedirect=*/true);
    backdrop.Show();
    TestWindow window(500, 300, 300, 200, 0x102030, "grab-test", /*overrideRedirect=*/true);
    window.AddChild(0, 0, 150, 100, 0xFF0000);
    window.AddChild(150, 100, 150, 100, 0x00FF00);
    window.Show();
    QImage screen = ScreenImage();

    ScopedDC desktop = GetDC(GetDesktopWindow());
    TBitmap whole;
    whole.SetWidth(1920);
    whole.SetHeight(1080);
    BitBlt(whole.Canvas(), 0, 0, 1920, 1080, desktop.get(), 0, 0, SRCCOPY);
    EXPECT_TRUE(SameAsScreen(whole.Image(), screen, 0, 0));
    EXPECT_EQ(Rgb(whole.Image(), 510, 310), 0xFF0000u);
    EXPECT_EQ(Rgb(whole.Image(), 700, 450), 0x00FF00u);
    EXPECT_EQ(Rgb(whole.Image(), 700, 310), 0x102030u);

    // A window's own context reads from its origin.
    ScopedDC own = GetDC(window.Id());
    TBitmap part;
    part.SetWidth(300);
    part.SetHeight(200);
    BitBlt(part.Canvas(), 0, 0, 300, 200, own.get(), 0, 0, SRCCOPY);
    EXPECT_TRUE(SameAsScreen(part.Image(), screen, 500, 300));
}

TEST(ScreenGrab, BeyondTheScreensEdgesIsBlack) {
    TestWindow window(0, 0, 1920, 1080, 0xFFFFFF, "white", /*overrideRedirect=*/true);
    window.Show();
    ScopedDC desktop = GetDC(GetDesktopWindow());
    TBitmap bitmap;
    bitmap.SetWidth(100);
    bitmap.SetHeight(80);
    BitBlt(bitmap.Canvas(), 0, 0, 100, 80, desktop.get(), 1870, -30, SRCCOPY);
    EXPECT_EQ(Rgb(bitmap.Image(), 10, 40), 0xFFFFFFu);  // on screen
    EXPECT_EQ(Rgb(bitmap.Image(), 60, 40), 0u);         // right of the screen
    EXPECT_EQ(Rgb(bitmap.Image(), 10, 10), 0u);         // above it
    // Entirely off the screen.
    BitBlt(bitmap.Canvas(), 0, 0, 100, 80, desktop.get(), 3000, 3000, SRCCOPY);
    EXPECT_EQ(Rgb(bitmap.Image(), 50, 40), 0u);
}

TEST(TBitmap, ResizingKeepsWhatFitsAndFillsBlack) {
    TBitmap bitmap;
    EXPECT_EQ(bitmap.Width(), 0);
    bitmap.SetWidth(4);
    EXPECT_EQ(bitmap.Height(), 0);
    bitmap.SetHeight(3);
    bitmap.Image().fill(0xFFABCDEF);
    bitmap.SetWidth(6);
    EXPECT_EQ(bitmap.Image().pixel(3, 2), 0xFFABCDEFu);
    EXPECT_EQ(bitmap.Image().pixel(5, 2) & 0xFFFFFFu, 0u);
    bitmap.SetHeight(0);
    EXPECT_TRUE(bitmap.Image().isNull());
}
