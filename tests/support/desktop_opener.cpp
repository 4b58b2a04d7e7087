/*
 * Puts shell scripts named after the desktop's tools in a temporary folder and that folder first
 * on PATH. The xdg-open script logs its arguments to a file there, which Opened() parses back into
 * one string per start. That file is the only link between the started processes and the test, so
 * WaitForOpened() just reads it again until it holds enough starts.
 */
#include "tests/support/desktop_opener.h"

#include <sys/stat.h>

#include <QByteArray>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

void WriteScript(const std::string& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
}

}  // namespace

DesktopOpener::DesktopOpener(bool opensChm) {
    const std::string log = dir_.Path() + "/opened";
    // Each start appends its arguments and a separator line, written in one go.
    WriteScript(
        dir_.Path() + "/xdg-open",
        "{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo '--'; } >> '" + log + "'\n");
    WriteScript(dir_.Path() + "/xdg-mime",
                opensChm ? "[ \"$1 $2 $3\" = 'query default application/vnd.ms-htmlhelp' ] && "
                           "echo xchm.desktop\nexit 0\n"
                         : "exit 0\n");
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    qputenv("PATH", QByteArray::fromStdString(dir_.Path() + ":" + oldPath_));
}

DesktopOpener::~DesktopOpener() {
    qputenv("PATH", QByteArray::fromStdString(oldPath_));
}

std::vector<std::string> DesktopOpener::Opened() const {
    std::ifstream in(dir_.Path() + "/opened");
    std::vector<std::string> starts;
    std::string current, line;
    while (std::getline(in, line)) {
        // Only the separator completes a start, so a record still without one is left out: the
        // lines a, b, -- give the single string "a\nb".
        if (line == "--") {
            starts.push_back(current);
            current.clear();
        } else {
            current += (current.empty() ? "" : "\n") + line;
        }
    }
    return starts;
}

bool DesktopOpener::WaitForOpened(size_t count, int timeoutMs) const {
    return WaitUntil([&] { return Opened().size() >= count; }, timeoutMs);
}
