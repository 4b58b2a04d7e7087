// Keys and the pointer as a user works them, through XTest on the test's own connection.
#pragma once

#include <xcb/xcb.h>

#include <QString>
#include <QStringList>
#include <initializer_list>

#include "platform/keyboard.h"

// Keysyms the tests press.
constexpr uint32_t kXkShiftL = 0xFFE1, kXkControlL = 0xFFE3, kXkAltL = 0xFFE9, kXkCapsLock = 0xFFE5,
                   kXkNumLock = 0xFF7F, kXkF7 = 0xFFC4, kXkF8 = 0xFFC5, kXkF9 = 0xFFC6,
                   kXkF10 = 0xFFC7, kXkF11 = 0xFFC8, kXkF12 = 0xFFC9;

// Presses the keys in order and releases them in reverse, as fingers do for a combination.
void PressKeys(std::initializer_list<uint32_t> keysyms);

// Holds the combination down for holdMs (long enough for the keyboard to repeat), then lets go.
void HoldKeys(std::initializer_list<uint32_t> keysyms, int holdMs);

// Runs xdotool, which acts as a user on the windows it finds, and returns what it printed,
// trimmed.
QString Xdo(const QStringList& args);

// Moves the pointer (raw motion events, as a real mouse gives) and waits for the server.
void FakeMove(int x, int y);
// Presses or releases the left button where the pointer is, and waits for the server.
void FakeButton(bool press);
// Presses and releases the left button where the pointer is.
void FakeClick();
