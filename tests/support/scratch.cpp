#include "tests/support/scratch.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tovrix_test_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

TmpfsMount::TmpfsMount(const std::filesystem::path& where, const std::string& options,
                       bool readOnly)
    : m_where(where), m_options(options) {
    std::filesystem::create_directories(where);
    m_mounted =
        ::mount("tmpfs", where.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, options.c_str()) == 0;
}

TmpfsMount::~TmpfsMount() {
    if (m_mounted) ::umount2(m_where.c_str(), MNT_DETACH);
}

bool TmpfsMount::RemountReadOnly() {
    return m_mounted && ::mount("tmpfs", m_where.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                                m_options.c_str()) == 0;
}

namespace {

struct PipeCloser {
    void operator()(FILE* pipe) const { ::pclose(pipe); }
};

}  // namespace

std::optional<std::string> RunCommand(const std::string& command) {
    std::unique_ptr<FILE, PipeCloser> pipe(::popen(command.c_str(), "r"));
    if (!pipe) return std::nullopt;
    std::string output;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) output.append(buffer, got);
    if (::pclose(pipe.release()) != 0) return std::nullopt;
    return output;
}

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}
