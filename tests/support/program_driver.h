// The real program, copied into a folder of its own and driven as a user drives it: key presses
// and clicks through XTest (xdotool), windows and files observed from outside.
#pragma once

#include <gtest/gtest.h>

#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "tests/support/xtest_helpers.h"
#include "tests/support/xtest_input.h"

// Whether the window manager has made window (an id as xdotool prints it) the active window.
bool IsActive(const QString& window);

class Program {
  public:
    explicit Program(const std::string& settings = std::string());
    // A copy started with these changes to the environment ("NAME=value"); with start false only
    // laid out, for a test that has it started another way (by a bus, with a flag).
    Program(const std::string& settings, const QStringList& environment, bool start = true);
    ~Program();
    // The copy of the program in dir.
    std::string Path() const { return dir.Path() + "/tovrix"; }

    // The main window while it is mapped, known by its title and class; empty otherwise.
    QString MainWindow();
    // The main window, looked for again for a while when a search comes back empty.
    QString ShownMainWindow();
    QString TrayIcon();
    // A pop-up menu of the program that is mapped now (the tray's or a menu bar's); empty if none.
    QString ShownMenu();
    // A dialog box of the program (an error box among them) that is mapped now; empty if none.
    QString ShownDialog();
    bool Running() { return process.state() == QProcess::Running; }

    // Opens the tray icon's pop-up menu with the right button and picks an item by its key.
    void TrayCommand(const char* key);
    // Activates the main window and uses its menu: Alt+menu key, then the item's key.
    void MenuCommand(const char* menu, const char* item);
    // Clicks the main window at a point of its client area (menu bar included).
    void ClickInWindow(QPoint at);
    // The files in the program's folder whose names end in suffix, sorted.
    std::vector<std::string> Files(const char* suffix) const;
    // The path of the first recording in the folder whose name ends in suffix once it is finished
    // (it has the index only a closed file has: an AVI's idx1, a fragmented MP4's mfra); empty if
    // none is within timeoutMs.
    std::string FinishedRecording(int timeoutMs = 10000, const char* suffix = ".avi") const;

    TempDir dir;
    QProcess process;
};
