// The font dialog run on a font of the program's own: it opens on that font and, when confirmed,
// sets it, so a cancel leaves the font as it was.
#pragma once

#include "platform/font.h"

class QFontDialog;

// Shows the dialog with the font and, when the user confirms, copies the choice back into it.
// Returns whether the user confirmed.
bool ExecuteFontDialog(QFontDialog* dialog, TFont& font);
