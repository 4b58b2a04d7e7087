#include "platform/x11/screen_figure.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

struct Segment {
    xcb_point_t from, to;
    bool Horizontal() const { return from.y == to.y; }
};

// The thin line from one point to the next, end point left out.
QRect ThinBody(const Segment& s) {
    if (s.Horizontal()) {
        int left = s.to.x > s.from.x ? s.from.x : s.to.x + 1;
        return QRect(left, s.from.y, std::abs(s.to.x - s.from.x), 1);
    }
    int top = s.to.y > s.from.y ? s.from.y : s.to.y + 1;
    return QRect(s.from.x, top, 1, std::abs(s.to.y - s.from.y));
}

// A wide line with butt ends: width pixels across, centred on the line as the server rounds it
// (width 2 covers the row above the line and the line's own row), and nothing past its ends.
QRect WideBody(const Segment& s, int width) {
    const int near = width / 2;
    if (s.Horizontal())
        return QRect(std::min(s.from.x, s.to.x), s.from.y - near, std::abs(s.to.x - s.from.x),
                     width);
    return QRect(s.from.x - near, std::min(s.from.y, s.to.y), width, std::abs(s.to.y - s.from.y));
}

}  // namespace

std::optional<QRegion> ClosedRectilinearFigure(const xcb_point_t* path, int count, int width) {
    if (!path || count < 2 || path[0].x != path[count - 1].x || path[0].y != path[count - 1].y)
        return std::nullopt;
    // Segments of no length draw nothing and bend nothing: the server skips them.
    std::vector<Segment> segments;
    for (int i = 0; i + 1 < count; ++i) {
        const xcb_point_t a = path[i], b = path[i + 1];
        if (a.x != b.x && a.y != b.y) return std::nullopt;
        if (a.x != b.x || a.y != b.y) segments.push_back({a, b});
    }

    QRegion figure;
    if (width <= 1) {
        for (const Segment& s : segments) figure = figure.xored(ThinBody(s));
        return figure;
    }
    for (const Segment& s : segments) figure += WideBody(s, width);
    // A right-angle turn is mitred: the square the two bodies leave out at the corner. The path
    // is closed, so the last segment turns into the first as well.
    for (size_t i = 0; i < segments.size(); ++i) {
        const Segment& a = segments[i];
        const Segment& b = segments[(i + 1) % segments.size()];
        if (segments.size() > 1 && a.Horizontal() != b.Horizontal())
            figure += QRect(a.to.x - width / 2, a.to.y - width / 2, width, width);
    }
    return figure;
}
