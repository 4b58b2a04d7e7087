/*
 * Runs the build's install step into a scratch root once per process, on first use, and keeps its
 * outcome for the tests to check.
 */
#include "tests/install/install_support.h"

#include <algorithm>
#include <filesystem>

CommandOptions ToolOptions(std::vector<std::string> env) {
    CommandOptions options;
    options.env = std::move(env);
    options.mergeErrors = true;
    options.timeoutMs = 120000;
    return options;
}

const StagedInstall& StagedInstall::Get() {
    static const StagedInstall staged;
    return staged;
}

StagedInstall::StagedInstall() {
    // DESTDIR goes in front of the prefix, so files land under Root()/usr while the configured
    // prefix stays /usr.
    const ProgramResult install =
        RunProgram(CMAKE_COMMAND, {"--install", TOVRIX_BUILD_DIR, "--prefix", "/usr"},
                   ToolOptions({"DESTDIR=" + Root()}));
    log = install.output;
    ok = install.code == 0;
}

std::vector<std::string> StagedInstall::Tree() const {
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Root()))
        entries.push_back(std::filesystem::relative(entry.path(), Root()).string());
    // Directory iteration order is unspecified; sorting lets two listings be compared directly.
    std::sort(entries.begin(), entries.end());
    return entries;
}
