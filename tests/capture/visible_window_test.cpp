// Window shots, hot-window shots and window recordings of the real program hold what the user
// sees of the window: its client and the frame the manager draws, not the invisible resize
// borders of mutter's frames nor the shadow margins of windows that decorate themselves. Run on
// openbox and on mutter.
#include <gtest/gtest.h>

#include <QRect>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/x11/xcb.h"
#include "tests/support/compositor.h"
#include "tests/support/media_probe.h"
#include "tests/support/program_driver.h"

namespace {

struct Margins {
    int left = 0, right = 0, top = 0, bottom = 0;
};

// The client window's own rectangle in root coordinates, as the X server has it.
QRect ClientRect(xcb_window_t window) {
    auto geometry = XcbGet(xcb_get_geometry_reply, xcb_get_geometry(XConnection(), window));
    auto origin = XcbGet(xcb_translate_coordinates_reply,
                         xcb_translate_coordinates(XConnection(), window, XRoot(), 0, 0));
    if (!geometry || !origin) return QRect();
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

// The frame the window manager says it drew round the client (_NET_FRAME_EXTENTS).
bool FrameExtents(xcb_window_t window, Margins* frame) {
    XProperty32 p = GetProperty32(window, XAtom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL);
    if (!p.present || p.count != 4) return false;
    *frame = Margins{int(p.items[0]), int(p.items[1]), int(p.items[2]), int(p.items[3])};
    return true;
}

// The window the manager framed the client in: the root's child that holds it.
QRect FrameWindowRect(xcb_window_t window) {
    for (;;) {
        auto tree = XcbGet(xcb_query_tree_reply, xcb_query_tree(XConnection(), window));
        if (!tree) return QRect();
        if (tree->parent == XRoot()) break;
        window = tree->parent;
    }
    return ClientRect(window);
}

QRect Grown(const QRect& r, const Margins& m) {
    return r.adjusted(-m.left, -m.top, m.right, m.bottom);
}

bool UnderMutter() {
    const char* wm = std::getenv("TOVRIX_TEST_WM");
    return wm && std::string(wm) == "mutter";
}

// The shot the program has written since it held the shots taken; its names sort by the second
// but not within it, so the new one is the one not seen before.
QImage NewShot(const Program& program, const std::vector<std::string>& taken) {
    for (const std::string& name : program.Files(".bmp"))
        if (std::find(taken.begin(), taken.end(), name) == taken.end())
            return QImage(QString::fromStdString(program.dir.File(name)), "BMP")
                .convertToFormat(QImage::Format_RGB32);
    return QImage();
}

// The pixels of image that have the colour (0xRRGGBB).
int CountOfColour(const QImage& image, uint32_t rgb) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += (image.pixel(x, y) & 0xFFFFFF) == rgb;
    return count;
}

// A window that draws its own decorations, as GTK's do: a shadow margin round its visible part,
// announced in _GTK_FRAME_EXTENTS, and no frame asked of the manager (_MOTIF_WM_HINTS). The visible
// part is the client's own background and the margin is made of child windows, so that a pointer
// over the visible part is over the client itself, as it is over a GTK window.
constexpr Margins kShadow{20, 20, 15, 25};
constexpr uint32_t kVisible = 0x3050A0, kMargin = 0x20E040;
constexpr int kVisibleWidth = 300, kVisibleHeight = 200;

class DecoratesItself {
  public:
    DecoratesItself(int x, int y)
        : window_(x, y, kShadow.left + kVisibleWidth + kShadow.right,
                  kShadow.top + kVisibleHeight + kShadow.bottom, kVisible, "decorates-itself") {
        const int w = kShadow.left + kVisibleWidth + kShadow.right;
        const int h = kShadow.top + kVisibleHeight + kShadow.bottom;
        window_.AddChild(0, 0, w, kShadow.top, kMargin);
        window_.AddChild(0, h - kShadow.bottom, w, kShadow.bottom, kMargin);
        window_.AddChild(0, kShadow.top, kShadow.left, kVisibleHeight, kMargin);
        window_.AddChild(w - kShadow.right, kShadow.top, kShadow.right, kVisibleHeight, kMargin);
        xcb_connection_t* c = XConnection();
        const uint32_t extents[] = {uint32_t(kShadow.left), uint32_t(kShadow.right),
                                    uint32_t(kShadow.top), uint32_t(kShadow.bottom)};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_.Id(), XAtom("_GTK_FRAME_EXTENTS"),
                            XCB_ATOM_CARDINAL, 32, 4, extents);
        // flags: decorations given; decorations: none.
        const uint32_t motif[] = {2, 0, 0, 0, 0};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_.Id(), XAtom("_MOTIF_WM_HINTS"),
                            XAtom("_MOTIF_WM_HINTS"), 32, 5, motif);
        window_.Show();
        AwaitSteadyScreen();
    }
    xcb_window_t Id() const { return window_.Id(); }
    // Where the user sees it: the client less its shadow, and whatever frame the manager drew
    // (none is asked for).
    QRect Visible() const {
        Margins frame;
        FrameExtents(Id(), &frame);
        return Grown(
            ClientRect(Id()).adjusted(kShadow.left, kShadow.top, -kShadow.right, -kShadow.bottom),
            frame);
    }

  private:
    TestWindow window_;
};

}  // namespace

