// Saving at each depth the loader may ask to keep, and replacing a user's file safely.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QImageReader>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/imageio/bmp_file.h"
#include "platform/imageio/file_io.h"
#include "platform/sysutils.h"
#include "tests/imageio/test_support.h"

namespace {

namespace fs = std::filesystem;

uint32_t U32At(const std::vector<unsigned char>& bytes, size_t offset) {
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
           uint32_t{bytes[offset + 3]} << 24;
}
uint16_t U16At(const std::vector<unsigned char>& bytes, size_t offset) {
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

int MaxDifference(const QImage& a, const QImage& b) {
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return most;
}

// A picture with odd-width rows, so that every depth but 32 bits pads them, and fourth bytes
// that are neither 0 nor 0xFF, which must not reach the file as alpha.
QImage Picture() {
    QImage image = GradientImage(37, 23);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) line[x] = (line[x] & 0x00FFFFFFu) | (x * 7u) << 24;
    }
    return image;
}

struct DepthCase {
    BmpDepth depth;
    const char* name;
    unsigned bitCount;
    uint32_t compression;
    uint32_t pixelOffset;
    int tolerance;    // how far a channel may move on its way through the file
    int qtTolerance;  // Qt widens 5- and 6-bit channels by a shift, so 31 reads as 248
};

const DepthCase kDepths[] = {
    {BmpDepth::Rgb555, "5-5-5", 16, 0, 54, 4, 8},
    {BmpDepth::Rgb565, "5-6-5", 16, 3, 66, 4, 8},
    {BmpDepth::Bgr24, "24 bits", 24, 0, 54, 0, 0},
    {BmpDepth::Bgrx32, "32 bits", 32, 0, 54, 0, 0},
};

TEST(BmpDepthTest, EachDepthIsWrittenAsItsHeaderSaysAndReadBackByEveryDecoder) {
    TempDir dir;
    const QImage picture = Picture();
    for (const DepthCase& c : kDepths) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("depth.bmp");
        std::filesystem::remove(path);  // the writers make new files only
        SaveBmpFile(path, picture, c.depth);
        const std::vector<unsigned char> bytes = FileBytes(path);
        const uint32_t stride = (37 * c.bitCount + 31) / 32 * 4;
        ASSERT_EQ(bytes.size(), c.pixelOffset + stride * 23);
        EXPECT_EQ(U32At(bytes, 2), bytes.size());    // bfSize
        EXPECT_EQ(U32At(bytes, 10), c.pixelOffset);  // bfOffBits
        EXPECT_EQ(U32At(bytes, 14), 40u);            // biSize
        EXPECT_EQ(U32At(bytes, 22), 23u);            // biHeight: positive, bottom-up
        EXPECT_EQ(U16At(bytes, 28), c.bitCount);     // biBitCount
        EXPECT_EQ(U32At(bytes, 30), c.compression);  // biCompression
        EXPECT_EQ(U32At(bytes, 34), stride * 23);    // biSizeImage
        EXPECT_EQ(U32At(bytes, 38), 2835u);          // 72 dpi
        if (c.compression == 3) {
            EXPECT_EQ(U32At(bytes, 54), 0xF800u);
            EXPECT_EQ(U32At(bytes, 58), 0x07E0u);
            EXPECT_EQ(U32At(bytes, 62), 0x001Fu);
        }
        // Nothing but pixels in the padding, and nothing readers could take for alpha: no top
        // bit in 5-5-5 pixels, no fourth byte in 32-bit ones.
        const uint32_t pixelBytes = 37 * c.bitCount / 8;
        for (uint32_t row = 0; row < 23; ++row) {
            const uint32_t start = c.pixelOffset + row * stride;
            for (uint32_t i = pixelBytes; i < stride; ++i) ASSERT_EQ(bytes[start + i], 0) << row;
            for (uint32_t x = 0; x < 37; ++x) {
                if (c.depth == BmpDepth::Rgb555) {
                    ASSERT_EQ(U16At(bytes, start + 2 * x) & 0x8000, 0);
                } else if (c.depth == BmpDepth::Bgrx32) {
                    ASSERT_EQ(bytes[start + 4 * x + 3], 0);
                }
            }
        }

        BmpDepth depth{};
        const QImage ours = LoadBmpFile(path, &depth);
        EXPECT_EQ(depth, c.depth);
        EXPECT_LE(MaxDifference(ours, picture), c.tolerance);
        // Saving what was loaded at the depth it asks for loses nothing more.
        std::filesystem::remove(dir.File("again.bmp"));
        SaveBmpFile(dir.File("again.bmp"), ours, depth);
        EXPECT_EQ(FileBytes(dir.File("again.bmp")), bytes);

        QImageReader reader(QString::fromStdString(path));
        const QImage qt = reader.read().convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(qt.isNull()) << reader.errorString().toStdString();
        EXPECT_FALSE(qt.hasAlphaChannel());
        EXPECT_LE(MaxDifference(qt, ours), c.qtTolerance);

        if (!ImageMagickPresent()) continue;
        EXPECT_EQ(
            RunShellPipeline("/usr/bin/identify -format '%w %h %[opaque]' " + ShellQuote(path)),
            "37 23 true");
        const std::vector<uint32_t> magick = ImageMagickPixels(path);
        ASSERT_EQ(magick.size(), 37u * 23u);
        QImage magickImage(37, 23, QImage::Format_RGB32);
        std::copy(magick.begin(), magick.end(), reinterpret_cast<QRgb*>(magickImage.bits()));
        EXPECT_LE(MaxDifference(magickImage, ours), c.bitCount == 16 ? 1 : 0);
    }
}

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Sets the umask for the lifetime of the object.
class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;
    ~ScopedUmask() { ::umask(m_old); }

  private:
    mode_t m_old;
};

