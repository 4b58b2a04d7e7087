// The one Xlib call the layer makes, kept apart: Xlib's headers define macros (Bool, Status,
// None, …) that break Qt's headers in the same translation unit.
#pragma once

// Turns on detectable auto-repeat for the client behind display (an Xlib Display*): a held key
// then repeats as presses alone. False when the server's keyboard extension does not support it.
bool SetDetectableAutoRepeat(void* display);
