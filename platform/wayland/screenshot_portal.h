// A picture of the whole screen (or of what the user picks) through the desktop portal's
// Screenshot interface: on Wayland a program cannot read the screen itself, the compositor hands
// the picture over as a file.
#pragma once

#include <QImage>
#include <QString>

// Asks the portal for a screenshot and waits for it at most timeoutMs, while the event loop runs
// without user input. interactive lets the desktop show its own dialog (a window or area picker
// on some desktops). On success *image is the picture in QImage::Format_RGB32 and the portal's
// temporary file is removed; otherwise *error says in Chinese, in one sentence, what went wrong
// (no portal, cancelled, refused, no answer, unreadable file) and *image is untouched.
bool TakePortalScreenshot(bool interactive, QImage* image, QString* error, int timeoutMs);

// Whether the file the portal answered with is its own temporary file, which may go once read:
// a regular file (not a link) of ours under /tmp, $TMPDIR or $XDG_RUNTIME_DIR. A file among the
// user's own (~/Pictures, where some desktops save every shot) is never one.
bool IsPortalTemporaryFile(const QString& path);
