// A compositing manager and windows that paint themselves, on the test's private X server: what a
// desktop of today has and the server-painted test windows do not.
#pragma once

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegion>
#include <QString>

#include "tests/support/xtest_helpers.h"

// The pixels inside area that differ between two pictures of the screen.
QRegion ChangedPixels(const QImage& before, const QImage& after, const QRect& area);

// Reads the screen (a plain GetImage) until the pixels inside area that differ from before are
// exactly expected, or timeoutMs passes: under a compositing manager a change reaches the screen
// some time after the server made it, when the compositor gets to paint it. Returns the last
// picture read, for the caller to check and, on a time-out, to show what the screen had instead.
QImage AwaitScreen(const QImage& before, const QRegion& expected, const QRect& area,
                   int timeoutMs = 5000);
// Whether two sets of pixels are the same; if not, where they differ.
testing::AssertionResult SamePixels(const QRegion& actual, const QRegion& expected);
// Whether every pixel of the region shows what a figure in the pen's colour (0xRRGGBB) shows over
// a compositor: the pen's colour, or black or white, whichever stands out from the pixel before.
bool InPenTones(const QImage& now, const QImage& before, const QRegion& region, uint32_t pen);
// Waits (bounded) until the screen above the panel stops changing: a compositor or a program
// that paints itself has finished its picture.
void AwaitSteadyScreen();

// The screen read through the program's own grab, which waits for the last drawing to show.
QImage GrabbedScreen();

// picom, the compositor Debian packages with the fewest dependencies, on the xrender backend with
// no shadows and no fading, for as long as this lives. It comes up owning _NET_WM_CM_S0 with the
// screen painted; it goes with its selection released and the windows repainted.
class Compositor {
  public:
    Compositor();
    ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    // Ends it as a crash would; the destructor then only waits for the screen.
    void Kill();

  private:
    void AwaitGone();

    TempDir dir_;
    QProcess process_;
};

// A window of another process that paints itself: its program fills it with rgb (0xRRGGBB) on
// every exposure, paintDelayMs after the exposure arrives, as a slow program does. Frameless, the
// window manager leaves it undecorated and its edges are the program's own pixels. It reports the
// presses it gets.
class PainterWindow {
  public:
    PainterWindow(const QRect& geometry, uint32_t rgb, int paintDelayMs, bool frameless = false);
    ~PainterWindow();
    PainterWindow(const PainterWindow&) = delete;
    PainterWindow& operator=(const PainterWindow&) = delete;

    xcb_window_t Id() const { return id_; }
    // The presses the window has got so far.
    int Presses();

  private:
    QProcess process_;
    xcb_window_t id_ = 0;
    int presses_ = 0;
};

// An xterm with a screen of text, white on black; its program draws the text on each exposure.
class Xterm {
  public:
    // At (x, y), 80 × 24 characters.
    Xterm(int x, int y);
    ~Xterm();
    Xterm(const Xterm&) = delete;
    Xterm& operator=(const Xterm&) = delete;

    xcb_window_t Id() const { return id_; }

  private:
    QProcess process_;
    xcb_window_t id_ = 0;
};
