/*
 * Runs other programs and collects what they print. One path spawns a program directly on a pipe,
 * with the overrides laid over this process's environment, then alternates between reading and
 * checking for its end until a deadline. The other hands a command line to the shell and reads to
 * the end of its output, with no time limit. Text put into such a command line needs quoting
 * first; arguments of a direct spawn do not.
 */
#include "tests/support/command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

extern char** environ;

namespace {

// The environment of this process with `overrides` on top, each "NAME=value".
std::vector<std::string> Environment(const std::vector<std::string>& overrides) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        // The name keeps its '=', so an override "PATH=/x" replaces "PATH=/bin" but leaves
        // "PATHS=1" alone.
        const std::string name = text.substr(0, text.find('=') + 1);
        bool replaced = false;
        for (const std::string& o : overrides) replaced |= o.rfind(name, 0) == 0;
        if (!replaced) env.push_back(text);
    }
    env.insert(env.end(), overrides.begin(), overrides.end());
    return env;
}

struct PipeCloser {
    void operator()(FILE* pipe) const { ::pclose(pipe); }
};

}  // namespace

CommandResult RunProgram(const std::vector<std::string>& argv, const CommandOptions& options) {
    CommandResult result;
    if (argv.empty()) return result;
    int out[2];
    // Close-on-exec keeps the raw pipe ends out of the program; the copies that dup2 makes as 1
    // and 2 stay open across the exec.
    if (::pipe2(out, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (options.mergeErrors) posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env = Environment(options.env);
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    // The error number is the return value, not errno.
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    // This process's write end goes as well: while it stayed open, read could never report end of
    // file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        result.output = argv[0] + ": " + std::strerror(spawned);
        return result;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeoutMs);
    auto left = [&] {
        return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now())
                                    .count());
    };
    // The output is read until it closes or the program ends: a program may leave a child of its
    // own behind that keeps the pipe open, and its end is what a caller waits for.
    char buffer[65536];
    int status = 0;
    bool exited = false;
    for (;;) {
        if (left() <= 0) break;
        pollfd fd{out[0], POLLIN, 0};
        // Slices of 50 ms bring the loop round to waitpid when the pipe is silent but still held
        // open.
        const int ready = ::poll(&fd, 1, std::min(left(), 50));
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) {
            const ssize_t got = ::read(out[0], buffer, sizeof buffer);
            if (got > 0) {
                result.output.append(buffer, static_cast<size_t>(got));
                continue;
            }
            if (got == 0 || errno != EINTR) break;
        }
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            // What it wrote just before it ended.
            ::fcntl(out[0], F_SETFL, O_NONBLOCK);
            // Non-blocking, this stops once the pipe is drained, even if a grandchild still holds
            // it.
            for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
                result.output.append(buffer, static_cast<size_t>(got));
            break;
        }
    }
    ::close(out[0]);
    // The output is closed, but the program may still be finishing; it gets what is left of its
    // time before it is killed.
    while (!exited && left() > 0) {
        exited = ::waitpid(pid, &status, WNOHANG) == pid;
        if (!exited) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!exited) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        // The code stays -1, but the output read so far is kept.
        return result;
    }
    // Death by a signal is no exit, so it also leaves -1.
    if (WIFEXITED(status)) result.code = WEXITSTATUS(status);
    return result;
}

std::optional<std::string> RunShellPipeline(const std::string& command) {
    std::unique_ptr<FILE, PipeCloser> pipe(::popen(command.c_str(), "r"));
    if (!pipe) return std::nullopt;
    std::string output;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) output.append(buffer, got);
    // release() keeps the deleter from closing the pipe twice. The status is the shell's, normally
    // that of the last command: "false | cat" counts as success.
    if (::pclose(pipe.release()) != 0) return std::nullopt;
    return output;
}

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    // A quote closes the word, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}
