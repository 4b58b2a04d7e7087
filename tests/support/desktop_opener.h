// A stand-in for the desktop's opener (xdg-open) and its MIME query (xdg-mime), first on PATH
// while it lives, so that the program's hand-overs to the desktop can be seen without starting a
// viewer or a browser.
#pragma once

#include <string>
#include <vector>

#include "tests/support/xtest_helpers.h"

class DesktopOpener {
  public:
    // opensChm: whether the desktop has a default program for compiled help.
    explicit DesktopOpener(bool opensChm);
    ~DesktopOpener();
    DesktopOpener(const DesktopOpener&) = delete;
    DesktopOpener& operator=(const DesktopOpener&) = delete;

    // The argument lists xdg-open was started with so far, one string per start, the arguments
    // joined by newlines.
    std::vector<std::string> Opened() const;
    // Waits until xdg-open has been started count times in all.
    bool WaitForOpened(size_t count, int timeoutMs = 5000) const;

  private:
    TempDir dir_;
    std::string oldPath_;
};
