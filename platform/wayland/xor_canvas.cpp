#include "platform/wayland/xor_canvas.h"

#include <QPolygon>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Points far outside the desktop would only make a thin diagonal line long to walk; pulled in to
// this margin, every line still crosses the desktop where it did for any figure a mode draws.
constexpr int kMargin = 1 << 16;

TPoint Clamped(TPoint p, const QRect& desktop) {
    return {std::clamp(p.X, desktop.left() - kMargin, desktop.right() + kMargin),
            std::clamp(p.Y, desktop.top() - kMargin, desktop.bottom() + kMargin)};
}

bool Same(TPoint a, TPoint b) {
    return a.X == b.X && a.Y == b.Y;
}
bool Rectilinear(TPoint a, TPoint b) {
    return a.X == b.X || a.Y == b.Y;
}
bool Horizontal(TPoint a, TPoint b) {
    return a.Y == b.Y;
}

// The part of the line from a to b inside area (Liang-Barsky); false when none is.
bool ClipLine(double& ax, double& ay, double& bx, double& by, const QRectF& area) {
    double from = 0, to = 1;
    const double dx = bx - ax, dy = by - ay;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {ax - area.left(), area.right() - ax, ay - area.top(), area.bottom() - ay};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            from = std::max(from, t);
        else
            to = std::min(to, t);
    }
    if (from > to) return false;
    bx = ax + to * dx, by = ay + to * dy;
    ax = ax + from * dx, ay = ay + from * dy;
    return true;
}

// A wide line's body with butt ends: width pixels across, centred as the X server rounds it
// (width 2 covers the row above the line and the line's own row), nothing past its ends. A
// slanted one is the polygon of its edges, cut to a little more than the desktop first: a region
// is as costly as the rows it spans.
QRegion WideBody(TPoint a, TPoint b, int width, const QRect& desktop) {
    const int near = width / 2;
    if (Horizontal(a, b)) return QRect(std::min(a.X, b.X), a.Y - near, std::abs(b.X - a.X), width);
    if (a.X == b.X) return QRect(a.X - near, std::min(a.Y, b.Y), width, std::abs(b.Y - a.Y));
    const double length = std::hypot(double(b.X - a.X), double(b.Y - a.Y));
    const double nx = -(b.Y - a.Y) / length * width / 2, ny = (b.X - a.X) / length * width / 2;
    double ax = a.X, ay = a.Y, bx = b.X, by = b.Y;
    if (!ClipLine(ax, ay, bx, by,
                  QRectF(desktop).adjusted(-width - 2, -width - 2, width + 2, width + 2)))
        return {};
    QPolygon edges;
    edges << QPoint(std::lround(ax + nx), std::lround(ay + ny))
          << QPoint(std::lround(bx + nx), std::lround(by + ny))
          << QPoint(std::lround(bx - nx), std::lround(by - ny))
          << QPoint(std::lround(ax - nx), std::lround(ay - ny));
    return QRegion(edges, Qt::WindingFill);
}

}  // namespace

void XorCanvas::Reset(const QImage& picture, const QRect& desktop) {
    m_picture = picture.convertToFormat(QImage::Format_RGB32);
    m_shown = m_picture.copy();
    m_desktop = desktop;
    m_touched = QRect();
}

void XorCanvas::Release() {
    m_picture = QImage();
    m_shown = QImage();
    m_desktop = QRect();
    m_touched = QRect();
}

int XorCanvas::PictureColumn(int64_t x) const {
    if (m_desktop.width() <= 0) return 0;
    return static_cast<int>((x - m_desktop.left()) * m_shown.width() / m_desktop.width());
}

int XorCanvas::PictureRow(int64_t y) const {
    if (m_desktop.height() <= 0) return 0;
    return static_cast<int>((y - m_desktop.top()) * m_shown.height() / m_desktop.height());
}

QRectF XorCanvas::PictureRect(const QRectF& area) const {
    if (m_desktop.isEmpty()) return {};
    const double sx = double(m_shown.width()) / m_desktop.width();
    const double sy = double(m_shown.height()) / m_desktop.height();
    return QRectF((area.x() - m_desktop.left()) * sx, (area.y() - m_desktop.top()) * sy,
                  area.width() * sx, area.height() * sy);
}

