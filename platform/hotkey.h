// System-wide hot keys: passive key grabs on the root window.
//
// A grab on the root makes the X server give the key press to this program whichever window has
// the focus, and only to it. X matches a grab's modifiers exactly, so each hot key is grabbed
// four times, with and without Caps Lock and Num Lock, which the user expects to make no
// difference.
#pragma once

#include <cstdint>

#include "platform/windows.h"

// The one modifier the program combines with its keys.
constexpr uint32_t MOD_CONTROL = 0x2;

// Virtual-key codes of the function keys; F1 is 0x70 and the rest follow in order.
constexpr uint32_t VK_F7 = 0x76;
constexpr uint32_t VK_F8 = 0x77;
constexpr uint32_t VK_F9 = 0x78;
constexpr uint32_t VK_F10 = 0x79;
constexpr uint32_t VK_F11 = 0x7A;
constexpr uint32_t VK_F12 = 0x7B;

// Whether keys can be held for the whole desktop at all. A Wayland compositor gives keys only to
// the window that has the focus; there every RegisterHotKey fails.
bool HasGlobalKeys();

// From now on each press of Ctrl+key (Caps Lock and Num Lock in any state, no other modifier),
// and each auto-repeat of it while it is held, posts WM_HOTKEY to window with wParam = id and
// lParam = modifiers | key << 16; the press reaches no other program.
// False, with nothing registered, when the combination is registered already (by this program,
// or by another client that holds the grab: X answers BadAccess), modifiers is not MOD_CONTROL,
// key is not a function key F1 to F24, or the keyboard has no such key.
bool RegisterHotKey(HWND window, int id, uint32_t modifiers, uint32_t key);

// Releases the grabs of the hot key registered under id for window; other clients' grabs of the
// same combination are untouched. False when there is no such hot key.
bool UnregisterHotKey(HWND window, int id);
