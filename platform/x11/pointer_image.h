// The pointer as the X server shows it, drawn into a picture of the screen: what a recording
// shows where the user points.
#pragma once

#include <QImage>

namespace x11 {

// Draws the pointer's current image (XFixes) into dest, whose top-left pixel shows the screen
// point (x, y), at the place the server shows it. A pointer outside dest, a hidden one, or a
// server without XFixes draws nothing; false then, true when something was drawn.
bool DrawPointer(QImage& dest, int x, int y);

}  // namespace x11
