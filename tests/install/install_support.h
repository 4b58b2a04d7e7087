// The build installed as a user or a packager installs it, for the tests of the installation.
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "tests/support/xtest_helpers.h"

// How these tests run a tool: what it says on either channel together, with `env` ("NAME=value")
// on top of this process's environment, and time for cpack and lintian, which take a while.
CommandOptions ToolOptions(std::vector<std::string> env = {});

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
