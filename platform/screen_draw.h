// Drawing straight on the screen, over every window, and the window under a screen point: what
// the area selection and hot-window modes need to show their outline before anything is captured.
#pragma once

#include <cstdint>

#include "platform/windows.h"

// Draws the polyline through points (relative to the context's origin, DcOrigin(dc)) with an XOR
// pen of the colour rgb (0xRRGGBB) and the given width, on the screen over every window. Each
// segment leaves out its end point as LineTo does, so a closed outline of width 1 inverts every
// pixel on it exactly once, and drawing the same polyline twice restores every pixel for any
// width. A white pen inverts; a red pen flips the red channel only.
void DrawXorPolyline(HDC dc, const TPoint* points, int count, uint32_t rgb, int width);

constexpr uint32_t RDW_INVALIDATE = 0x0001;
constexpr uint32_t RDW_ERASE = 0x0004;
constexpr uint32_t RDW_ALLCHILDREN = 0x0080;
constexpr uint32_t RDW_UPDATENOW = 0x0100;

// Makes every window on the screen repaint, window manager frames included, and returns once the
// server has sent them their exposures. The arguments are accepted for the callers' sake: the
// whole screen is always repainted.
void RedrawWindow(HWND window, const void* rect, const void* region, uint32_t flags);

// The deepest mapped window at the screen point. Over a window manager's decorations it is the
// client window they decorate, since the program treats the frame as part of the window; over
// no window it is the root; off the screen it is 0. Override-redirect windows are top-level
// windows of their own.
HWND WindowFromPoint(int x, int y);
