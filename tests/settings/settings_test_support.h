// Scratch folders, small file systems and whole-file helpers for the settings file tests.
#pragma once

#include "tests/support/file_bytes.h"
#include "tests/support/scratch.h"

#include <filesystem>
#include <string>
#include <vector>

// Runs the rest of a scope with the effective user and group of `nobody`, so that a test run as
// root meets the permission checks an ordinary user meets.
class AsNobody {
  public:
    AsNobody();
    AsNobody(const AsNobody&) = delete;
    AsNobody& operator=(const AsNobody&) = delete;
    ~AsNobody();

    static constexpr unsigned kUid = 65534;
    static constexpr unsigned kGid = 65534;
};

// The names in a folder, sorted.
std::vector<std::string> FolderEntries(const std::filesystem::path& folder);
