// Scratch space for the tests that need no display: temporary folders, small file systems that
// fill up or refuse writes, and command-line tools as independent readers.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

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

// A tmpfs mounted on a folder for the lifetime of the object. Mounting needs root; Mounted()
// tells whether it worked, so that a test can skip instead.
class TmpfsMount {
  public:
    TmpfsMount(const std::filesystem::path& where, const std::string& options,
               bool readOnly = false);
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

// Runs a shell command; its standard output, or nothing when it could not run or failed.
std::optional<std::string> RunCommand(const std::string& command);

// Quotes text as one shell word.
std::string ShellQuote(const std::string& text);
