#include "tests/settings/settings_test_support.h"

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

AsNobody::AsNobody() {
    // The group goes first: once the user is no longer root, it may not change the group.
    if (::setegid(kGid) != 0 || ::seteuid(kUid) != 0)
        throw std::runtime_error("cannot take the identity of nobody");
}

AsNobody::~AsNobody() {
    if (::seteuid(0) != 0 || ::setegid(0) != 0) std::terminate();
}

std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
