// Windows, rectangles and device contexts on X11.
//
// A window handle is an X window id; the desktop window is the root. A top-level window's
// handle is its client window, and its rectangle is what the user sees of it: the frame the window
// manager put round it, since the program treats the frame as part of the window, but not the
// invisible margins some managers and self-decorating clients keep for resizing and shadows.
#pragma once

#include <cstdint>
#include <memory>

using HWND = uint32_t;
using DWORD = uint32_t;

struct TRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
    bool operator==(const TRect&) const = default;
};

HWND GetDesktopWindow();

// The window the user is working in (the window manager's active window), or 0 when there is
// none.
HWND GetForegroundWindow();

// The window's rectangle in screen coordinates, visible frame included and invisible margins left
// out; all zero when the window is gone.
TRect GetWindowRect(HWND window);

// The window still exists.
bool IsWindow(HWND window);

// Whether the desktop tells the program its windows and their rectangles. On a Wayland desktop
// other than sway it does not: there the foreground window is 0, and a window is taken by asking
// the user to pick it (PickWindowShot).
bool WindowsKnown();
// Asks the user to pick a window in the desktop's own dialog and gives its picture; false with the
// reason in Chinese when none was given (cancelled, refused, no such dialog).
class QImage;
class QString;
bool PickWindowShot(QImage* shot, QString* error);

// A device context: pixels of the screen seen from a window's origin. It reads what the screen
// shows there, covering windows included, and follows the window when it moves.
class DeviceContext;
using HDC = DeviceContext*;

struct DcRelease {
    void operator()(HDC dc) const;  // ReleaseDC
};
// Released when it goes out of scope or is replaced, so a kept context never leaks.
using ScopedDC = std::unique_ptr<DeviceContext, DcRelease>;

// Origin at the window's client area.
ScopedDC GetDC(HWND window);
// Origin at the window's frame.
ScopedDC GetWindowDC(HWND window);

// The origin of the context in screen coordinates, looked up now.
struct TPoint {
    int32_t X = 0, Y = 0;
};
TPoint DcOrigin(HDC dc);
HWND WindowFromDC(HDC dc);

constexpr DWORD SRCCOPY = 0x00CC0020;
