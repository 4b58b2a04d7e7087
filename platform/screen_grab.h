// Reading pixels of the screen.
#pragma once

#include <QImage>

// Copies the screen's rectangle (x, y, width, height) into dest at (destX, destY). Where the
// rectangle leaves the screen the pixels are black, as a copy from beyond a display's edge gives.
// dest is QImage::Format_RGB32; the parts of the rectangle that fall outside dest are skipped.
void GrabScreen(QImage& dest, int destX, int destY, int x, int y, int width, int height);
