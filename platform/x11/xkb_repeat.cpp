/*
 * Requests the mode through Xkb and returns the support flag it fills.
 */
#include "platform/x11/xkb_repeat.h"

#include <X11/XKBlib.h>

bool SetDetectableAutoRepeat(void* display) {
    Bool supported = False;
    XkbSetDetectableAutoRepeat(static_cast<Display*>(display), True, &supported);
    return supported == True;
}
