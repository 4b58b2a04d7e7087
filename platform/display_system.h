// The display system the program runs on: X11, or a Wayland desktop reached through its portals.
//
// The operations above the platform layer call the free functions of windows.h, screen_grab.h,
// screen_draw.h, mouse_hook.h and hotkey.h; those hand each call to the one display system chosen
// at start. A call a display system cannot honour says so (false, 0, or an Exception with the
// reason in Chinese); none pretends to have done it.
#pragma once
#include <QImage>
#include <QKeyCombination>
#include <QString>
#include <cstdint>
#include <memory>

#include "platform/hotkey.h"
#include "platform/mouse_hook.h"
#include "platform/windows.h"

class ShmSegment;

class DisplaySystem {
  public:
    virtual ~DisplaySystem() = default;

    // --- windows. A handle is whatever the system names a window by; 0 is none.
    virtual HWND DesktopWindow() = 0;
    // The window the user is working in, or 0.
    virtual HWND ForegroundWindow() = 0;
    // What the user sees of the window, in screen coordinates; all zero when it is gone.
    virtual TRect WindowRect(HWND window) = 0;
    // The top-left corner of the window's client area in screen coordinates; false when gone.
    virtual bool ClientOrigin(HWND window, TPoint* origin) = 0;
    virtual bool IsWindow(HWND window) = 0;
    // The window at the screen point (the desktop window over none, 0 off the screen).
    virtual HWND WindowFromPoint(int x, int y) = 0;
    // Whether windows and their rectangles can be told at all. Where they cannot, the foreground
    // window and the window under the pointer are 0 and a window is taken by PickWindowShot.
    virtual bool KnowsWindows() const = 0;

    // --- pixels
    // As GrabScreen in screen_grab.h.
    virtual void GrabScreen(QImage& dest, int destX, int destY, int x, int y, int width, int height,
                            const ShmSegment* destSegment) = 0;
    // A shot of a window the user picks in the desktop's own dialog, where windows cannot be
    // told; false with the reason in Chinese when there was none (refused, cancelled, no dialog).
    virtual bool PickWindowShot(QImage* shot, QString* error) = 0;
    // A recording of the screen is about to start, and has ended. Between the two, grabs come from
    // a stream of the screen where the system has one; false with the reason in Chinese when it
    // could not be opened. restoreToken carries the desktop's leave to share the screen from one
    // recording to the next (kept by the caller across runs), where the desktop asks for one; it
    // is left as it is where nothing is asked. withPointer asks for the pointer in the stream's
    // pictures, where the stream carries it (see DrawPointer).
    virtual bool OpenScreenStream(QString* restoreToken, QString* error, bool withPointer) = 0;
    virtual void CloseScreenStream() = 0;
    // Why the open stream ended by itself (the user stopped sharing, the desktop closed it), or
    // empty while it runs.
    virtual QString ScreenStreamEnded() = 0;
    // Draws the pointer as the user sees it into dest, a picture of the screen from (x, y) on;
    // false when nothing was drawn (the pointer elsewhere or hidden, or carried by the stream).
    virtual bool DrawPointer(QImage& dest, int x, int y) = 0;

    // --- figures on the screen during a mode (area selection, window under the pointer)
    virtual void BeginScreenDrawing() = 0;
    virtual void EndScreenDrawing() = 0;
    virtual void DrawXorPolyline(HDC dc, const TPoint* points, int count, uint32_t rgb,
                                 int width) = 0;

    // --- the pointer, as mouse_hook.h
    virtual HHOOK InstallMouseHook(HOOKPROC proc) = 0;
    virtual void SetMouseHookWantsMoves(HHOOK hook, bool wanted) = 0;
    virtual bool RemoveMouseHook(HHOOK hook) = 0;

    // --- keys, as hotkey.h. Whether keys can be held for the whole desktop at all.
    virtual bool HasGlobalKeys() const = 0;
    virtual HotKeyResult RegisterHotKey(HWND window, int id, QKeyCombination key,
                                        const QString& description) = 0;
    virtual bool HotKeyExists(QKeyCombination key) = 0;
    virtual bool UnregisterHotKey(HWND window, int id) = 0;
};

// The display system of this run: Wayland when the session is one (WAYLAND_DISPLAY set, or
// XDG_SESSION_TYPE=wayland), X11 otherwise; TOVRIX_DISPLAY_SYSTEM=x11|wayland decides instead where
// it is set. Made on first use.
DisplaySystem& ActiveDisplay();
// Whether this run is on Wayland, decided as ActiveDisplay() decides, without making it.
bool OnWayland();
// Puts a display system in place of the chosen one (null: back to choosing).
void SetDisplaySystem(std::unique_ptr<DisplaySystem> system);
