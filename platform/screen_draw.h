// Drawing straight on the screen, over every window, and the window under a screen point: what
// the area selection and hot-window modes need to show their outline before anything is captured.
#pragma once

#include <cstdint>

#include "platform/windows.h"

// Under a compositing manager, drawing on the root is hidden by the compositor's picture: there a
// closed outline of horizontal and vertical lines is shown by an override-redirect window shaped to
// the same pixels, in the pen's colour, that takes no input, and drawing it again takes it away.
//
// Draws the polyline through points (relative to the context's origin, DcOrigin(dc)) with an XOR
// pen of the colour rgb (0xRRGGBB) and the given width, on the screen over every window. Each
// segment leaves out its end point as LineTo does, so a closed outline of width 1 inverts every
// pixel on it exactly once, and drawing the same polyline twice restores every pixel for any
// width. A white pen inverts; a red pen flips the red channel only.
void DrawXorPolyline(HDC dc, const TPoint* points, int count, uint32_t rgb, int width);

// A mode that draws on the screen starts (area selection, hot window): takes away whatever an
// earlier mode left on the screen and looks again for a compositor, so one started or stopped
// since is followed.
void BeginScreenDrawing();
// The mode ends: takes away everything it still shows. Drawing after it and before the next
// BeginScreenDrawing shows nothing, so the erasing draw of an outline it took away is harmless.
void EndScreenDrawing();

// The deepest mapped window at the screen point. Over a window manager's decorations it is the
// client window they decorate, since the program treats the frame as part of the window; over
// no window it is the root; off the screen it is 0. Override-redirect windows are top-level
// windows of their own; the windows that show figures under a compositor take no input and are
// looked through.
HWND WindowFromPoint(int x, int y);
