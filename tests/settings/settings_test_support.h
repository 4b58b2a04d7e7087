// Scratch folders, small file systems and whole-file helpers for the settings file tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& Path() const { return m_path; }
    std::string File(const std::string& name) const { return (m_path / name).string(); }

  private:
    std::filesystem::path m_path;
};

// A tmpfs mounted on a new folder for the lifetime of the object. Mounting needs root;
// Mounted() tells whether it worked so that a test can skip instead.
class TmpfsMount {
  public:
    TmpfsMount(const std::filesystem::path& where, const std::string& options);
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    ~TmpfsMount();

    bool Mounted() const { return m_mounted; }
    // Makes the mounted file system read-only, keeping what it holds.
    bool RemountReadOnly();

  private:
    std::filesystem::path m_where;
    std::string m_options;
    bool m_mounted = false;
};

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

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);

// The names in a folder, sorted.
std::vector<std::string> FolderEntries(const std::filesystem::path& folder);