TEST(ReplaceBmpFileTest, ReplacesKeepingTheModeFollowingLinksAndLeavingNothingElse) {
    TempDir dir;
    const ScopedUmask umask(027);
    const std::string path = dir.File("picture.mask.bmp");
    SaveBmpFile(path, GradientImage(5, 4));
    ::chmod(path.c_str(), 0604);

    const QImage picture = GradientImage(37, 23);
    ReplaceBmpFile(path, picture, BmpDepth::Bgr24);
    EXPECT_EQ(LoadBmpFile(path), picture);
    EXPECT_EQ(U16At(FileBytes(path), 28), 24);
    EXPECT_EQ(ModeOf(path), 0604u);

    // A new file gets what the umask leaves of 0666.
    const std::string fresh = dir.File("fresh.mask.bmp");
    ReplaceBmpFile(fresh, picture, BmpDepth::Rgb565);
    EXPECT_EQ(ModeOf(fresh), 0640u);

    // Through a link, the file it names is replaced and the link stays a link.
    const std::string link = dir.File("link.bmp");
    fs::create_symlink("picture.mask.bmp", link);
    ReplaceBmpFile(link, GradientImage(3, 3), BmpDepth::Bgrx32);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(LoadBmpFile(path), GradientImage(3, 3));
    EXPECT_EQ(Entries(dir.Path()),
              (std::vector<std::string>{"fresh.mask.bmp", "link.bmp", "picture.mask.bmp"}));
}

TEST(ReplaceBmpFileTest, RefusedTargetsKeepWhatTheyHold) {
    TempDir dir;
    const std::string readOnly = dir.File("read-only.bmp");
    SaveBmpFile(readOnly, GradientImage(5, 4));
    ::chmod(readOnly.c_str(), 0444);
    const std::vector<unsigned char> before = FileBytes(readOnly);
    fs::create_directory(dir.File("folder.bmp"));

    struct Case {
        std::string path;
        std::string after;  // what follows the file's name: the program's reason or the system's
    };
    // Root may write any file, but a read-only one is refused by its mode all the same.
    for (const Case& c :
         {Case{readOnly, "：该文件是只读的"}, Case{dir.File("folder.bmp"), "：它不是普通文件"},
          Case{dir.File("missing/x.bmp"), "（No such file or directory）"}}) {
        SCOPED_TRACE(c.path);
        try {
            ReplaceBmpFile(c.path, GradientImage(37, 23), BmpDepth::Bgr24);
            ADD_FAILURE() << "no exception";
        } catch (const EFCreateError& error) {
            EXPECT_EQ(error.Message().toStdString(), "无法创建文件“" + c.path + "”" + c.after);
        }
    }
    EXPECT_EQ(FileBytes(readOnly), before);
    EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"folder.bmp", "read-only.bmp"}));
}

TEST(ReplaceBmpFileTest, AFullOrReadOnlyDiskKeepsTheOldFileWhole) {
    TempDir dir;
    TmpfsMount tiny(dir.File("tiny"), "size=64k");
    if (!tiny.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs (needs root)";
    const std::string path = dir.File("tiny/old.bmp");
    const QImage old = GradientImage(40, 30);
    SaveBmpFile(path, old, BmpDepth::Bgr24);
    const std::vector<unsigned char> before = FileBytes(path);

    try {
        ReplaceBmpFile(path, GradientImage(400, 300), BmpDepth::Bgrx32);
        ADD_FAILURE() << "no exception";
    } catch (const EWriteError& error) {
        EXPECT_EQ(error.Message().toStdString(),
                  "无法写入文件“" + path + "”（No space left on device）");
    }
    EXPECT_EQ(FileBytes(path), before);
    EXPECT_EQ(Entries(dir.File("tiny")), std::vector<std::string>{"old.bmp"});

    ASSERT_TRUE(tiny.RemountReadOnly());
    EXPECT_THROW(ReplaceBmpFile(path, GradientImage(4, 3), BmpDepth::Bgr24), EFCreateError);
    EXPECT_EQ(LoadBmpFile(path), old);
    EXPECT_EQ(Entries(dir.File("tiny")), std::vector<std::string>{"old.bmp"});
}

}  // namespace