void XorCanvas::XorArea(const QRect& area, uint32_t mask) {
    const QRect inside = area & m_desktop;
    if (inside.isEmpty() || m_shown.isNull()) return;
    const int left = PictureColumn(inside.left()), right = PictureColumn(inside.right() + 1);
    const int top = PictureRow(inside.top()), bottom = PictureRow(inside.bottom() + 1);
    if (left >= right || top >= bottom) return;
    for (int y = top; y < bottom; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(m_shown.scanLine(y));
        for (int x = left; x < right; ++x) row[x] ^= mask;
    }
    m_touched |= QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

void XorCanvas::XorThinSegment(TPoint a, TPoint b, uint32_t mask, QRegion* changed) {
    if (Same(a, b)) return;
    if (Rectilinear(a, b)) {
        QRect body;
        if (Horizontal(a, b)) {
            const int left = b.X > a.X ? a.X : b.X + 1;
            body = QRect(left, a.Y, std::abs(b.X - a.X), 1);
        } else {
            const int top = b.Y > a.Y ? a.Y : b.Y + 1;
            body = QRect(a.X, top, 1, std::abs(b.Y - a.Y));
        }
        XorArea(body, mask);
        *changed += body & m_desktop;
        return;
    }
    // Bresenham from a, one pixel per step along the longer axis, stopping before b.
    const int dx = std::abs(b.X - a.X), dy = -std::abs(b.Y - a.Y);
    const int sx = a.X < b.X ? 1 : -1, sy = a.Y < b.Y ? 1 : -1;
    int error = dx + dy;
    TPoint p = a;
    while (!Same(p, b)) {
        XorArea(QRect(p.X, p.Y, 1, 1), mask);
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            p.X += sx;
        }
        if (twice <= dx) {
            error += dx;
            p.Y += sy;
        }
    }
    *changed += QRect(QPoint(std::min(a.X, b.X), std::min(a.Y, b.Y)),
                      QPoint(std::max(a.X, b.X), std::max(a.Y, b.Y))) &
                m_desktop;
}

QRegion XorCanvas::WideFigure(const TPoint* points, int count, int width) const {
    QRegion figure;
    // Segments of no length draw nothing and bend nothing.
    TPoint previousFrom{}, previousTo{};
    bool hasPrevious = false;
    TPoint firstFrom{}, firstTo{};
    auto turn = [&](TPoint from, TPoint corner, TPoint to) {
        const bool perpendicular = Rectilinear(from, corner) && Rectilinear(corner, to) &&
                                   Horizontal(from, corner) != Horizontal(corner, to);
        if (perpendicular)
            figure += QRect(corner.X - width / 2, corner.Y - width / 2, width, width);
    };
    for (int i = 0; i + 1 < count; ++i) {
        const TPoint a = Clamped(points[i], m_desktop), b = Clamped(points[i + 1], m_desktop);
        if (Same(a, b)) continue;
        figure += WideBody(a, b, width, m_desktop);
        if (hasPrevious)
            turn(previousFrom, a, b);
        else
            firstFrom = a, firstTo = b;
        previousFrom = a, previousTo = b;
        hasPrevious = true;
    }
    // A closed path turns from its last segment into its first as well.
    if (hasPrevious && Same(previousTo, firstFrom) && !Same(previousFrom, firstFrom))
        turn(previousFrom, firstFrom, firstTo);
    return figure;
}

QRegion XorCanvas::DrawPolyline(const TPoint* points, int count, uint32_t rgb, int width) {
    QRegion changed;
    if (!points || count < 2 || m_shown.isNull()) return changed;
    const uint32_t mask = rgb & 0xFFFFFFu;
    if (width <= 1) {
        for (int i = 0; i + 1 < count; ++i)
            XorThinSegment(Clamped(points[i], m_desktop), Clamped(points[i + 1], m_desktop), mask,
                           &changed);
        return changed;
    }
    const QRegion figure = WideFigure(points, count, width) & m_desktop;
    for (const QRect& part : figure) XorArea(part, mask);
    return figure;
}

QRegion XorCanvas::Clear() {
    if (m_touched.isEmpty()) return {};
    const int bytes = m_touched.width() * 4;
    for (int y = m_touched.top(); y <= m_touched.bottom(); ++y)
        std::memcpy(m_shown.scanLine(y) + m_touched.left() * 4,
                    m_picture.constScanLine(y) + m_touched.left() * 4, bytes);
    // Back to the desktop's coordinates, rounded outwards.
    const QRectF area = QRectF(m_touched.x() * double(m_desktop.width()) / m_shown.width(),
                               m_touched.y() * double(m_desktop.height()) / m_shown.height(),
                               m_touched.width() * double(m_desktop.width()) / m_shown.width(),
                               m_touched.height() * double(m_desktop.height()) / m_shown.height())
                            .translated(m_desktop.topLeft());
    m_touched = QRect();
    return area.toAlignedRect() & m_desktop;
}
