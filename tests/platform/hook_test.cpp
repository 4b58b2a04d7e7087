// The mouse hook, XOR drawing on the screen and the window under a point, against real windows
// on the private X server with input driven through XTest.
#include <gtest/gtest.h>
#include <xcb/xtest.h>

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/mouse_hook.h"
#include "platform/screen_draw.h"
#include "platform/x11/xcb.h"
#include "tests/support/other_client.h"
#include "tests/support/xtest_helpers.h"
#include "tests/support/xtest_input.h"

namespace {

struct HookCall {
    uintptr_t message;
    int x, y;
    bool operator==(const HookCall&) const = default;
};

std::vector<HookCall> calls;
HHOOK selfRemovingHook = nullptr;

void RecordCall(uintptr_t message, const MouseEvent& event) {
    calls.push_back({message, event.x, event.y});
}

// Removes its own hook from inside the call, as a selection that ends on the button's release.
void UnhookOnRelease(uintptr_t message, const MouseEvent& event) {
    RecordCall(message, event);
    if (message == WM_LBUTTONUP) {
        EXPECT_TRUE(RemoveMouseHook(selfRemovingHook));
        selfRemovingHook = nullptr;
    }
}

void FakeMotion(int x, int y) {
    xcb_test_fake_input(XConnection(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, XRoot(), x, y, 0);
    xcb_flush(XConnection());
}

void FakeButton(uint8_t button, bool press) {
    xcb_test_fake_input(XConnection(), press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button,
                        XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    xcb_flush(XConnection());
}

bool Called(const HookCall& call) {
    return WaitUntil([&] { return std::find(calls.begin(), calls.end(), call) != calls.end(); });
}

class MouseHookTest : public testing::Test {
  protected:
    void SetUp() override {
        FakeMotion(10, 10);
        // Raw events a hook of the test before asked for are all handled before this test's
        // hook comes, which would take them for its own.
        AwaitEventsSoFar();
        calls.clear();
    }
    void TearDown() override {
        if (hook) RemoveMouseHook(hook);
    }
    HHOOK hook = nullptr;
};

uint32_t Rgb(const QImage& image, int x, int y) {
    return image.pixel(x, y) & 0xFFFFFFu;
}

// The pixels in area where two images of the screen differ, with the XOR of their colours. Only
// the test's own area counts: the panel's clock may change elsewhere at any time.
struct Change {
    int x, y;
    uint32_t flipped;
};
std::vector<Change> Changes(const QImage& before, const QImage& after, const TRect& area) {
    std::vector<Change> changes;
    for (int y = area.Top; y < area.Bottom; ++y)
        for (int x = area.Left; x < area.Right; ++x)
            if (uint32_t flipped = Rgb(before, x, y) ^ Rgb(after, x, y))
                changes.push_back({x, y, flipped});
    return changes;
}

}  // namespace

TEST_F(MouseHookTest, ReportsMotionAndButtonsWithThePointerPosition) {
    hook = InstallMouseHook(RecordCall);
    ASSERT_NE(hook, nullptr);

    FakeMotion(400, 300);
    EXPECT_TRUE(Called({WM_MOUSEMOVE, 400, 300}));
    struct {
        uint8_t button;
        uintptr_t down, up;
    } buttons[] = {{1, WM_LBUTTONDOWN, WM_LBUTTONUP},
                   {2, WM_MBUTTONDOWN, WM_MBUTTONUP},
                   {3, WM_RBUTTONDOWN, WM_RBUTTONUP}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(int(b.button));
        FakeButton(b.button, true);
        EXPECT_TRUE(Called({b.down, 400, 300}));
        FakeButton(b.button, false);
        EXPECT_TRUE(Called({b.up, 400, 300}));
    }
    // A drag. The position is read when the event is handled, so each step is awaited before the
    // next one moves the pointer on.
    calls.clear();
    FakeButton(1, true);
    ASSERT_TRUE(Called({WM_LBUTTONDOWN, 400, 300}));
    FakeMotion(450, 320);
    ASSERT_TRUE(Called({WM_MOUSEMOVE, 450, 320}));
    FakeMotion(500, 340);
    FakeButton(1, false);
    ASSERT_TRUE(Called({WM_LBUTTONUP, 500, 340}));
    EXPECT_EQ(calls.back(), (HookCall{WM_LBUTTONUP, 500, 340}));

    // The wheel is not a button the program knows.
    calls.clear();
    FakeButton(4, true);
    FakeButton(4, false);
    FakeMotion(410, 300);
    ASSERT_TRUE(Called({WM_MOUSEMOVE, 410, 300}));
    for (const HookCall& call : calls) EXPECT_EQ(call.message, WM_MOUSEMOVE);
}

TEST_F(MouseHookTest, TheClickStillReachesTheWindowUnderThePointer) {
    TestWindow window(600, 400, 200, 150, 0x336699, "click-target", /*overrideRedirect=*/true);
    window.Show();
    OtherClient other;
    uint32_t mask = XCB_EVENT_MASK_BUTTON_PRESS;
    xcb_change_window_attributes(other.Connection(), window.Id(), XCB_CW_EVENT_MASK, &mask);
    other.Sync();

    hook = InstallMouseHook(RecordCall);
    ASSERT_NE(hook, nullptr);
    FakeMotion(700, 470);
    FakeButton(1, true);
    FakeButton(1, false);
    EXPECT_TRUE(Called({WM_LBUTTONDOWN, 700, 470}));
    EXPECT_TRUE(other.ReceivesPress(window.Id()));
}

TEST_F(MouseHookTest, NoCallsAfterUnhookEvenFromInsideTheHook) {
    hook = InstallMouseHook(RecordCall);
    ASSERT_NE(hook, nullptr);
    selfRemovingHook = InstallMouseHook(UnhookOnRelease);
    ASSERT_NE(selfRemovingHook, nullptr);
    FakeMotion(300, 300);
    FakeButton(1, true);
    FakeButton(1, false);
    // Both hooks see the release; the second one removes itself while it is being called.
    ASSERT_TRUE(WaitUntil([] {
        return std::count(calls.begin(), calls.end(), HookCall{WM_LBUTTONUP, 300, 300}) == 2;
    }));
    EXPECT_EQ(selfRemovingHook, nullptr);

    // The remaining hook still runs.
    calls.clear();
    FakeMotion(320, 300);
    ASSERT_TRUE(Called({WM_MOUSEMOVE, 320, 300}));
    EXPECT_EQ(calls.size(), 1u);

    EXPECT_TRUE(RemoveMouseHook(hook));
    hook = nullptr;
    calls.clear();
    FakeMotion(330, 300);
    FakeButton(1, true);
    FakeButton(1, false);
    // A hook still called would have been called for these events by the time they have all
    // been through Qt: the button at once, the move before it.
    AwaitEventsSoFar();
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(RemoveMouseHook(nullptr));
}

// A mouse that reports every millisecond, and a program that takes longer than that over each
// move: it gets the latest position, not a backlog, and a press never waits behind stale moves.
TEST_F(MouseHookTest, MovesAreMergedAndThoseBeforeAPressComeFirst) {
    static bool slow = false;
    hook = InstallMouseHook([](uintptr_t message, const MouseEvent& event) {
        if (slow && message == WM_MOUSEMOVE) usleep(5000);
        RecordCall(message, event);
    });
    ASSERT_NE(hook, nullptr);
    slow = true;
    constexpr int kMoves = 100;
    for (int i = 1; i <= kMoves; ++i) {
        FakeMotion(100 + i, 200 + i);
        usleep(1000);
    }
    FakeButton(1, true);
    FakeButton(1, false);
    ASSERT_TRUE(Called({WM_LBUTTONUP, 100 + kMoves, 200 + kMoves}));
    slow = false;
    const auto down =
        std::find(calls.begin(), calls.end(), HookCall{WM_LBUTTONDOWN, 100 + kMoves, 200 + kMoves});
    ASSERT_NE(down, calls.end());
    ASSERT_NE(down, calls.begin());
    EXPECT_EQ(*(down - 1), (HookCall{WM_MOUSEMOVE, 100 + kMoves, 200 + kMoves}));
    const auto moves = std::count_if(calls.begin(), calls.end(),
                                     [](const HookCall& c) { return c.message == WM_MOUSEMOVE; });
    // Each handled move takes five of the mouse's reports' time, so at most about a fifth.
    EXPECT_LE(moves, kMoves / 3);
    EXPECT_EQ(calls.back().message, WM_LBUTTONUP);
}

TEST_F(MouseHookTest, AHookThatWantsNoMovesStillGetsTheButtons) {
    hook = InstallMouseHook(RecordCall);
    ASSERT_NE(hook, nullptr);
    SetMouseHookWantsMoves(hook, false);
    // The left button: the window manager opens its menus for the others on the bare desktop.
    FakeMotion(250, 250);
    FakeButton(1, true);
    FakeButton(1, false);
    ASSERT_TRUE(Called({WM_LBUTTONUP, 250, 250}));
    AwaitEventsSoFar();
    EXPECT_EQ(calls, (std::vector<HookCall>{{WM_LBUTTONDOWN, 250, 250}, {WM_LBUTTONUP, 250, 250}}));

    calls.clear();
    SetMouseHookWantsMoves(hook, true);
    FakeMotion(260, 250);
    EXPECT_TRUE(Called({WM_MOUSEMOVE, 260, 250}));
}

TEST(MouseHook, ANullProcedureInstallsNothing) {
    EXPECT_EQ(InstallMouseHook(nullptr), nullptr);
}

TEST(XorPolyline, WhiteOutlineInvertsEachPixelOnceAndTheSecondDrawRestores) {
    TestWindow window(50, 50, 400, 300, 0x3366CC, "xor-under", /*overrideRedirect=*/true);
    window.AddChild(150, 100, 100, 100, 0xF0F0F0);
    window.Show();
    QImage before = ScreenImage();
    const TRect area{50, 50, 450, 350};
    ScopedDC desktop = GetDC(GetDesktopWindow());
    const TPoint outline[] = {{100, 100}, {300, 100}, {300, 200}, {100, 200}, {100, 100}};

    DrawXorPolyline(desktop.get(), outline, 5, 0xFFFFFF, 1);
    std::vector<Change> changes = Changes(before, ScreenImage(), area);
    // The rectangle's border, child window included, and nothing else.
    EXPECT_EQ(changes.size(), 2u * 201 + 2u * 99);
    for (const Change& change : changes) {
        bool onBorder = change.x == 100 || change.x == 300 || change.y == 100 || change.y == 200;
        bool inside = change.x >= 100 && change.x <= 300 && change.y >= 100 && change.y <= 200;
        ASSERT_TRUE(onBorder && inside) << change.x << "," << change.y;
        ASSERT_EQ(change.flipped, 0xFFFFFFu);
    }
    DrawXorPolyline(desktop.get(), outline, 5, 0xFFFFFF, 1);
    EXPECT_TRUE(Changes(before, ScreenImage(), area).empty());

    // An open polyline leaves out its last point, as LineTo does.
    const TPoint segment[] = {{100, 250}, {200, 250}};
    DrawXorPolyline(desktop.get(), segment, 2, 0xFFFFFF, 1);
    QImage after = ScreenImage();
    EXPECT_EQ(Rgb(after, 199, 250), Rgb(before, 199, 250) ^ 0xFFFFFF);
    EXPECT_EQ(Rgb(after, 200, 250), Rgb(before, 200, 250));
    DrawXorPolyline(desktop.get(), segment, 2, 0xFFFFFF, 1);
}

TEST(XorPolyline, WideRedPenOnAWindowsFrameFlipsRedOnlyAndRestores) {
    TestWindow window(700, 300, 300, 200, 0x808080, "xor-frame");
    window.Show();
    QImage before = ScreenImage();
    ScopedDC dc = GetWindowDC(window.Id());
    TPoint frame = DcOrigin(dc.get());
    const TRect area{frame.X - 20, frame.Y - 20, frame.X + 200, frame.Y + 200};
    const TPoint outline[] = {{10, 5}, {150, 5}, {150, 120}, {10, 120}, {10, 5}};

    DrawXorPolyline(dc.get(), outline, 5, 0xFF0000, 2);
    std::vector<Change> changes = Changes(before, ScreenImage(), area);
    ASSERT_FALSE(changes.empty());
    bool topEdgeOverTitleBar = false;
    for (const Change& change : changes) {
        int x = change.x - frame.X, y = change.y - frame.Y;
        ASSERT_EQ(change.flipped, 0xFF0000u);
        ASSERT_TRUE(x >= 9 && x <= 151 && y >= 4 && y <= 121) << x << "," << y;
        bool nearBorder = x <= 11 || x >= 149 || y <= 6 || y >= 119;
        ASSERT_TRUE(nearBorder) << x << "," << y;
        if (x == 80 && (y == 5 || y == 4)) topEdgeOverTitleBar = true;
    }
    EXPECT_TRUE(topEdgeOverTitleBar);
    DrawXorPolyline(dc.get(), outline, 5, 0xFF0000, 2);
    EXPECT_TRUE(Changes(before, ScreenImage(), area).empty());
}

TEST(WindowFromPoint, FindsTheDeepestWindowAndTheClientForItsFrame) {
    TestWindow managed(300, 200, 320, 240, 0x3366CC, "point-test");
    managed.AddChild(20, 30, 50, 40, 0xFF0000);
    managed.Show();
    TestWindow overlay(1200, 600, 100, 100, 0x00FF00, "overlay", /*overrideRedirect=*/true);
    overlay.AddChild(50, 50, 20, 20, 0x0000FF);
    overlay.Show();
    xcb_window_t child = 0, overlayChild = 0;
    for (auto [parent, out] : {std::pair{managed.Id(), &child}, {overlay.Id(), &overlayChild}}) {
        auto tree = XcbGet(xcb_query_tree_reply, xcb_query_tree(XConnection(), parent));
        ASSERT_TRUE(tree && tree->children_len == 1);
        *out = xcb_query_tree_children(tree.get())[0];
    }
    TPoint client = DcOrigin(GetDC(managed.Id()).get());
    TRect frame = GetWindowRect(managed.Id());
    ASSERT_LT(frame.Top, client.Y);

    struct {
        const char* where;
        int x, y;
        HWND expected;
    } cases[] = {
        {"client area", client.X + 200, client.Y + 150, managed.Id()},
        {"child window", client.X + 30, client.Y + 40, child},
        {"title bar", client.X + 100, (frame.Top + client.Y) / 2, managed.Id()},
        {"override-redirect window", 1210, 610, overlay.Id()},
        {"its child", 1255, 655, overlayChild},
        {"bare root", 1800, 100, XRoot()},
        {"top-left corner", 0, 0, XRoot()},
        {"left of the screen", -1, 100, 0},
        {"below the screen", 100, 1080, 0},
        {"right of the screen", 1920, 100, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(WindowFromPoint(c.x, c.y), c.expected) << c.where;
}
