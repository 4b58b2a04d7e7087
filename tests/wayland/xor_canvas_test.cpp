// The pen rules the area and window modes rely on, checked pixel by pixel on the canvas the
// frozen picture shows: which pixels a figure inverts, that drawing it again restores them, and
// how screen coordinates fall on a picture that is offset or scaled.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "platform/wayland/xor_canvas.h"

namespace {

// Every pixel different, so that a figure landing one pixel off shows.
QImage Pattern(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x * 7 & 0xFF, y * 11 & 0xFF, (x + y) * 3 & 0xFF));
    return image;
}

// The pixels of the picture that differ from what it was, as a region of picture pixels, each
// checked to differ by exactly mask.
QRegion Changed(const XorCanvas& canvas, uint32_t mask) {
    QRegion changed;
    for (int y = 0; y < canvas.Shown().height(); ++y)
        for (int x = 0; x < canvas.Shown().width(); ++x) {
            const uint32_t before = canvas.Picture().pixel(x, y), now = canvas.Shown().pixel(x, y);
            if (before == now) continue;
            EXPECT_EQ(before ^ now, mask) << "at " << x << "," << y;
            changed += QRect(x, y, 1, 1);
        }
    return changed;
}

// QRegion's == compares how the rectangles are banded, not the pixels.
bool SamePixels(const QRegion& a, const QRegion& b) {
    return a.xored(b).isEmpty();
}

// A rectangle's outline as the modes draw it: five points, the last the first.
std::vector<TPoint> Outline(int left, int top, int right, int bottom) {
    return {{left, top}, {right, top}, {right, bottom}, {left, bottom}, {left, top}};
}

// The ring between two rectangles given by their inclusive corners.
QRegion Ring(QPoint outerFrom, QPoint outerTo, QPoint innerFrom, QPoint innerTo) {
    return QRegion(QRect(outerFrom, outerTo)) - QRegion(QRect(innerFrom, innerTo));
}

struct FigureCase {
    const char* what;
    std::vector<TPoint> points;
    int width;
    uint32_t rgb;
    QRegion inverted;  // picture pixels, on a 40x30 picture at the desktop's origin
};

TEST(XorCanvas, FiguresInvertExactlyTheirPixelsAndDrawingAgainRestoresThem) {
    const std::vector<FigureCase> cases = {
        {"thin outline: every pixel once, corners included", Outline(5, 4, 20, 15), 1, 0xFFFFFF,
         Ring({5, 4}, {20, 15}, {6, 5}, {19, 14})},
        {"two-pixel outline: the row and column outside the thin one too", Outline(5, 4, 20, 15), 2,
         0xFFFFFF, Ring({4, 3}, {20, 15}, {6, 5}, {18, 13})},
        {"red pen flips the red channel only", Outline(5, 4, 20, 15), 1, 0xFF0000,
         Ring({5, 4}, {20, 15}, {6, 5}, {19, 14})},
        {"open line leaves out its end point", {{3, 2}, {10, 2}}, 1, 0xFFFFFF, QRect(3, 2, 7, 1)},
        {"leftwards line starts at its first point",
         {{10, 2}, {3, 2}},
         1,
         0xFFFFFF,
         QRect(4, 2, 7, 1)},
        {"crossing thin segments cancel where they meet",
         {{0, 5}, {10, 5}, {5, 0}, {5, 10}},
         1,
         0xFFFFFF,
         [] {
             QRegion r = QRect(0, 5, 10, 1);
             // the slanted step from (10,5) to (5,0), end left out
             for (int i = 0; i < 5; ++i) r = r.xored(QRect(10 - i, 5 - i, 1, 1));
             return r.xored(QRect(5, 0, 1, 10));
         }()},
        {"segments of no length draw nothing", {{7, 7}, {7, 7}, {7, 7}}, 1, 0xFFFFFF, QRegion()},
        {"clipped to the picture", Outline(-5, -5, 10, 10), 1, 0xFFFFFF,
         QRegion(QRect(0, 10, 11, 1)) + QRect(10, 0, 1, 10)},
    };
    for (const FigureCase& c : cases) {
        SCOPED_TRACE(c.what);
        XorCanvas canvas;
        canvas.Reset(Pattern({40, 30}), QRect(0, 0, 40, 30));
        const QRegion reported =
            canvas.DrawPolyline(c.points.data(), int(c.points.size()), c.rgb, c.width);
        EXPECT_TRUE(SamePixels(Changed(canvas, c.rgb), c.inverted));
        EXPECT_TRUE((c.inverted - reported).isEmpty()) << "the changed pixels are repainted";
        canvas.DrawPolyline(c.points.data(), int(c.points.size()), c.rgb, c.width);
        EXPECT_EQ(canvas.Shown(), canvas.Picture());
    }
}

