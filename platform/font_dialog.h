// The font dialog run on a font of the program's own, as the class library's dialog runs on its
// Font property.
#pragma once

#include "platform/font.h"

class QFontDialog;

// Shows the dialog with the font and, when the user confirms, copies the choice back into it.
// Returns whether the user confirmed.
bool ExecuteFontDialog(QFontDialog* dialog, TFont& font);
