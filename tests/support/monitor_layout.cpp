/*
 * Divides the X screen into RandR monitors with xrandr and waits until Qt and the panel have
 * followed. The constructor adds the monitors in order and the destructor deletes them by name,
 * then waits for the single monitor in the same way. A panel that does not follow is recorded as a
 * test failure, while the constructor keeps Qt's answer in seen_ for the caller to judge.
 */
#include "tests/support/monitor_layout.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>

#include <gtest/gtest.h>

#include "platform/x11/xcb.h"
#include "tests/support/xtest_helpers.h"
#include "tests/support/xtest_input.h"

namespace {

// The output the server's single monitor shows: "screen" on Xvfb, "DUMMY0" on Xorg's dummy.
QString ServerOutput() {
    const QString out = RunProgram("xrandr", {"--listmonitors"}).output;
    // " 0: +*screen 1920/508x1080/286+0+0  screen"
    const QRegularExpression line(QStringLiteral("^\\s*0:.*\\s(\\S+)\\s*$"),
                                  QRegularExpression::MultilineOption);
    // Takes the last word of the line for monitor 0, which is the output and not the monitor's
    // name. The multiline option is needed because a heading comes before that line.
    QRegularExpressionMatch match = line.match(out);
    return match.hasMatch() ? match.captured(1) : QStringLiteral("none");
}

// 254 / 960 is 25.4 / 96 in whole numbers, rounded down: a monitor 960x1080 at (960, 0) gives
// "960/254x1080/285+960+0".
QString Geometry(const QRect& r) {
    // Millimetres for 96 dots per inch, so Qt sees the usual resolution.
    return QStringLiteral("%1/%2x%3/%4+%5+%6")
        .arg(r.width())
        .arg(r.width() * 254 / 960)
        .arg(r.height())
        .arg(r.height() * 254 / 960)
        .arg(r.x())
        .arg(r.y());
}

// Compares without regard to order, since Qt puts the primary screen first wherever it stands in
// the list.
bool QtSees(const std::vector<QRect>& rects) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() != int(rects.size())) return false;
    for (const QRect& r : rects) {
        bool found = false;
        for (QScreen* screen : screens) found = found || screen->geometry() == r;
        if (!found) return false;
    }
    return true;
}

// Whether the panel (tint2, one for each monitor) lies along the bottom of each of these monitors
// and nowhere else; true where no panel runs.
bool PanelsOn(const std::vector<QRect>& monitors) {
    const QStringList ids =
        Xdo({"search", "--onlyvisible", "--class", "tint2"}).split('\n', Qt::SkipEmptyParts);
    if (ids.isEmpty()) return true;
    if (ids.size() != int(monitors.size())) return false;
    xcb_connection_t* c = XConnection();
    std::vector<QRect> panels;
    for (const QString& id : ids) {
        auto size = XcbGet(xcb_get_geometry_reply, xcb_get_geometry(c, id.toUInt()));
        // A window's own geometry is relative to its parent, which may be a window manager's
        // frame, so the position is translated to the root window.
        auto at = XcbGet(xcb_translate_coordinates_reply,
                         xcb_translate_coordinates(c, id.toUInt(), XRoot(), 0, 0));
        // A panel window may go away between the search and these queries; that counts as not
        // settled yet, and the caller's wait asks again.
        if (!size || !at) return false;
        panels.emplace_back(at->dst_x, at->dst_y, size->width, size->height);
    }
    for (const QRect& m : monitors) {
        bool found = false;
        // A panel 30 high at y 1050 has its bottom at 1079, as has a monitor 1080 high at y 0.
        for (const QRect& p : panels)
            found = found ||
                    (p.left() == m.left() && p.width() == m.width() && p.bottom() == m.bottom());
        if (!found) return false;
    }
    return true;
}

}  // namespace

// In the last layout the rows 500 to 599 belong to no monitor; its border point (900, 550) lies in
// them, above the middle of B, which is 300 + 1200 / 2.
const std::vector<MonitorLayoutCase>& MonitorLayouts() {
    static const std::vector<MonitorLayoutCase> layouts = {
        {"side by side",
         {{"L", {0, 0, 960, 1080}, false}, {"R", {960, 0, 960, 1080}, true}},
         {960, 540}},
        {"one above the other",
         {{"T", {0, 0, 1920, 540}, true}, {"B", {0, 540, 1920, 540}, false}},
         {960, 540}},
        {"with a gap",
         {{"T", {0, 0, 1920, 500}, true}, {"B", {300, 600, 1200, 480}, false}},
         {900, 550}},
    };
    return layouts;
}

MonitorLayout::MonitorLayout(const std::vector<Monitor>& monitors) : monitors_(monitors) {
    QString output = ServerOutput();
    std::vector<QRect> rects;
    for (const Monitor& m : monitors_) {
        RunProgram("xrandr",
                   {"--setmonitor", (m.primary ? "*" : "") + m.name, Geometry(m.rect), output});
        // An output belongs to one monitor at a time: naming it again would take it from the first
        // monitor, and the server would delete that one.
        output = QStringLiteral("none");
        rects.push_back(m.rect);
    }
    seen_ = WaitUntil([&] { return QtSees(rects); }, 5000);
    EXPECT_TRUE(WaitUntil([&] { return PanelsOn(rects); }, 5000))
        << "the panel never moved to the new monitors";
}

MonitorLayout::~MonitorLayout() {
    for (const Monitor& m : monitors_) RunProgram("xrandr", {"--delmonitor", m.name});
    WaitUntil([] { return QGuiApplication::screens().size() == 1; }, 5000);
    EXPECT_TRUE(WaitUntil([] { return PanelsOn({QRect(QPoint(0, 0), ScreenSize())}); }, 5000))
        << "the panel never came back to the whole screen";
}