TEST(VisibleWindow, AWindowShotAndRecordingHoldTheClientAndTheFrameItsManagerDraws) {
    Program program;
    ASSERT_FALSE(program.ShownMainWindow().isEmpty()) << "the main window never mapped";
    TestWindow window(400, 300, 484, 353, 0xC08040, "framed");
    window.Show();
    // Mutter shows a window that maps by zooming and fading it in.
    AwaitSteadyScreen();
    Margins frame;
    ASSERT_TRUE(WaitUntil([&] { return FrameExtents(window.Id(), &frame); }))
        << "the window manager never reported the frame it drew";
    const QRect visible = Grown(ClientRect(window.Id()), frame);
    ASSERT_GT(frame.top, 0) << "the manager drew no title bar";
    // Mutter's frame window is larger than what it shows: the case this is about.
    if (UnderMutter()) {
        ASSERT_NE(FrameWindowRect(window.Id()), visible);
    }

    PressKeys({kXkControlL, kXkF12});
    ASSERT_TRUE(WaitUntil([&] { return program.Files(".bmp.jpg").size() == 1; }, 10000))
        << "Ctrl+F12 wrote no window shot";
    const QImage shot = NewShot(program, {});
    ASSERT_EQ(shot.size(), visible.size());
    EXPECT_EQ(shot.pixel(shot.width() / 2, shot.height() / 2) & 0xFFFFFF, 0xC08040u);
    // The screen is compared once the notice and any repainting the shot's moment caught are
    // over.
    EXPECT_TRUE(WaitUntil([&] { return ScreenImage().copy(visible) == shot; }))
        << "the shot is not the screen inside the window's visible rectangle";

    // A recording of the same window: the same rectangle, frame after frame.
    PressKeys({kXkControlL, kXkF8});
    const int frameBytes = ((visible.width() * 3 + 3) & ~3) * visible.height();
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto avis = program.Files(".avi");
            return !avis.empty() &&
                   std::filesystem::file_size(program.dir.File(avis[0])) > 2u * frameBytes;
        },
        10000))
        << "Ctrl+F8 recorded no frames";
    PressKeys({kXkControlL, kXkF7});
    const std::string avi = program.FinishedRecording();
    ASSERT_FALSE(avi.empty()) << "Ctrl+F7 never finished the recording";
    const auto fields = ProbeFields(avi, "stream=width,height");
    EXPECT_EQ(fields.count("width") ? fields.at("width") : "", std::to_string(visible.width()));
    EXPECT_EQ(fields.count("height") ? fields.at("height") : "", std::to_string(visible.height()));
    const auto first = DecodeFrames(avi, "bgra", "", "-frames:v 1");
    ASSERT_TRUE(first && first->size() == size_t(visible.width()) * visible.height() * 4);
    EXPECT_EQ(QImage(first->data(), visible.width(), visible.height(), QImage::Format_RGB32), shot);
}

TEST(VisibleWindow, AWindowThatDrawsItsOwnShadowIsShotWithoutIt) {
    Program program;
    ASSERT_FALSE(program.ShownMainWindow().isEmpty()) << "the main window never mapped";
    DecoratesItself window(500, 300);
    const QRect visible = window.Visible();
    ASSERT_EQ(visible.size(), QSize(kVisibleWidth, kVisibleHeight))
        << "the window manager framed a window that asked for no frame";

    // The window in front, by Ctrl+F12.
    PressKeys({kXkControlL, kXkF12});
    ASSERT_TRUE(WaitUntil([&] { return program.Files(".bmp.jpg").size() == 1; }, 10000))
        << "Ctrl+F12 wrote no window shot";
    QImage shot = NewShot(program, {});
    ASSERT_EQ(shot.size(), visible.size());
    EXPECT_EQ(CountOfColour(shot, kVisible), shot.width() * shot.height())
        << "the shot holds more than the window's visible part";

    // The hot window, pointed at and clicked. The mode is on once its outline shows on the
    // screen; a move that came before the program had the key is made again.
    const std::vector<std::string> taken = program.Files(".bmp");
    const QImage before = ScreenImage();
    PressKeys({kXkControlL, kXkF9});
    const QPoint inside = visible.center();
    const QRect edges = visible.adjusted(-2, -2, 2, 2);
    bool outlined = false;
    for (int attempt = 0; attempt < 10 && !outlined; ++attempt) {
        FakeMove(inside.x() + attempt % 2 * 5, inside.y());
        outlined = WaitUntil([&] { return ScreenImage().copy(edges) != before.copy(edges); }, 500);
    }
    ASSERT_TRUE(outlined) << "Ctrl+F9 and a move over the window never outlined it";
    FakeClick();
    ASSERT_TRUE(WaitUntil([&] { return program.Files(".bmp.jpg").size() == 2; }, 10000))
        << "the click wrote no hot-window shot";
    shot = NewShot(program, taken);
    ASSERT_EQ(shot.size(), visible.size());
    EXPECT_EQ(CountOfColour(shot, kMargin), 0) << "the shot holds some of the shadow margin";
    // The outline went before the window was read: the window is as it shows, to its edges.
    EXPECT_EQ(CountOfColour(shot, kVisible), shot.width() * shot.height());
}
