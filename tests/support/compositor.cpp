#include "tests/support/compositor.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <vector>

#include "platform/x11/contrast_tone.h"
#include "platform/screen_grab.h"
#include "platform/x11/xcb.h"

QRegion ChangedPixels(const QImage& before, const QImage& after, const QRect& area) {
    QRegion region;
    const QRect clipped = area & before.rect() & after.rect();
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        std::vector<QRect> runs;
        const auto* a = reinterpret_cast<const QRgb*>(before.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(after.constScanLine(y));
        for (int x = clipped.left(); x <= clipped.right();) {
            if ((a[x] & 0xFFFFFF) == (b[x] & 0xFFFFFF)) {
                ++x;
                continue;
            }
            int end = x;
            while (end <= clipped.right() && (a[end] & 0xFFFFFF) != (b[end] & 0xFFFFFF)) ++end;
            runs.emplace_back(x, y, end - x, 1);
            x = end;
        }
        // One row is one band, which setRects takes as it is; the rows are joined by union.
        QRegion row;
        row.setRects(runs.data(), static_cast<int>(runs.size()));
        region += row;
    }
    return region;
}

QImage AwaitScreen(const QImage& before, const QRegion& expected, const QRect& area,
                   int timeoutMs) {
    QImage now;
    WaitUntil(
        [&] {
            now = ScreenImage();
            return ChangedPixels(before, now, area).xored(expected).isEmpty();
        },
        timeoutMs);
    return now;
}

testing::AssertionResult SamePixels(const QRegion& actual, const QRegion& expected) {
    const QRegion extra = actual - expected, missing = expected - actual;
    if (extra.isEmpty() && missing.isEmpty()) return testing::AssertionSuccess();
    auto where = [](const QRegion& r) {
        const QRect b = r.boundingRect();
        return QStringLiteral("%1 pixels in %2,%3 %4x%5")
            .arg(r.isEmpty() ? 0 : [&] {
                long n = 0;
                for (const QRect& q : r) n += long(q.width()) * q.height();
                return n;
            }())
            .arg(b.x())
            .arg(b.y())
            .arg(b.width())
            .arg(b.height())
            .toStdString();
    };
    return testing::AssertionFailure() << "changed but not expected: " << where(extra)
                                       << "; expected but unchanged: " << where(missing);
}

bool InPenTones(const QImage& now, const QImage& before, const QRegion& region, uint32_t pen) {
    for (const QRect& r : region)
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if ((now.pixel(x, y) & 0xFFFFFF) !=
                    ContrastTone(pen, before.pixel(x, y) & 0xFFFFFF))
                    return false;
    return true;
}

QImage GrabbedScreen() {
    QImage image(1920, 1080, QImage::Format_RGB32);
    GrabScreen(image, 0, 0, 0, 0, 1920, 1080);
    return image;
}

Compositor::Compositor() {
    // An empty configuration of the test's own: none of the machine's, which may fade or shadow.
    const QString config = QString::fromStdString(dir_.Path() + "/picom.conf");
    QFile(config).open(QIODevice::WriteOnly);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start("picom", {"--backend", "xrender", "--config", config});
    if (!process_.waitForStarted() || !WaitUntil(CompositorRuns, 5000)) {
        ADD_FAILURE() << "picom did not start";
        return;
    }
    AwaitSteadyScreen();
}

Compositor::~Compositor() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        process_.waitForFinished(5000);
    }
    AwaitGone();
}

void Compositor::Kill() {
    process_.kill();
    process_.waitForFinished(5000);
    AwaitGone();
}

void Compositor::AwaitGone() {
    WaitUntil([] { return !CompositorRuns(); }, 5000);
    AwaitSteadyScreen();
}

void AwaitSteadyScreen() {
    const QRect abovePanel(0, 0, 1920, 1000);
    QImage last = ScreenImage();
    WaitUntil(
        [&] {
            // Nothing says that a compositor or a program has finished a picture: the screen is
            // steady when two readings this far apart agree.
            SyncX(150);
            QImage now = ScreenImage();
            const bool steady = ChangedPixels(last, now, abovePanel).isEmpty();
            last = now;
            return steady;
        },
        5000);
}

