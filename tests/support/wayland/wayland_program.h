// The real program on a sway session of scripts/wlsession, driven as a user drives it: keys and
// clicks through the compositor's seat (scripts/wlinput), windows read from sway's tree with
// swaymsg, the screen read with grim, files observed in the program's folder.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/scratch.h"

// Waits for a condition while this process's event loop runs; false after the time-out.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000);

// A window as sway's tree tells it, its rectangle on the screen with the title bar and borders.
struct SwayView {
    uint32_t id = 0;
    QString name;
    qint64 pid = 0;
    QRect rect;
    // The client's own area inside it, without title bar and borders.
    QRect client;
    bool focused = false;
    bool fullscreen = false;
};

// The windows visible now, read with swaymsg.
std::vector<SwayView> SwayViews();
// The first visible window the predicate takes, waited for; nothing after the time-out.
std::optional<SwayView> WaitForView(const std::function<bool(const SwayView&)>& which,
                                    int timeoutMs = 10000);
// A command to sway through swaymsg; false when sway refused it.
bool Sway(const QString& command);
// From now on, windows that match sway's criteria float at r, title bar included, from the moment
// they show: a window placed after it showed may still be catching up with the size sway gave it
// first, and end at that one.
bool FloatNewWindows(const QString& criteria, const QRect& r);

// What the compositor shows, read with grim (which is what the screen's pixels are).
QImage Grim();

// Keys and the pointer through the compositor's seat: "move X Y", "click [B]", "key COMBO". Each
// run of the input tool starts from a pointer it believes at 0,0, so each run first puts it where
// the last one left it.
class Seat {
  public:
    bool Input(const std::vector<std::string>& actions);
    QPoint Pointer() const { return pointer_; }

  private:
    QPoint pointer_{0, 0};
};

// A copy of the program in a folder of its own, with the given tovrix.ini, started there.
class WaylandProgram {
  public:
    explicit WaylandProgram(const std::string& settings = std::string());
    ~WaylandProgram();
    WaylandProgram(const WaylandProgram&) = delete;
    WaylandProgram& operator=(const WaylandProgram&) = delete;

    bool Running() const { return process_.state() == QProcess::Running; }
    qint64 Pid() const { return process_.processId(); }
    // The main window, once sway shows it.
    std::optional<SwayView> MainWindow(int timeoutMs = 10000) const;
    // Clicks the main window's title bar, which focuses it.
    testing::AssertionResult Focus(Seat& seat);
    // Focuses the main window, then opens a menu of its menu bar with Alt+key, waits until the
    // menu shows, and picks the item by its key.
    testing::AssertionResult MenuCommand(Seat& seat, const char* menu, const char* item);

    // The names in the program's folder that end in suffix, sorted.
    std::vector<std::string> Files(const std::string& suffix) const;
    std::string Path(const std::string& name) const { return dir_.File(name); }

  private:
    TempDir dir_;
    QProcess process_;
};

// A still window of the test: a native Wayland one of tests/wayland whose pixels all differ.
class PatternWindow {
  public:
    PatternWindow(const QString& title, QSize size);
    ~PatternWindow();
    PatternWindow(const PatternWindow&) = delete;
    PatternWindow& operator=(const PatternWindow&) = delete;
    std::optional<SwayView> View(int timeoutMs = 10000) const;

  private:
    QString title_;
    QProcess process_;
};
