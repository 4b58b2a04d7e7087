// The X11 display system's own calls, which X11Display hands the layer's calls to. Code inside
// platform/x11/ may call them directly; everything else goes through Display().
#pragma once
#include <QImage>
#include <cstdint>

#include "platform/hotkey.h"
#include "platform/mouse_hook.h"
#include "platform/windows.h"

class PixelLayout;
class ShmSegment;

namespace x11 {

HWND GetDesktopWindow();
HWND GetForegroundWindow();
TRect GetWindowRect(HWND window);
bool ClientOrigin(HWND window, TPoint* origin);
bool IsWindow(HWND window);
HWND WindowFromPoint(int x, int y);

// The root window's pixel layout, read once: the screen's depth and visual do not change while the
// connection lasts. Throws Exception, with the reason in Chinese, when it is one the bitmaps
// cannot be made from.
const PixelLayout& ScreenLayout();
void GrabScreen(QImage& dest, int destX, int destY, int x, int y, int width, int height,
                const ShmSegment* destSegment);

void DrawXorPolyline(HDC dc, const TPoint* points, int count, uint32_t rgb, int width);
void BeginScreenDrawing();
void EndScreenDrawing();

HHOOK InstallMouseHook(HOOKPROC proc);
void SetMouseHookWantsMoves(HHOOK hook, bool wanted);
bool RemoveMouseHook(HHOOK hook);

HotKeyResult RegisterHotKey(HWND window, int id, QKeyCombination key);
bool HotKeyExists(QKeyCombination key);
bool UnregisterHotKey(HWND window, int id);

}  // namespace x11
