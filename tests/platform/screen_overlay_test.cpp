// Drawing on the screen with and without a compositing manager: the figures the overlay shows are
// the XOR pen's pixels in colours that stand out from the screen, they show above every window and
// take no input, and the screen grab waits for them.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/x11/contrast_tone.h"
#include "platform/screen_draw.h"
#include "platform/x11/screen_figure.h"
#include "platform/x11/screen_pixels.h"
#include "platform/x11/xcb.h"
#include "tests/support/compositor.h"
#include "tests/support/xtest_input.h"

namespace {

struct Figure {
    const char* what;
    std::vector<TPoint> points;
    int width;
};

// The band as the area selection draws it, from its first corner; the outline as the hot window
// draws it, in a window's own coordinates (here placed at (50, 50)).
std::vector<TPoint> Band(int x0, int y0, int x1, int y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}
std::vector<TPoint> Frame(int w, int h) {
    return {{50, 50}, {50, 50 + h}, {50 + w, 50 + h}, {50 + w, 50}, {50, 50}};
}

const Figure kFigures[] = {
    {"band drawn down and right", Band(60, 70, 160, 120), 1},
    {"band drawn up and left", Band(160, 120, 60, 70), 1},
    {"band drawn up and right", Band(60, 120, 160, 70), 1},
    {"band of one column", Band(80, 70, 80, 120), 1},
    {"band of one row", Band(60, 90, 160, 90), 1},
    {"band of two pixels square", Band(70, 70, 71, 71), 1},
    {"outline of a large window", Frame(120, 90), 2},
    {"outline of a 1 x 1 window", Frame(1, 1), 2},
    {"outline of a 2 x 3 window", Frame(2, 3), 2},
    {"outline of a window with no width", Frame(0, 40), 2},
    {"outline with an odd pen", Frame(60, 40), 3},
    {"outline with a 4-pixel pen", Frame(60, 40), 4},
};

std::optional<QRegion> FigureOf(const std::vector<TPoint>& points, int width) {
    std::vector<xcb_point_t> path;
    for (const TPoint& p : points)
        path.push_back({static_cast<int16_t>(p.X), static_cast<int16_t>(p.Y)});
    return ClosedRectilinearFigure(path.data(), static_cast<int>(path.size()), width);
}

void Draw(const std::vector<TPoint>& points, uint32_t rgb, int width) {
    ScopedDC desktop = GetDC(GetDesktopWindow());
    DrawXorPolyline(desktop.get(), points.data(), static_cast<int>(points.size()), rgb, width);
}

uint32_t Rgb(const QImage& image, int x, int y) {
    return image.pixel(x, y) & 0xFFFFFFu;
}

// The overlay's windows that exist on the server now, mapped or not.
int OverlayWindows() {
    const QString found = RunProgram("xdotool", {"search", "--classname", "tovrix-overlay"}).output;
    return found.split('\n', Qt::SkipEmptyParts).size();
}

}  // namespace

// Under a compositor a figure's pixel is the pen's colour where that stands out from the pixel
// beneath, else black or white against the pixel's lightness: never the colour beneath.
TEST(ContrastTone, EveryToneDiffersPlainlyFromThePixelBeneath) {
    struct {
        uint32_t pen, under, tone;
    } cases[] = {
        {0xFFFFFF, 0xFFFFFF, 0x000000}, {0xFFFFFF, 0x000000, 0xFFFFFF},
        {0xFFFFFF, 0xC0C0C0, 0x000000}, {0xFFFFFF, 0x808080, 0xFFFFFF},
        {0xFFFFFF, 0xFFFF00, 0x000000}, {0xFF0000, 0x000000, 0xFF0000},
        {0xFF0000, 0xFFFFFF, 0xFF0000}, {0xFF0000, 0xFF0000, 0xFFFFFF},
        {0xFF0000, 0xFF4040, 0xFFFFFF}, {0xFF0000, 0x20A040, 0xFF0000},
        {0xFF0000, 0xFFA0A0, 0xFF0000}, {0x0000FF, 0x000020, 0xFFFFFF},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ContrastTone(c.pen, c.under), c.tone) << std::hex << c.pen << " over " << c.under;
        EXPECT_NE(ContrastTone(c.pen, c.under), c.under);
    }
}

