// Helpers for tests that run on the private X server: windows of known colours, waiting for the
// server and the window manager, temporary folders, and modal dialogs seen as a user sees them.
#pragma once

#include <xcb/xcb.h>

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/command.h"
#include "tests/support/scratch.h"

class QMessageBox;

// Processes Qt events until pred holds or timeoutMs passes; returns pred's last value.
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);

// A round trip to the X server, so that it has done everything asked of it so far, then Qt's
// pending events. With settleMs, events are processed for that long as well: a fixed wait, which
// a caller gives only with a comment saying why no condition can stand for it.
void SyncX(int settleMs = 0);

// The root visual's pixels: its class, depth, bits per pixel and TrueColor masks (0xFF0000, 0xFF00,
// 0xFF and 32 bits at depth 24; 0xF800, 0x7E0, 0x1F and 16 bits at depth 16).
struct RootPixelFormat {
    int visualClass = 0, depth = 0, bitsPerPixel = 0;
    uint32_t red = 0, green = 0, blue = 0;
};
RootPixelFormat RootPixels();
// The pixel value that shows rgb (0xRRGGBB) on a TrueColor root: each channel rounded to the bits
// of its mask, as a drawing program puts a colour on the screen. rgb itself on another class.
uint32_t PixelForRgb(uint32_t rgb);
// The colour (0xRRGGBB) that a pixel value of a TrueColor root shows, each channel scaled to
// 0..255 and rounded (max → 255).
uint32_t RgbForPixel(uint32_t pixel);

// A top-level X window of one background colour (0xRRGGBB), drawn by the X server itself, so its
// pixels are known the moment it is mapped. Optional coloured children make a pattern. On a
// screen of another depth than 24 the colour is the nearest the screen shows (PixelForRgb).
class TestWindow {
  public:
    TestWindow(int x, int y, int width, int height, uint32_t rgb, const char* title = "tovrix-test",
               bool overrideRedirect = false);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    // A child window filling (x, y, w, h) of this window with another colour.
    void AddChild(int x, int y, int width, int height, uint32_t rgb);
    // Repaints the whole window in another colour (0xRRGGBB), at once.
    void SetColour(uint32_t rgb);
    // Maps the window and waits until the window manager has framed and activated it.
    void Show(bool activate = true);
    void Destroy();
    xcb_window_t Id() const { return id_; }

  private:
    xcb_window_t id_ = 0;
    std::vector<xcb_window_t> children_;
    bool overrideRedirect_;
    int x_, y_;
};

// The root window's size as the X server has it now. The connection's set-up data keeps the size
// the screen had when the connection was made, which a resize leaves behind.
QSize ScreenSize();

// The screen at width × height for as long as this lives, then at the size it had before. A real
// mode change (xrandr -s) where the server has a mode of that size, as on Xorg's dummy driver;
// otherwise only the framebuffer is resized (xrandr --fb), which on Xvfb stays within the size
// the server started with. A size that could not be set fails the test.
class ResizedScreen {
  public:
    ResizedScreen(int width, int height);
    ~ResizedScreen();
    ResizedScreen(const ResizedScreen&) = delete;
    ResizedScreen& operator=(const ResizedScreen&) = delete;

  private:
    QSize before_;
};

// The sizes a test takes the screen through while the program runs, each reached from the one
// before: smaller than the start size (1920 × 1080) and, where the server has real modes past it
// (scripts/xsession --xorg-dummy, which sets TOVRIX_TEST_SERVER=xorg-dummy), larger, and cut in
// one direction only. The last is the start size again.
std::vector<QSize> ScreenSizesToVisit();

// The screen as the X server holds it now, at its present size, read with a plain GetImage
// (independent of the code under test); on a TrueColor screen of other masks than depth 24's,
// each pixel as RgbForPixel gives it.
QImage ScreenImage();

// What a modal dialog showed.
struct SeenDialog {
    bool shown = false;
    QString title, text;
    int icon = 0;         // QMessageBox::Icon
    QStringList buttons;  // the buttons' texts, as they read on the screen
};
// What the message box shows, read before the box is dismissed.
SeenDialog SeeMessageBox(const QMessageBox& box);
// Runs action; the first modal message box it opens is read and dismissed as a user would.
SeenDialog RunAndDismissDialog(const std::function<void()>& action);

// RunProgram (tests/support/command.h) for callers that hold Qt strings, its output read as UTF-8.
struct ProgramResult {
    int code = -1;
    QString output;
};
ProgramResult RunProgram(const QString& program, const QStringList& args,
                         const CommandOptions& options = {});

// The main window of the Tovrix process pid while it is mapped, known by its title and by the class
// Qt gives every window of the program (a balloon or a dialog shares the class, not the title);
// empty otherwise.
QString MainWindowOf(qint64 pid);
// A pop-up menu of process pid that is mapped now (a tray menu or a menu bar's drop-down); empty
// if none is.
QString ShownMenuOf(qint64 pid);
// A dialog box of process pid (an error box among them) that is mapped now; empty if none is.
QString ShownDialogOf(qint64 pid);

// Whether a compositing manager owns _NET_WM_CM_S0.
bool CompositorRuns();

// The 32-bit property of the root (e.g. _NET_ACTIVE_WINDOW), or 0.
uint32_t RootProperty(const char* name);

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
