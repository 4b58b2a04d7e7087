// The windows on a sway (or other i3-IPC) desktop, read from the compositor's tree: on Wayland a
// client cannot see other clients' windows, but sway tells its own layout to whoever asks.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "platform/windows.h"

struct SwayWindow {
    uint32_t id = 0;  // sway's container id, stable while the window lives
    // What the user sees of it in screen coordinates (Right and Bottom exclusive): the content with
    // sway's borders and its own title bar.
    TRect rect;
    bool focused = false;
};

// Whether this session is a sway one whose IPC answers.
bool SwayAvailable();

// The windows the user can see, topmost first: on each output the fullscreen window, then the
// floating ones (the last raised first), then the tiled ones. Windows on hidden workspaces, in
// the scratchpad or behind another tab are left out. Empty with *error (Chinese) when the tree
// cannot be read.
std::vector<SwayWindow> SwayWindows(QString* error);

// The focused window's id, or 0 when the focus is on no window (an empty workspace).
uint32_t SwayFocusedWindow();

// The topmost visible window containing the screen point, or 0 over none.
uint32_t SwayWindowAt(int x, int y);

// The window's rectangle as SwayWindow::rect, or all zero when it is gone or not visible.
TRect SwayWindowRect(uint32_t id);