// The screen's pixels in the layouts Xvfb gives at depths 16, 24 and 30, toned into an ARGB
// window's pixels: opaque, black over white, white over blue.
TEST(ContrastTone, TonesEveryTrueColourLayoutIntoOpaqueArgb) {
    auto format = [](uint32_t r, uint32_t g, uint32_t b, uint8_t depth, uint8_t bits) {
        ScreenFormat f;
        f.visualClass = XCB_VISUAL_CLASS_TRUE_COLOR;
        f.depth = depth;
        f.bitsPerPixel = bits;
        f.redMask = r, f.greenMask = g, f.blueMask = b;
        return f;
    };
    const struct {
        const char* what;
        ScreenFormat format;
        uint32_t white, blue;
    } screens[] = {{"depth 16", format(0xF800, 0x7E0, 0x1F, 16, 16), 0xFFFF, 0x1F},
                   {"depth 24", format(0xFF0000, 0xFF00, 0xFF, 24, 32), 0xFFFFFF, 0xFF},
                   {"depth 30", format(0x3FF00000, 0xFFC00, 0x3FF, 30, 32), 0x3FFFFFFF, 0x3FF}};
    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.what);
        const PixelLayout layout(screen.format);
        ASSERT_TRUE(layout.Supported());
        EXPECT_EQ(RgbOfPixel(layout, screen.white), 0xFFFFFFu);
        EXPECT_EQ(RgbOfPixel(layout, screen.blue), 0x0000FFu);
        // Two pixels, white then blue, in one row padded as the server sends it.
        std::vector<uint8_t> row(layout.RowBytes(2));
        const int bytes = layout.BitsPerPixel() / 8;
        std::memcpy(row.data(), &screen.white, bytes);
        std::memcpy(row.data() + bytes, &screen.blue, bytes);
        uint32_t tones[2] = {};
        ToneRows(layout, 0xFFFFFF, row.data(), tones, 2, 1);
        EXPECT_EQ(tones[0], 0xFF000000u);
        EXPECT_EQ(tones[1], 0xFFFFFFFFu);
    }
}

TEST(ScreenFigure, IsWhatTheServerInvertsWithAnXorPen) {
    ASSERT_FALSE(CompositorRuns());
    TestWindow black(0, 0, 300, 300, 0x000000, "black", /*overrideRedirect=*/true);
    black.Show();
    const QRect area(0, 0, 300, 300);
    const QImage before = ScreenImage();
    for (const Figure& f : kFigures) {
        SCOPED_TRACE(f.what);
        Draw(f.points, 0xFFFFFF, f.width);
        const QRegion drawn = ChangedPixels(before, ScreenImage(), area);
        Draw(f.points, 0xFFFFFF, f.width);
        std::optional<QRegion> figure = FigureOf(f.points, f.width);
        ASSERT_TRUE(figure);
        EXPECT_TRUE(SamePixels(*figure, drawn))
            << "worked out " << figure->rectCount() << " rectangles, "
            << drawn.boundingRect().width() << " x " << drawn.boundingRect().height() << " drawn";
        ASSERT_TRUE(SamePixels(ChangedPixels(before, ScreenImage(), area), QRegion()));
    }
    // Only closed paths of horizontal and vertical lines have a figure.
    EXPECT_FALSE(FigureOf({{10, 10}, {50, 10}, {50, 40}}, 1));
    EXPECT_FALSE(FigureOf({{10, 10}, {50, 40}, {10, 40}, {10, 10}}, 1));
}

class ScreenOverlayTest : public testing::Test {
  protected:
    void SetUp() override { BeginScreenDrawing(); }
    void TearDown() override { EndScreenDrawing(); }

    Compositor compositor;
};

