#include "platform/imageio/file_io.h"

#include <gtest/gtest.h>
#include <limits.h>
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

TEST(WriteNewFileTest, TruncatesAnExistingFile) {
    TempDir dir;
    const std::string path = dir.File("old.bin");
    const std::vector<unsigned char> longer(1000, 'x'), shorter(10, 'y');
    WriteNewFile(path, {longer});
    WriteNewFile(path, {shorter});
    EXPECT_EQ(FileBytes(path), shorter);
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
    TempDir dir;
    struct Case {
        std::string path;
        std::string reason;
    };
    for (const Case& c : {Case{dir.File("missing.bin"), "No such file or directory"},
                          Case{dir.Path(), "Is a directory"}}) {
        try {
            ReadWholeFile(c.path);
            ADD_FAILURE() << c.path << ": no exception";
        } catch (const EFOpenError& error) {
            EXPECT_EQ(error.Message().toStdString(),
                      "无法读取文件“" + c.path + "”（" + c.reason + "）");
        }
    }
}

TEST(ReadWholeFileTest, ReadsFilesWhoseSizeIsNotKnownInAdvance) {
    // /proc files report a size of 0 but have content.
    const std::vector<unsigned char> content = ReadWholeFile("/proc/self/status").ToVector();
    const std::string text(content.begin(), content.end());
    EXPECT_NE(text.find("Name:"), std::string::npos);
    EXPECT_NE(text.find("VmRSS:"), std::string::npos);
}

}  // namespace
