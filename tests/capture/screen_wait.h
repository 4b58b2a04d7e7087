// Waiting for the screen to show what a test expects. Under a compositing manager a change reaches
// the screen some time after the server made it, when the compositor gets to paint it.
#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>

// Reads the screen (a plain GetImage) until the pixels inside area that differ from before are
// exactly expected, or timeoutMs passes. Returns the last picture read, for the caller to check
// and, on a time-out, to show what the screen had instead.
QImage AwaitScreen(const QImage& before, const QRegion& expected, const QRect& area,
                   int timeoutMs = 5000);
