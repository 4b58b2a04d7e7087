// The low-level mouse hook, on XInput 2 raw events.
//
// X has no hooks, but raw events tell every client that selects them on the root about each
// motion and button of the pointer, whichever window gets the event itself. The hook only
// watches: the event still goes where it would have gone without the hook.
#pragma once

#include <cstdint>

constexpr uintptr_t WM_MOUSEMOVE = 0x200;
constexpr uintptr_t WM_LBUTTONDOWN = 0x201;
constexpr uintptr_t WM_LBUTTONUP = 0x202;
constexpr uintptr_t WM_RBUTTONDOWN = 0x204;
constexpr uintptr_t WM_RBUTTONUP = 0x205;
constexpr uintptr_t WM_MBUTTONDOWN = 0x207;
constexpr uintptr_t WM_MBUTTONUP = 0x208;
// The user cancelled the mode the hook serves (Esc on the frozen picture a Wayland desktop's modes
// are chosen on). No position goes with it.
constexpr uintptr_t WM_CANCELMODE = 0x001F;

// What the hook procedure is told of an event: the pointer position in screen coordinates and the
// server's time of the event in milliseconds.
struct MouseEvent {
    int32_t x, y;
    uint32_t time;
};

struct MouseHook;
using HHOOK = MouseHook*;
// The hook only watches, so its procedure has nothing to answer.
using HOOKPROC = void (*)(uintptr_t message, const MouseEvent& event);

// Installs proc as a mouse hook for the whole screen. The procedure runs in the thread that runs
// Qt's event loop and is called with the message and the event, which is valid during the call:
//   motion                   WM_MOUSEMOVE
//   left button (X button 1) WM_LBUTTONDOWN / WM_LBUTTONUP
//   middle button (2)        WM_MBUTTONDOWN / WM_MBUTTONUP
//   right button (3)         WM_RBUTTONDOWN / WM_RBUTTONUP
// Wheel steps (X buttons 4 to 7) and further buttons are not reported. The position is where
// the pointer is when the event is handled, which after quick motion can be ahead of the event.
// Moves are merged: however many arrive in one pass of the event loop, the procedure gets one
// WM_MOUSEMOVE after it, with the latest position; a press or release is never merged and comes
// after the moves before it.
// Returns null for a null procedure, or when the server lacks XInput 2.2.
HHOOK InstallMouseHook(HOOKPROC proc);

// Whether the hook is called for moves at all (it is when installed). A hook whose owner has no
// use for moves at the moment says so, and no moves are asked of the server for it until it
// wants them again; presses and releases still come.
void SetMouseHookWantsMoves(HHOOK hook, bool wanted);

// Stops the calls and frees the hook, also from inside the hook's own call; the raw events are
// deselected when the last hook goes. False for a null or unknown hook.
bool RemoveMouseHook(HHOOK hook);
