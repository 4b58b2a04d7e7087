// Handing documents and addresses to the desktop: the program shows neither help nor web pages
// itself, the user's own viewer and browser do.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

#include "platform/windows.h"

constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMAXIMIZED = 3;

// Opens a document (a narrow path) or an address with the program the desktop has for it,
// through xdg-open, started detached with it as its one argument (no shell sees it), and does not
// wait for it. Only the verb "open" without parameters is known; the owner, the folder and the
// show command are taken as given. Returns a value above 32 when the opener was started, 2 when
// it could not be.
intptr_t ShellExecuteA(HWND owner, const char* verb, const char* file, const char* parameters,
                       const char* directory, int show);

// Asks the desktop, without blocking, whether it has a default program for the MIME type, and
// calls then(answer) from the message loop once it knows. A desktop without xdg-mime has none.
void QueryDesktopOpens(const QString& mimeType, std::function<void(bool)> then);
