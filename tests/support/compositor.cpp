#include "tests/support/compositor.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <vector>

#include "platform/screen_grab.h"
#include "platform/xcb.h"

bool CompositorRuns() {
    xcb_connection_t* c = XConnection();
    const char name[] = "_NET_WM_CM_S0";
    auto atom = XcbGet(xcb_intern_atom_reply, xcb_intern_atom(c, 0, sizeof name - 1, name));
    if (!atom) return false;
    auto owner = XcbGet(xcb_get_selection_owner_reply, xcb_get_selection_owner(c, atom->atom));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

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

bool AllOfColour(const QImage& image, const QRegion& region, uint32_t rgb) {
    for (const QRect& r : region)
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if ((image.pixel(x, y) & 0xFFFFFF) != rgb) return false;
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

// The compositor takes its selection before its first picture of the screen, and the windows
// repaint after it has gone: a loaded machine takes its time over either.
void Compositor::AwaitSteadyScreen() {
    const QRect abovePanel(0, 0, 1920, 1000);
    QImage last = ScreenImage();
    WaitUntil(
        [&] {
            SyncX(150);
            QImage now = ScreenImage();
            const bool steady = ChangedPixels(last, now, abovePanel).isEmpty();
            last = now;
            return steady;
        },
        5000);
}

namespace {

// The id a helper prints on its first line of output as "window 0x…".
xcb_window_t ReadWindowId(QProcess& process) {
    xcb_window_t id = 0;
    WaitUntil(
        [&] {
            process.waitForReadyRead(10);
            while (process.canReadLine()) {
                auto m = QRegularExpression("window (0x[0-9a-f]+)")
                             .match(QString::fromUtf8(process.readLine()));
                if (m.hasMatch()) id = m.captured(1).toUInt(nullptr, 16);
            }
            return id != 0;
        },
        10000);
    return id;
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
    id_ = ReadWindowId(process_);
    EXPECT_NE(id_, 0u) << "the painter window did not come up";
    SyncX(300);
}

PainterWindow::~PainterWindow() {
    process_.kill();
    process_.waitForFinished(5000);
    SyncX(100);
}

int PainterWindow::Presses() {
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
    SyncX(300);
}

Xterm::~Xterm() {
    process_.kill();
    process_.waitForFinished(5000);
    SyncX(100);
}
