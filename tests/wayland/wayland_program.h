// The real program on a Wayland test session (scripts/wlsession), driven as a user drives it:
// keys through the compositor (scripts/wlinput), notices through the desktop's notification
// server, files in the program's folder.
#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <string>
#include <vector>

#include "tests/support/notification_server.h"
#include "tests/support/scratch.h"

// Keys and pointer through the compositor: wlinput's actions ("key", "alt+a", "key", "r").
bool SendInput(const QStringList& actions);

class WaylandProgram {
  public:
    // A copy of the program in a folder of its own, with `settings` as its tovrix.ini, started on
    // the session. Its notices go to `notices`.
    WaylandProgram(const NotificationServer& notices, const std::string& settings);
    ~WaylandProgram();
    WaylandProgram(const WaylandProgram&) = delete;
    WaylandProgram& operator=(const WaylandProgram&) = delete;

    bool Running() const { return process.state() == QProcess::Running; }
    // Whether it started and told the user what it tells at every start on Wayland.
    bool Started() const { return started_; }

    // Uses the main window's menu: Alt+menu, then the item's key. Nothing outside the program
    // tells when its new window has the keyboard, so the keys go again until the program shows
    // that it got them: a notice other than those `before` counted, or a new file ending in
    // `fileSuffix` (may be null). False when it never did within timeoutMs.
    bool MenuCommand(char menu, char item, qsizetype before, const char* fileSuffix,
                     int timeoutMs = 30000);

    // The notices since `before` (a count of Summaries()), and waiting for one of them.
    QStringList NoticesSince(qsizetype before) const;
    bool WaitForNotice(const QString& text, qsizetype before, int timeoutMs = 30000) const;

    std::vector<std::string> Files(const char* suffix) const;
    // The first recording once it is finished (it has the index only a closed file has); empty
    // when there is none within timeoutMs.
    std::string FinishedRecording(int timeoutMs = 20000) const;
    // The program's tovrix.ini as it is now.
    std::string Settings() const;

    TempDir dir;
    QProcess process;

  private:
    const NotificationServer& notices_;
    bool started_ = false;
};

// Waits, with the event loop running, until done holds; whether it did within timeoutMs.
bool WaitFor(const std::function<bool()>& done, int timeoutMs);
