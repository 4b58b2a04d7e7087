#include "resources/images.h"

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>
#include <QTransform>

#include <algorithm>

namespace {

constexpr int kListSize = 16;

// Every picture starts fully transparent so that only what is drawn covers the panel or list
// behind it.
QPixmap Blank(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// Filling whole pixels, instead of stroking with a pen, keeps straight edges crisp at 16×16,
// where a half-pixel blur would make thin lines vanish.
void Outline(QPainter& p, const QRect& r, const QColor& color) {
    p.fillRect(r.x(), r.y(), r.width(), 1, color);
    p.fillRect(r.x(), r.bottom(), r.width(), 1, color);
    p.fillRect(r.x(), r.y(), 1, r.height(), color);
    p.fillRect(r.right(), r.y(), 1, r.height(), color);
}

// A window seen from the front: a border, a title bar of titleRows rows and a light body.
void Window(QPainter& p, const QRect& r, const QColor& border, const QColor& title, int titleRows) {
    p.fillRect(r, QColor(0xFA, 0xFB, 0xFC));
    p.fillRect(r.x(), r.y(), r.width(), titleRows + 1, title);
    Outline(p, r, border);
}

// The mark is laid out on a 16-unit grid, but every length is rounded to whole pixels of the
// size being drawn, so each size of the main icon is sharp rather than a resampled copy.
QPixmap Mark(int size) {
    QPixmap pixmap = Blank(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal unit = size / 16.0;
    auto px = [unit](qreal units) { return std::max(1, qRound(units * unit)); };

    // A saturated blue body with a darker rim stands out on light and dark panels alike.
    const int rim = px(0.5);
    const QRectF body(rim / 2.0, rim / 2.0, size - rim, size - rim);
    QLinearGradient fill(0, 0, 0, size);
    fill.setColorAt(0, QColor(0x3D, 0xA5, 0xFF));
    fill.setColorAt(1, QColor(0x0B, 0x5C, 0xD5));
    p.setPen(QPen(QColor(0x06, 0x36, 0x7A), rim));
    p.setBrush(fill);
    p.drawRoundedRect(body, size * 0.22, size * 0.22);

    // Viewfinder brackets: the sign of framing a shot.
    const QColor white(0xFF, 0xFF, 0xFF);
    const int inset = px(3), arm = px(4), line = px(1);
    for (const bool right : {false, true}) {
        for (const bool bottom : {false, true}) {
            const int x = right ? size - inset - arm : inset;
            const int y = bottom ? size - inset - line : inset;
            const int vx = right ? size - inset - line : inset;
            const int vy = bottom ? size - inset - arm : inset;
            p.fillRect(x, y, arm, line, white);
            p.fillRect(vx, vy, line, arm, white);
        }
    }

    // A lens in the middle of the viewfinder, with a glint so it reads as glass.
    const QPointF centre(size / 2.0, size / 2.0);
    const qreal lens = 3 * unit;
    p.setPen(Qt::NoPen);
    p.setBrush(white);
    p.drawEllipse(centre, lens, lens);
    p.setBrush(QColor(0x08, 0x2E, 0x6B));
    const qreal pupil = std::max(1.7, lens - line);
    p.drawEllipse(centre, pupil, pupil);
    // Below 32 pixels a glint is a smudge that swamps the pupil, so it is left out.
    if (size >= 32) {
        p.setBrush(white);
        p.drawEllipse(centre - QPointF(0.8 * unit, 0.8 * unit), 0.7 * unit, 0.7 * unit);
    }
    return pixmap;
}

QPixmap Desktop() {
    QPixmap pixmap = Blank(kListSize);
    QPainter p(&pixmap);
    const QColor bezel(0x37, 0x41, 0x4B);
    p.fillRect(0, 1, 16, 11, bezel);
    QLinearGradient screen(0, 2, 0, 11);
    screen.setColorAt(0, QColor(0x7C, 0xC6, 0xFF));
    screen.setColorAt(1, QColor(0x1E, 0x78, 0xD2));
    p.fillRect(1, 2, 14, 9, screen);
    p.fillRect(6, 12, 4, 2, QColor(0x6E, 0x78, 0x82));
    p.fillRect(3, 14, 10, 1, bezel);
    return pixmap;
}

QPixmap ActiveWindow() {
    QPixmap pixmap = Blank(kListSize);
    QPainter p(&pixmap);
    // A grey window behind makes the front one read as the active one among others.
    Window(p, QRect(0, 0, 11, 10), QColor(0x86, 0x8C, 0x94), QColor(0xB8, 0xBE, 0xC6), 2);
    Window(p, QRect(4, 4, 12, 12), QColor(0x12, 0x4E, 0xA8), QColor(0x2B, 0x8C, 0xFF), 3);
    return pixmap;
}

// A standard pointer arrow with a white edge, so it shows over both dark and light pixels.
void Arrow(QPainter& p, const QPointF& tip) {
    const QPolygonF shape(
        {{0, 0}, {0, 9.5}, {2.3, 7.4}, {3.8, 10.6}, {5.4, 9.9}, {3.9, 6.8}, {6.9, 6.8}, {0, 0}});
    QPainterPath path;
    path.addPolygon(QTransform::fromTranslate(tip.x(), tip.y()).map(shape));
    p.setRenderHint(QPainter::Antialiasing);
    p.strokePath(path, QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.fillPath(path, QColor(0x10, 0x10, 0x10));
}

QPixmap HotWindow() {
    QPixmap pixmap = Blank(kListSize);
    QPainter p(&pixmap);
    // The red outline is how the program marks the window it is about to capture.
    Window(p, QRect(0, 0, 14, 14), QColor(0xE5, 0x1C, 0x23), QColor(0x9A, 0xA4, 0xAF), 3);
    Arrow(p, QPointF(8.5, 5.5));
    return pixmap;
}

QPixmap Area() {
    QPixmap pixmap = Blank(kListSize);
    QPainter p(&pixmap);
    // A light tint inside tells the area apart from an empty frame.
    p.fillRect(2, 2, 12, 12, QColor(0x2B, 0x8C, 0xFF, 0x50));
    // Dark and white dashes alternate so the edge shows on any background.
    const QColor dark(0x2A, 0x2E, 0x33), light(0xFF, 0xFF, 0xFF);
    for (int i = 3; i <= 12; ++i) {
        const QColor& c = ((i - 3) / 2) % 2 == 0 ? dark : light;
        p.fillRect(i, 1, 1, 1, c);
        p.fillRect(i, 14, 1, 1, c);
        p.fillRect(1, i, 1, 1, c);
        p.fillRect(14, i, 1, 1, c);
    }
    const QColor handle(0x12, 0x5E, 0xC8);
    for (const int x : {0, 13}) {
        for (const int y : {0, 13}) {
            p.fillRect(x, y, 3, 3, handle);
        }
    }
    return pixmap;
}

QPixmap Record() {
    QPixmap pixmap = Blank(kListSize);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Light from the upper left gives the dot depth, the usual look of a record button.
    QRadialGradient fill(QPointF(6, 5.5), 8);
    fill.setColorAt(0, QColor(0xFF, 0x7A, 0x6E));
    fill.setColorAt(0.5, QColor(0xE8, 0x22, 0x1C));
    fill.setColorAt(1, QColor(0xB0, 0x10, 0x10));
    p.setPen(QPen(QColor(0x86, 0x0A, 0x0A), 1));
    p.setBrush(fill);
    p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
    return pixmap;
}

QPixmap Stop() {
    QPixmap pixmap = Blank(kListSize);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 3, 0, 13);
    fill.setColorAt(0, QColor(0x4A, 0x51, 0x58));
    fill.setColorAt(1, QColor(0x24, 0x28, 0x2C));
    // A faint light rim keeps the dark square visible on a dark panel.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0xFF, 0xFF, 0x90));
    p.drawRoundedRect(QRectF(2, 2, 12, 12), 2.5, 2.5);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(3, 3, 10, 10), 1.5, 1.5);
    return pixmap;
}

QPixmap Gear() {
    QPixmap pixmap = Blank(kListSize);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(8, 8);
    QPainterPath gear;
    gear.addEllipse(centre, 5.3, 5.3);
    // Eight teeth are the most that stay apart from each other at this size.
    for (int i = 0; i < 8; ++i) {
        QPainterPath tooth;
        tooth.addRect(QRectF(-1.5, -7.4, 3, 3));
        gear = gear.united(QTransform().translate(8, 8).rotate(i * 45.0).map(tooth));
    }
    QPainterPath hole;
    hole.addEllipse(centre, 2.2, 2.2);
    gear = gear.subtracted(hole);
    p.setPen(QPen(QColor(0x3A, 0x42, 0x4A), 1));
    p.setBrush(QColor(0x8A, 0x94, 0x9E));
    p.drawPath(gear);
    return pixmap;
}

}  // namespace

QPixmap ListImage(int index) {
    switch (index) {
        case 0:
            return Mark(kListSize);
        case 1:
            return Desktop();
        case 2:
            return ActiveWindow();
        case 3:
            return HotWindow();
        case 4:
            return Area();
        case 5:
            return Record();
        case 6:
            return Stop();
        case 7:
            return Gear();
        default:
            return QPixmap();
    }
}

QIcon MainIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128}) {
        icon.addPixmap(Mark(size));
    }
    return icon;
}
