/*
 * Answers each lookup by fetching the server's whole keyboard map and scanning it; nothing is
 * cached, so a changed map counts from the next call.
 */
#include "platform/x11/keyboard.h"

#include <algorithm>

#include "platform/x11/xcb.h"

std::vector<xcb_keycode_t> KeycodesOf(xcb_keysym_t keysym, int columns) {
    xcb_connection_t* c = XConnection();
    const xcb_setup_t* setup = xcb_get_setup(c);
    // Both ends are inclusive: 8 to 255 makes 248 keys.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto map = XcbGet(xcb_get_keyboard_mapping_reply,
                      xcb_get_keyboard_mapping(c, setup->min_keycode, count));
    std::vector<xcb_keycode_t> keycodes;
    if (!map) return keycodes;
    const int perKey = map->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    for (int i = 0; i < count; ++i)
        for (int column = 0; column < std::min(perKey, columns); ++column)
            if (syms[i * perKey + column] == keysym) {
                keycodes.push_back(static_cast<xcb_keycode_t>(setup->min_keycode + i));
                // A key with the keysym in both columns is listed once.
                break;
            }
    return keycodes;
}

xcb_keycode_t KeycodeOf(xcb_keysym_t keysym) {
    // 0 is free to mean none, as X keycodes start at 8.
    const std::vector<xcb_keycode_t> keycodes = KeycodesOf(keysym, 1);
    return keycodes.empty() ? 0 : keycodes.front();
}
