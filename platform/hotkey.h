// System-wide hot keys.
//
// On X11 a hot key is a passive key grab on the root window: the X server gives the press to this
// program whichever window has the focus, and only to it. X matches a grab's modifiers exactly, so
// each hot key is grabbed four times, with and without Caps Lock and Num Lock, which the user
// expects to make no difference. On Wayland the desktop's GlobalShortcuts portal binds them where
// it has one; the desktop may let the user choose other keys there.
#pragma once

#include <QKeyCombination>
#include <QString>
#include <cstdint>
#include <functional>

#include "platform/windows.h"

// Modifiers as RegisterHotKey takes them.
constexpr uint32_t MOD_ALT = 0x1;
constexpr uint32_t MOD_CONTROL = 0x2;
constexpr uint32_t MOD_SHIFT = 0x4;
constexpr uint32_t MOD_WIN = 0x8;

// Virtual-key codes of the function keys; F1 is 0x70 and the rest follow in order to F24.
constexpr uint32_t VK_F1 = 0x70;
constexpr uint32_t VK_F7 = 0x76;
constexpr uint32_t VK_F8 = 0x77;
constexpr uint32_t VK_F9 = 0x78;
constexpr uint32_t VK_F10 = 0x79;
constexpr uint32_t VK_F11 = 0x7A;
constexpr uint32_t VK_F12 = 0x7B;
constexpr uint32_t VK_F24 = 0x87;

// What became of a registration.
enum class HotKeyResult {
    Registered,
    // Another client holds the combination (X answers BadAccess), or this program does already.
    Taken,
    // The keyboard has no key that gives it (no keycode on this X server), or the combination is
    // no key at all (a modifier alone, an empty combination).
    NoSuchKey,
    // The display system holds no keys for the whole desktop (Wayland without the portal).
    Unavailable,
};

// Whether keys can be held for the whole desktop at all: always on X11; on Wayland only where the
// desktop's portal has GlobalShortcuts (KDE). Where it is false every registration is Unavailable.
bool HasGlobalKeys();

// From now on each press of key (Ctrl, Alt, Shift and the logo key exactly as key has them; Caps
// Lock and Num Lock in any state), and each auto-repeat of it while it is held, posts WM_HOTKEY to
// window with wParam = id; the press reaches no other program. Through the portal the key is the
// one the desktop bound (key is only asked for), and a press posts once: the desktop sends no
// repeats. description says in Chinese what
// the key does, for desktops that list programs' keys (the portal's dialog). Nothing is
// registered unless the result is Registered.
HotKeyResult RegisterHotKey(HWND window, int id, QKeyCombination key, const QString& description);

// The same for a function key F1 to F24 as a virtual-key code with MOD_* flags; false for
// anything else and whenever the combination above is not Registered.
bool RegisterHotKey(HWND window, int id, uint32_t modifiers, uint32_t key);

// The lParam of the WM_HOTKEY a press of key posts: its MOD_* flags in the low word and its
// virtual-key code in the high one (Qt's key code where it is not a function key).
intptr_t HotKeyMessageParam(QKeyCombination key);

// Whether the keyboard has a key for the combination, so that registering it can ever work (X: a
// keycode gives its keysym). True where the desktop chooses keys itself.
bool HotKeyExists(QKeyCombination key);

// Releases the hot key registered under id for window; other clients' grabs of the same
// combination are untouched. False when there is no such hot key.
bool UnregisterHotKey(HWND window, int id);

// Where a display system learns only later what became of the keys (the portal's dialog: bound,
// refused, the keys the desktop gave them), it tells the user through report, in Chinese. Until
// one is set such news is dropped.
void SetHotKeyReport(std::function<void(const QString& text)> report);
// For display systems: hands text to the report set above, if any.
void ReportHotKeys(const QString& text);