// The windows are undecorated, so that no title bar changes with the focus meanwhile.
TEST_F(ScreenOverlayTest, FiguresShowAboveWindowsAsTheXorPenWouldAndTheGrabWaitsForThem) {
    TestWindow plain(100, 100, 500, 400, 0x3366CC, "plain", /*overrideRedirect=*/true);
    plain.Show();
    PainterWindow painter(QRect(700, 150, 400, 300), 0x20A040, 20, /*frameless=*/true);
    const QImage before = GrabbedScreen();
    const QRect area(0, 0, 1920, 1000);

    struct Case {
        const char* what;
        std::vector<TPoint> points;
        uint32_t rgb;
        int width;
    } cases[] = {
        {"white band across both windows", Band(300, 200, 900, 450), 0xFFFFFF, 1},
        {"red outline", Band(150, 130, 1050, 420), 0xFF0000, 2},
        {"one column", Band(800, 200, 800, 400), 0xFFFFFF, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Draw(c.points, c.rgb, c.width);
        // Read through the program's grab at once: it waits until the compositor has shown it.
        QImage during = GrabbedScreen();
        const QRegion figure = *FigureOf(c.points, c.width);
        EXPECT_TRUE(SamePixels(ChangedPixels(before, during, area), figure));
        EXPECT_TRUE(InPenTones(during, before, figure, c.rgb));
        Draw(c.points, c.rgb, c.width);
        EXPECT_TRUE(SamePixels(ChangedPixels(before, GrabbedScreen(), area), QRegion()));
    }

    // Two figures of one colour share pixels as XOR marks do: those drawn twice are not shown.
    const auto first = Band(300, 200, 600, 400), second = Band(300, 300, 600, 500);
    Draw(first, 0xFFFFFF, 1);
    Draw(second, 0xFFFFFF, 1);
    EXPECT_TRUE(SamePixels(ChangedPixels(before, GrabbedScreen(), area),
                           FigureOf(first, 1)->xored(*FigureOf(second, 1))));
    Draw(first, 0xFFFFFF, 1);
    EXPECT_TRUE(SamePixels(ChangedPixels(before, GrabbedScreen(), area), *FigureOf(second, 1)));
    Draw(second, 0xFFFFFF, 1);
    EXPECT_TRUE(SamePixels(ChangedPixels(before, GrabbedScreen(), area), QRegion()));
    // And the independent read agrees once the compositor has painted.
    EXPECT_TRUE(
        SamePixels(ChangedPixels(before, AwaitScreen(before, QRegion(), area), area), QRegion()))
        << "the compositor never showed the screen without the figures";
}

TEST_F(ScreenOverlayTest, ThePointerAndItsClicksGoThroughToTheWindowBeneath) {
    PainterWindow painter(QRect(400, 300, 400, 300), 0x20A040, 0);
    const TRect r = GetWindowRect(painter.Id());
    const auto band = Band(r.Left + 100, r.Top + 100, r.Left + 300, r.Top + 250);
    Draw(band, 0xFFFFFF, 1);
    ASSERT_EQ(Rgb(GrabbedScreen(), r.Left + 200, r.Top + 100), 0xFFFFFFu);
    const auto outline = Band(r.Left + 50, r.Top + 50, r.Left + 350, r.Top + 270);
    Draw(outline, 0xFF0000, 2);
    ASSERT_EQ(Rgb(GrabbedScreen(), r.Left + 50, r.Top + 150), 0xFF0000u);

    const struct {
        const char* what;
        int x, y;
    } points[] = {{"on the band", r.Left + 200, r.Top + 100},
                  {"on the outline", r.Left + 50, r.Top + 150},
                  {"on the outline's outer row", r.Left + 200, r.Top + 49}};
    for (const auto& p : points) {
        SCOPED_TRACE(p.what);
        EXPECT_EQ(WindowFromPoint(p.x, p.y), painter.Id());
        const int presses = painter.Presses();
        FakeMove(p.x, p.y);
        FakeButton(true);
        FakeButton(false);
        // The press reaches the painter's program, another process, when that program gets to it.
        WaitUntil([&] { return painter.Presses() > presses; });
        EXPECT_EQ(painter.Presses(), presses + 1);
    }
}

TEST_F(ScreenOverlayTest, EndTakesEverythingAwayAndItsErasingDrawBringsNothingBack) {
    TestWindow plain(100, 100, 500, 400, 0x3366CC, "plain", /*overrideRedirect=*/true);
    plain.Show();
    const QImage before = GrabbedScreen();
    const QRect area(0, 0, 1920, 1000);
    const auto band = Band(200, 200, 400, 300), outline = Band(150, 150, 450, 350);
    Draw(band, 0xFFFFFF, 1);
    Draw(outline, 0xFF0000, 2);
    ASSERT_FALSE(ChangedPixels(before, GrabbedScreen(), area).isEmpty());
    EXPECT_EQ(OverlayWindows(), 2);

    EndScreenDrawing();
    EXPECT_TRUE(SamePixels(ChangedPixels(before, GrabbedScreen(), area), QRegion()));
    EXPECT_EQ(OverlayWindows(), 0);
    // The capture code's last erase may come after the mode ended: it shows nothing.
    Draw(band, 0xFFFFFF, 1);
    EXPECT_TRUE(SamePixels(ChangedPixels(before, GrabbedScreen(), area), QRegion()));

    // A new start draws afresh, and a start while something shows takes it away too.
    BeginScreenDrawing();
    Draw(band, 0xFFFFFF, 1);
    EXPECT_TRUE(SamePixels(ChangedPixels(before, GrabbedScreen(), area), *FigureOf(band, 1)));
    BeginScreenDrawing();
    EXPECT_TRUE(SamePixels(ChangedPixels(before, GrabbedScreen(), area), QRegion()));
    EXPECT_EQ(OverlayWindows(), 0);
}
