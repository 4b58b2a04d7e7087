/*
 * Creates temporary folders and tmpfs mounts that last as long as their objects. A mount without a
 * given place gets a TempDir of its own, which outlives the unmounting because members are
 * destroyed after the destructor's body. A refused mount is only remembered in m_mounted, whereas
 * a folder that cannot be made throws.
 */
#include "tests/support/scratch.h"

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tovrix_test_XXXXXX").string();
    // mkdtemp replaces the X's in pattern itself, so afterwards it holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::vector<std::string> TempDir::Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_path))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void TempDir::Empty() const {
    for (const auto& entry : std::filesystem::directory_iterator(m_path))
        std::filesystem::remove_all(entry.path());
}

TmpfsMount::TmpfsMount(const std::filesystem::path& where, const std::string& options)
    : m_where(where) {
    // The kernel takes read-only as a flag; tmpfs itself would refuse "ro" among its options.
    std::istringstream parts(options);
    std::string part;
    // "size=1m,ro" leaves "size=1m" in m_options and sets MS_RDONLY; "rw" is dropped, being the
    // default.
    while (std::getline(parts, part, ',')) {
        if (part == "ro")
            m_flags |= MS_RDONLY;
        else if (part != "rw")
            m_options += (m_options.empty() ? "" : ",") + part;
    }
    Mount();
}

TmpfsMount::TmpfsMount(const std::string& options) : TmpfsMount(std::filesystem::path(), options) {}

void TmpfsMount::Mount() {
    if (m_where.empty()) {
        m_own = std::make_unique<TempDir>();
        m_where = m_own->Path();
    }
    std::filesystem::create_directories(m_where);
    m_mounted = ::mount("tmpfs", m_where.c_str(), "tmpfs", m_flags, m_options.c_str()) == 0;
}

TmpfsMount::~TmpfsMount() {
    // MNT_DETACH takes the mount out of the tree even while files on it are open.
    if (m_mounted) ::umount2(m_where.c_str(), MNT_DETACH);
}

bool TmpfsMount::RemountReadOnly() {
    return m_mounted && ::mount("tmpfs", m_where.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                                m_options.c_str()) == 0;
}
