// Keys and the pointer as a user works them, through XTest on the test's own connection.
#pragma once

#include <xcb/xcb.h>

#include <QString>
#include <QStringList>
#include <initializer_list>

#include "platform/x11/keyboard.h"

// Keysyms the tests press.
constexpr uint32_t kXkShiftL = 0xFFE1, kXkControlL = 0xFFE3, kXkAltL = 0xFFE9, kXkCapsLock = 0xFFE5,
                   kXkNumLock = 0xFF7F, kXkF7 = 0xFFC4, kXkF8 = 0xFFC5, kXkF9 = 0xFFC6,
                   kXkF10 = 0xFFC7, kXkF11 = 0xFFC8, kXkF12 = 0xFFC9;

// Returns once Qt's main thread has taken every event the X server sent this process until now
// (a marker sent to ourselves comes back after them) and has run one more pass of its event loop
// for what they led to. False, with a failure, when the marker never came back.
bool AwaitEventsSoFar();

// The input functions below return once the server has done the input and this process has had
// every event it caused (AwaitEventsSoFar). What another process does with the input is its own
// business: a caller waits for that condition itself.

// Presses the keys in order and releases them in reverse, as fingers do for a combination.
void PressKeys(std::initializer_list<uint32_t> keysyms);

// Holds the combination down for holdMs (long enough for the keyboard to repeat), then lets go.
void HoldKeys(std::initializer_list<uint32_t> keysyms, int holdMs);

// Runs xdotool, which acts as a user on the windows it finds, and returns what it printed,
// trimmed.
QString Xdo(const QStringList& args);

// Moves the pointer (raw motion events, as a real mouse gives). In this process the mouse hook
// has handed the move on by the time it returns.
void FakeMove(int x, int y);
// Moves the pointer as a program moves it (WarpPointer): no device moved, so no raw motion event
// tells the mouse hook; a press after it is the first the hook hears of the new place.
void WarpPointer(int x, int y);
// Presses or releases the left button where the pointer is.
void FakeButton(bool press);
// Presses and releases the left button where the pointer is.
void FakeClick();
// Presses and releases the left button in one go, with nothing in between, as a touchpad tap
// does: the window under the pointer may act on the release before anyone has seen the press.
void FakeTap();
