// The build installed as a user or a packager installs it, for the tests of the installation.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "tests/support/xtest_helpers.h"

struct RunResult {
    int code = -1;   // -1 when the tool could not be started or did not finish
    QString output;  // standard output and error together
};

// Runs a tool without a shell, with `env` on top of this process's environment.
RunResult RunTool(const QString& program, const QStringList& args,
                  const QProcessEnvironment& env = QProcessEnvironment(), int timeoutMs = 120000);

// The build installed under <Root()>/usr with DESTDIR, as `cmake --install` lays it out, once for
// the whole test program.
class StagedInstall {
  public:
    static const StagedInstall& Get();
    const std::string& Root() const { return dir_.Path(); }
    std::string Usr() const { return Root() + "/usr"; }
    // Every file and folder under the root, relative to it, sorted.
    std::vector<std::string> Tree() const;
    // What `cmake --install` said, for failure messages.
    QString log;
    bool ok = false;

  private:
    StagedInstall();
    TempDir dir_;
};
