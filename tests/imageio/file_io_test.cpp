#include "platform/imageio/file_io.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <numeric>

#include "platform/codepage.h"
#include "platform/sysutils.h"
#include "tests/imageio/test_support.h"

namespace {

using Pieces = std::vector<std::span<const unsigned char>>;

TEST(WriteNewFileTest, WritesPiecesInOrderAcrossManyWritevCalls) {
    TempDir dir;
    // More pieces than one writev call takes, some of them empty, and two larger than the slices
    // the file goes out in, so that the batching and the bookkeeping of where each call stopped
    // are both exercised.
    std::vector<std::vector<unsigned char>> chunks;
    for (int i = 0; i < 3 * IOV_MAX + 7; ++i) {
        chunks.emplace_back(static_cast<size_t>(i % 5), static_cast<unsigned char>(i));
        if (i == 3 || i == IOV_MAX + 1) {
            std::vector<unsigned char> large(700001);
            for (size_t k = 0; k < large.size(); ++k) large[k] = static_cast<unsigned char>(k * 7);
            chunks.push_back(std::move(large));
        }
    }
    Pieces pieces(chunks.begin(), chunks.end());
    std::vector<unsigned char> expected;
    for (const auto& chunk : chunks) expected.insert(expected.end(), chunk.begin(), chunk.end());

    const std::string path = dir.File("pieces.bin");
    WriteNewFile(path, pieces);
    EXPECT_EQ(FileBytes(path), expected);
    EXPECT_EQ(ReadWholeFile(path).ToVector(), expected);
}

TEST(WriteNewFileTest, NeverTouchesWhatHasTheNameAlready) {
    // A file, a link to one and a link that leads nowhere (planted in a shared folder, say): each
    // is refused as taken, and neither the file nor anything a link leads to is written.
    TempDir dir;
    const std::vector<unsigned char> kept(1000, 'x'), content(10, 'y');
    WriteNewFile(dir.File("old.bin"), {kept});
    std::filesystem::create_symlink(dir.File("old.bin"), dir.File("link.bin"));
    std::filesystem::create_symlink(dir.File("target.bin"), dir.File("dangling.bin"));
    for (const char* name : {"old.bin", "link.bin", "dangling.bin"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(WriteNewFile(dir.File(name), {content}), EFileExists);
    }
    EXPECT_EQ(FileBytes(dir.File("old.bin")), kept);
    EXPECT_FALSE(std::filesystem::exists(dir.File("target.bin")));
}

TEST(WriteNewFileTest, NoPiecesGivesAnEmptyFile) {
    TempDir dir;
    const std::string path = dir.File("empty.bin");
    WriteNewFile(path, {});
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(ReadWholeFile(path).size, 0u);
}

TEST(WriteNewFileTest, ChinesePathIsStoredAsUtf8) {
    TempDir dir;
    const QString name = QString::fromUtf8("截图_中文_文件.bin");
    const AnsiString narrow = ToAnsi(QString::fromStdString(dir.Path()) + "/" + name);
    ASSERT_NE(narrow, dir.File(name.toStdString())) << "the test needs GB18030 bytes";

    const std::vector<unsigned char> content = {1, 2, 3};
    WriteNewFile(narrow, {content});
    EXPECT_EQ(FileBytes(dir.File(name.toStdString())), content);
    EXPECT_EQ(ReadWholeFile(narrow).ToVector(), content);
}

TEST(WriteNewFileTest, MissingFolderThrowsCreateErrorNamingThePath) {
    TempDir dir;
    const std::string path = dir.File("no such folder/out.bin");
    const std::vector<unsigned char> content = {1};
    try {
        WriteNewFile(path, {content});
        FAIL() << "no exception";
    } catch (const EFCreateError& error) {
        EXPECT_EQ(error.Message().toStdString(),
                  "无法创建文件“" + path + "”（No such file or directory）");
    }
}

TEST(WriteNewFileTest, ReadOnlyFolderThrowsCreateError) {
    TempDir dir;
    const auto folder = dir.File("readonly");
    std::optional<TmpfsMount> mount;
    if (::geteuid() == 0) {
        // Root writes through permission bits, so only a read-only file system stops it.
        mount.emplace(folder, "ro,size=64k");
        if (!mount->Mounted()) GTEST_SKIP() << "cannot mount a read-only tmpfs";
    } else {
        std::filesystem::create_directory(folder);
        std::filesystem::permissions(
            folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    const std::string path = folder + "/out.bin";
    const std::vector<unsigned char> content = {1};
    EXPECT_THROW(WriteNewFile(path, {content}), EFCreateError);
    EXPECT_FALSE(std::filesystem::exists(path));
    if (!mount) std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
}

TEST(ReadWholeFileTest, FailuresThrowOpenErrorNamingThePath) {
    // Only regular files are read: a FIFO would block the program in open() until a writer came,
    // and a device such as /dev/zero never ends. Both are refused before a byte is read.
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.File("pipe.bmp").c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string tail;
    };
    for (const Case& c :
         {Case{dir.File("missing.bin"), "（No such file or directory）"},
          Case{dir.Path(), "：它是文件夹，不是文件"},
          Case{dir.File("pipe.bmp"), "：它不是普通文件"}, Case{"/dev/zero", "：它不是普通文件"}}) {
        try {
            ReadWholeFile(c.path);
            ADD_FAILURE() << c.path << ": no exception";
        } catch (const EFOpenError& error) {
            EXPECT_EQ(error.Message().toStdString(), "无法读取文件“" + c.path + "”" + c.tail);
        }
    }
}

TEST(ReadWholeFileTest, ReadsNoFurtherThanTheLimit) {
    TempDir dir;
    const std::vector<unsigned char> content(100000, 'z');
    WriteNewFile(dir.File("big.bin"), {content});
    EXPECT_EQ(ReadWholeFile(dir.File("big.bin"), 10).size, 10u);
    EXPECT_EQ(ReadWholeFile(dir.File("big.bin"), 1 << 20).size, content.size());
}

TEST(ReadWholeFileTest, ReadsFilesWhoseSizeIsNotKnownInAdvance) {
    // /proc files report a size of 0 but have content.
    const std::vector<unsigned char> content = ReadWholeFile("/proc/self/status").ToVector();
    const std::string text(content.begin(), content.end());
    EXPECT_NE(text.find("Name:"), std::string::npos);
    EXPECT_NE(text.find("VmRSS:"), std::string::npos);
}

}  // namespace