namespace {

// Reads the helper's output a line at a time up to the first that matches pattern, leaving the
// lines after it unread; the match, or an empty one when none came within timeoutMs.
QRegularExpressionMatch ReadUntil(QProcess& process, const QRegularExpression& pattern,
                                  int timeoutMs = 10000) {
    QRegularExpressionMatch match;
    WaitUntil(
        [&] {
            process.waitForReadyRead(10);
            while (!match.hasMatch() && process.canReadLine())
                match = pattern.match(QString::fromUtf8(process.readLine()));
            return match.hasMatch();
        },
        timeoutMs);
    return match;
}

// Whether the window is gone from the server, as it is once the server has seen its client end.
bool WindowGone(xcb_window_t window) {
    return !XcbGet(xcb_get_window_attributes_reply,
                   xcb_get_window_attributes(XConnection(), window));
}

// The window's area on the screen, frame excluded.
QRect OnScreen(xcb_window_t window) {
    xcb_connection_t* c = XConnection();
    auto size = XcbGet(xcb_get_geometry_reply, xcb_get_geometry(c, window));
    auto at = XcbGet(xcb_translate_coordinates_reply,
                     xcb_translate_coordinates(c, window, XRoot(), 0, 0));
    return size && at ? QRect(at->dst_x, at->dst_y, size->width, size->height) : QRect();
}

}  // namespace

PainterWindow::PainterWindow(const QRect& geometry, uint32_t rgb, int paintDelayMs,
                             bool frameless) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args = {QString::number(geometry.x()),     QString::number(geometry.y()),
                        QString::number(geometry.width()), QString::number(geometry.height()),
                        QString::number(rgb, 16),          QString::number(paintDelayMs)};
    if (frameless) args << "frameless";
    process_.start(TOVRIX_TEST_PAINTER, args);
    const auto shown = ReadUntil(process_, QRegularExpression("window (0x[0-9a-f]+)"));
    id_ = shown.hasMatch() ? shown.captured(1).toUInt(nullptr, 16) : 0;
    EXPECT_NE(id_, 0u) << "the painter window did not come up";
    EXPECT_TRUE(
        ReadUntil(process_, QRegularExpression("^painted"), 10000 + paintDelayMs).hasMatch())
        << "the painter window never painted";
    // Under a compositor the picture reaches the screen when the compositor next paints.
    AwaitSteadyScreen();
}

PainterWindow::~PainterWindow() {
    process_.kill();
    process_.waitForFinished(5000);
    // What it covered repaints once the server has taken the window away.
    EXPECT_TRUE(WaitUntil([&] { return WindowGone(id_); })) << "the painter window stayed";
    AwaitSteadyScreen();
}

int PainterWindow::Presses() {
    // A press that did not come is an absence, which no event marks: the count is taken after a
    // while in which one would have been reported.
    SyncX(100);
    while (process_.canReadLine() || process_.waitForReadyRead(10))
        if (process_.readLine().startsWith("press")) ++presses_;
    return presses_;
}

Xterm::Xterm(int x, int y) {
    static int count = 0;
    const QString title = QStringLiteral("tovrix-xterm-%1").arg(++count);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start("xterm", {"-geometry", QStringLiteral("80x24+%1+%2").arg(x).arg(y), "-T", title,
                             "-bg", "black", "-fg", "white", "-e", "sh", "-c",
                             "ls -l /usr/bin | head -40; exec sleep 600"});
    CommandOptions tenSeconds;
    tenSeconds.timeoutMs = 10000;
    const QString found =
        RunProgram("xdotool", {"search", "--sync", "--onlyvisible", "--name", title}, tenSeconds)
            .output;
    id_ = found.split('\n', Qt::SkipEmptyParts).value(0).toUInt();
    EXPECT_NE(id_, 0u) << "xterm did not come up";
    // Its text, white on black, on the screen, then the rest of it.
    EXPECT_TRUE(WaitUntil([&] {
        const QRect area = OnScreen(id_);
        const QImage shown = ScreenImage().copy(area);
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if ((shown.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF) return true;
        return false;
    })) << "xterm never showed its text";
    AwaitSteadyScreen();
}

Xterm::~Xterm() {
    process_.kill();
    process_.waitForFinished(5000);
    // What it covered repaints once the server has taken the window away.
    EXPECT_TRUE(WaitUntil([&] { return WindowGone(id_); })) << "xterm's window stayed";
    AwaitSteadyScreen();
}
