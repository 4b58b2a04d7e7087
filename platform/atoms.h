// The global atom table: names shared under small numbers, counted by reference.
//
// X has atoms of its own, but they are never deleted and their numbers are the server's. The
// program needs numbers of its own to name its hot keys by: a name gets a number from 0xC000 to
// 0xFFFF, adding it again returns the same number and counts one more reference, and deleting
// it as often as it was added frees the number.
#pragma once

#include <cstdint>

using ATOM = uint16_t;

// Adds a reference to the name (compared without regard to ASCII case) and returns its number,
// or 0 for a null or empty name, a name longer than 255 bytes, or a full table.
ATOM GlobalAddAtomA(const char* name);

// Drops one reference; the number is freed with the last one. An unknown number is ignored.
void GlobalDeleteAtom(ATOM atom);

// Copies the name the number stands for, as it was first added, into buffer (at most size - 1
// bytes and a terminating zero) and returns the bytes copied; 0 for a number not in use.
unsigned GlobalGetAtomNameA(ATOM atom, char* buffer, int size);
