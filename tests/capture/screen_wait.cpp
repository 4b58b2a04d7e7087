/*
 * Polls the screen, comparing changed regions, until a repaint has landed.
 */
#include "tests/capture/screen_wait.h"

#include "tests/support/compositor.h"
#include "tests/support/xtest_helpers.h"

QImage AwaitScreen(const QImage& before, const QRegion& expected, const QRect& area,
                   int timeoutMs) {
    QImage now;
    WaitUntil(
        [&] {
            now = ScreenImage();
            // The exclusive-or leaves pixels found in just one region, so a missing or a surplus
            // change keeps the wait going.
            return ChangedPixels(before, now, area).xored(expected).isEmpty();
        },
        timeoutMs);
    return now;
}
