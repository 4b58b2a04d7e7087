#pragma once

#include <QIcon>
#include <QPixmap>

// The program's pictures are drawn in code rather than shipped as files, so they stay sharp at
// every size and need nothing but QtGui. A QGuiApplication must exist before these are called,
// because QPixmap cannot be created without one.

// The eight 16×16 pictures of the main window's image list, in this order:
// 0 the program's mark (also the tray icon), 1 capture desktop, 2 capture active window,
// 3 capture the window under the pointer, 4 capture an area, 5 record, 6 stop recording,
// 7 settings. An index outside 0..7 gives a null QPixmap.
QPixmap ListImage(int index);

// The program's main icon, used for its windows and the application. It holds the mark of
// ListImage(0) drawn afresh at 16, 24, 32, 48, 64 and 128 pixels, so no size is a blurred copy.
QIcon MainIcon();
