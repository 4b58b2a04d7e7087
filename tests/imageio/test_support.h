// Helpers shared by the image file tests: scratch folders, tiny file systems and the command-line
// image tools that serve as independent decoders.
#pragma once

#include <QImage>
#include <cstdint>
#include <filesystem>
#include <optional>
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

// A tmpfs mounted on a folder for the lifetime of the object. Mounting needs root; Mounted()
// tells whether it worked so that a test can skip instead.
class TmpfsMount {
  public:
    TmpfsMount(const std::filesystem::path& where, const std::string& options, bool readOnly);
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    ~TmpfsMount();

    bool Mounted() const { return m_mounted; }

  private:
    std::filesystem::path m_where;
    bool m_mounted = false;
};

// Runs a shell command; the standard output, or nothing when it could not run or exited with
// a failure.
std::optional<std::string> RunTool(const std::string& command);

// Quotes a path for the shell.
std::string ShellQuote(const std::string& text);

bool ImageMagickPresent();

// The pixels of an image as ImageMagick's `convert file txt:-` lists them, as 0xffRRGGBB, row by
// row; empty when convert is absent or fails.
std::vector<uint32_t> ImageMagickPixels(const std::string& path);

std::vector<unsigned char> FileBytes(const std::string& path);

// An RGB32 image whose three channels vary differently along both axes, so that a swapped
// channel, a flipped row order or a shifted column all show.
QImage GradientImage(int width, int height);
