// Reading pixels of the screen.
#pragma once

#include <QImage>

class ShmSegment;

// Copies the screen's rectangle (x, y, width, height) into dest at (destX, destY). Where the
// rectangle leaves the screen the pixels are black, as a copy from beyond a display's edge gives.
// dest is QImage::Format_RGB32; the parts of the rectangle that fall outside dest are skipped.
// destSegment, when given, is a shared segment that dest's pixels lie in, which the server can
// then write into directly.
void GrabScreen(QImage& dest, int destX, int destY, int x, int y, int width, int height,
                const ShmSegment* destSegment = nullptr);

// Makes every screen grab fail with the given reason until it is called with an empty one: a
// grab can fail for reasons a test cannot bring about on a live server (the connection lost, the
// screen changing between the size check and the read), and what the callers do then is tested.
void SetScreenGrabFailureForTesting(const QString& reason);
