// The desktop's clipboard, which shots are put on for pasting elsewhere.
#pragma once

#include <QImage>

// Puts the picture on the clipboard as an image (PNG, BMP and the other types Qt offers are
// served from it on request). The program owns the clipboard from then on, so the picture stays
// there to paste for as long as the program runs or until something else is copied. On Wayland
// the picture goes as PNG through wl-copy where it is installed, which serves it from then on.
void PutPictureOnClipboard(const QImage& picture);
