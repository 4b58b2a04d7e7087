// What a device context is inside the layer: a view of the screen from a window's origin, or a
// memory context holding a bitmap of its own.
#pragma once

#include "platform/windows.h"

class DeviceBitmap;

class DeviceContext {
  public:
    DeviceContext(HWND window, bool wholeWindow) : window(window), wholeWindow(wholeWindow) {}
    virtual ~DeviceContext() = default;

    // The window whose pixels the context shows (0 for a memory context).
    HWND window;
    // The origin is the window's frame rather than its client area.
    bool wholeWindow;
    // For a memory context: the bitmap selected into it, drawn on by copies into the context.
    DeviceBitmap* selected = nullptr;
    bool memory = false;
};
