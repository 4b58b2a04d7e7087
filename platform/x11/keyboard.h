// Keys of the X server's keyboard map, found by the keysym they give.
#pragma once

#include <xcb/xcb.h>

#include <vector>

// Every key whose first `columns` keysyms (1: unshifted only, 2: shifted as well) include keysym,
// in keycode order; a keyboard may have a key twice. Empty when there is none.
std::vector<xcb_keycode_t> KeycodesOf(xcb_keysym_t keysym, int columns = 2);

// The first key whose unshifted keysym is keysym, as a user's finger finds it; 0 when there is
// none.
xcb_keycode_t KeycodeOf(xcb_keysym_t keysym);