TEST(XorCanvas, AnyPathDrawnTwiceIsGoneAtAnyWidth) {
    // Slanted, crossing, turning back on itself, partly outside, absurdly far away.
    const std::vector<TPoint> path = {{2, 3},   {37, 25},          {4, 25},      {30, 1},
                                      {30, 28}, {-50, 12},         {INT_MAX, 5}, {6, INT_MIN},
                                      {6, 6},   {INT_MIN, INT_MIN}};
    for (int width : {0, 1, 2, 3, 7}) {
        SCOPED_TRACE(width);
        XorCanvas canvas;
        canvas.Reset(Pattern({40, 30}), QRect(0, 0, 40, 30));
        canvas.DrawPolyline(path.data(), int(path.size()), 0x00FF00, width);
        EXPECT_NE(canvas.Shown(), canvas.Picture());
        canvas.DrawPolyline(path.data(), int(path.size()), 0x00FF00, width);
        EXPECT_EQ(canvas.Shown(), canvas.Picture());
    }
}

TEST(XorCanvas, ScreenCoordinatesFallOnAnOffsetOrScaledPicture) {
    const auto outline = Outline(-95, 13, -90, 16);
    // A desktop whose left monitor lies left of the primary one: screen x -100 is column 0.
    XorCanvas offset;
    offset.Reset(Pattern({40, 30}), QRect(-100, 10, 40, 30));
    offset.DrawPolyline(outline.data(), 5, 0xFFFFFF, 1);
    EXPECT_TRUE(SamePixels(Changed(offset, 0xFFFFFF), Ring({5, 3}, {10, 6}, {6, 4}, {9, 5})));

    // Outputs scaled by 2: the shot has two pixels a side for every screen pixel.
    XorCanvas scaled;
    scaled.Reset(Pattern({80, 60}), QRect(-100, 10, 40, 30));
    scaled.DrawPolyline(outline.data(), 5, 0xFFFFFF, 1);
    EXPECT_TRUE(SamePixels(Changed(scaled, 0xFFFFFF), Ring({10, 6}, {21, 13}, {12, 8}, {19, 11})));
    EXPECT_EQ(scaled.PictureRect(QRectF(-90, 20, 5, 5)), QRectF(20, 20, 10, 10));
}

TEST(XorCanvas, ClearTakesEveryFigureAway) {
    XorCanvas canvas;
    canvas.Reset(Pattern({40, 30}), QRect(0, 0, 40, 30));
    const auto band = Outline(1, 1, 12, 9), window = Outline(20, 10, 35, 25);
    canvas.DrawPolyline(band.data(), 5, 0xFFFFFF, 1);
    canvas.DrawPolyline(window.data(), 5, 0xFF0000, 2);
    const QRegion repainted = canvas.Clear();
    EXPECT_EQ(canvas.Shown(), canvas.Picture());
    EXPECT_TRUE(repainted.contains(QRect(1, 1, 12, 9)));
    EXPECT_TRUE(repainted.contains(QRect(19, 9, 17, 17)));
    EXPECT_TRUE(canvas.Clear().isEmpty()) << "nothing left to take away";
}

TEST(XorCanvas, APictureInAnyFormatIsShownAsOpaqueRgb) {
    QImage rgb888(8, 8, QImage::Format_RGB888);
    rgb888.fill(QColor(10, 20, 30));
    XorCanvas canvas;
    canvas.Reset(rgb888, QRect(0, 0, 8, 8));
    EXPECT_EQ(canvas.Shown().format(), QImage::Format_RGB32);
    const auto outline = Outline(0, 0, 7, 7);
    canvas.DrawPolyline(outline.data(), 5, 0xFFFFFF, 1);
    EXPECT_EQ(canvas.Shown().pixel(0, 0), qRgb(245, 235, 225)) << "alpha stays opaque";
}

}  // namespace
