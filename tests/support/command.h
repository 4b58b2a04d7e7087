// Command-line tools run by tests and benchmarks as independent readers and as a user's tools.
// Needs no display.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct CommandResult {
    int code = -1;       // the exit code; -1 when it could not start, was killed or timed out
    std::string output;  // standard output, with standard error when asked for
};

struct CommandOptions {
    // "NAME=value" entries on top of this process's environment.
    std::vector<std::string> env;
    // Standard error into the output as well; otherwise it goes to the test's own.
    bool mergeErrors = false;
    // Killed after this long; the result then says -1.
    int timeoutMs = 120000;
};

// Runs a program (found on PATH) with its arguments, without a shell, its input empty.
CommandResult RunProgram(const std::vector<std::string>& argv, const CommandOptions& options = {});

// Runs a shell command line, for the few callers that need a pipeline or the shell's own
// redirections; its standard output, or nothing when it could not run or failed.
std::optional<std::string> RunShellPipeline(const std::string& command);

// Quotes text as one shell word.
std::string ShellQuote(const std::string& text);
