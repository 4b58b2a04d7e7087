// Scratch space for tests and benchmarks: temporary folders and small file systems that fill up
// or refuse writes. Needs no display.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::string& Path() const { return m_path; }
    // The path of `name` inside the folder.
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    // The names the folder holds, sorted.
    std::vector<std::string> Files() const;
    // Removes what the folder holds, keeping the folder.
    void Empty() const;

  private:
    std::string m_path;
};

// A tmpfs mounted for the lifetime of the object, with options as `mount -o` takes them ("ro"
// among them makes it read-only). Mounting needs root; Mounted() tells whether it worked, so that
// a test can skip instead.
class TmpfsMount {
  public:
    // Mounts on `where`, made first when it does not exist.
    TmpfsMount(const std::filesystem::path& where, const std::string& options);
    // Mounts on a temporary folder of its own.
    explicit TmpfsMount(const std::string& options);
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    ~TmpfsMount();

    bool Mounted() const { return m_mounted; }
    // Where it is mounted; empty when mounting failed.
    std::string Path() const { return m_mounted ? m_where.string() : std::string(); }
    // Makes the mounted file system read-only, keeping what it holds.
    bool RemountReadOnly();

  private:
    void Mount();

    std::unique_ptr<TempDir> m_own;
    std::filesystem::path m_where;
    unsigned long m_flags = 0;
    std::string m_options;  // without the ones that are flags
    bool m_mounted = false;
};
