#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/sysutils.h"
#include "settings/ini_file.h"
#include "tests/settings/settings_test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string kOld = "; old\n[TOV]\nC=1\n";

// A save that has to fail: the error is of the expected kind and names the file, the folder
// holds what it held before, and the file, if there was one, is byte for byte as it was.
template <typename Error>
void ExpectRefused(TIniFile& ini, const std::string& shownPath) {
    const fs::path folder = fs::path(shownPath).parent_path();
    const bool folderExists = fs::exists(folder);
    const auto entries = folderExists ? FolderEntries(folder) : std::vector<std::string>();
    const std::optional<std::string> before =
        fs::is_regular_file(shownPath) ? std::optional(ReadBytes(shownPath)) : std::nullopt;
    try {
        ini.UpdateFile();
        ADD_FAILURE() << "the save did not fail";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("“" + shownPath + "”"), std::string::npos) << e.what();
    }
    EXPECT_EQ(fs::exists(folder), folderExists);
    if (folderExists) {
        EXPECT_EQ(FolderEntries(folder), entries);
    }
    if (before) {
        EXPECT_EQ(ReadBytes(shownPath), *before);
    }
}

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

// An existing file keeps its mode; a new one gets 0644 whatever the umask.
TEST(IniUpdate, FileModes) {
    TempDir dir;
    const mode_t oldUmask = ::umask(077);
    for (const mode_t mode : {0000u, 0600u, 0664u}) {
        const std::string path = dir.File("t" + std::to_string(mode) + ".ini");
        if (mode != 0) {
            WriteBytes(path, kOld);
            ::chmod(path.c_str(), mode);
        }
        TIniFile ini(path);
        ini.WriteInteger("TOV", "C", 2);
        ini.UpdateFile();
        EXPECT_EQ(ModeOf(path), mode != 0 ? mode : 0644) << path;
    }
    ::umask(oldUmask);
}

TEST(IniUpdate, OwnerKeptWhenRootSavesAnotherUsersFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    TempDir dir;
    const std::string path = dir.File("t.ini");
    WriteBytes(path, kOld);
    ASSERT_EQ(::chown(path.c_str(), AsNobody::kUid, AsNobody::kGid), 0);
    TIniFile ini(path);
    ini.WriteInteger("TOV", "C", 2);
    ini.UpdateFile();
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, AsNobody::kUid);
    EXPECT_EQ(info.st_gid, AsNobody::kGid);
}

TEST(IniUpdate, MissingFolder) {
    TempDir dir;
    TIniFile ini(dir.File("missing/t.ini"));
    ini.WriteInteger("TOV", "C", 2);
    ExpectRefused<EFCreateError>(ini, dir.File("missing/t.ini"));

    // A relative path is shown as the full path the user can look for.
    const fs::path oldCwd = fs::current_path();
    fs::current_path(dir.Path());
    TIniFile relative("missing/t.ini");
    relative.WriteInteger("TOV", "C", 2);
    ExpectRefused<EFCreateError>(relative, dir.File("missing/t.ini"));
    fs::current_path(oldCwd);

    TIniFile unnamed = TIniFile::FromBytes(kOld);
    EXPECT_THROW(unnamed.UpdateFile(), EFCreateError);
}

// A file in a folder whose name is not UTF-8 ("桌面" in GBK) is read and saved there; a save that
// fails names the file with U+FFFD for each byte that is not UTF-8.
TEST(IniUpdate, FolderNamedInBytesThatAreNotUtf8) {
    TempDir dir;
    const std::string folder = dir.File("\xD7\xC0\xC3\xE6");
    fs::create_directory(folder);
    WriteBytes(folder + "/t.ini", kOld);
    TIniFile ini(PathFromDisk(folder + "/t.ini"));
    EXPECT_EQ(ini.ReadInteger("TOV", "C", 0), 1);
    ini.WriteInteger("TOV", "C", 2);
    ini.UpdateFile();
    EXPECT_EQ(ReadBytes(folder + "/t.ini"), "; old\n[TOV]\nC=2\n");
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"t.ini"});

    TIniFile missing(PathFromDisk(folder + "/missing/t.ini"));
    missing.WriteInteger("TOV", "C", 2);
    try {
        missing.UpdateFile();
        ADD_FAILURE() << "the save did not fail";
    } catch (const EFCreateError& e) {
        const QString shown = QString::fromStdString(dir.Path()) +
                              QString::fromUtf8("/\uFFFD\uFFFD\uFFFD\uFFFD/missing/t.ini");
        EXPECT_TRUE(e.Message().contains(shown)) << e.what();
    }
}

// A read-only file is refused even though the folder would let the rename replace it, and even
// for root, whom the permission bits do not stop.
TEST(IniUpdate, ReadOnlyFile) {
    TempDir dir;
    const std::string path = dir.File("t.ini");
    WriteBytes(path, kOld);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    TIniFile ini(path);
    ini.WriteInteger("TOV", "C", 2);
    ExpectRefused<EFCreateError>(ini, path);
}

// The same for a user who may write the folder but not the file, which belongs to another.
TEST(IniUpdate, FileOfAnotherUserInSharedFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to play two users";
    TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
    const std::string path = dir.File("t.ini");
    WriteBytes(path, kOld);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    AsNobody nobody;
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("TOV", "C", 0), 1);
    ini.WriteInteger("TOV", "C", 2);
    ExpectRefused<EFCreateError>(ini, path);
}

// A file that exists but could not be read must not be replaced by the few keys written since.
TEST(IniUpdate, UnreadableFileIsNotReplaced) {
    TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
    const std::string path = dir.File("t.ini");
    WriteBytes(path, kOld);
    ASSERT_EQ(::chmod(path.c_str(), 0200), 0);
    std::optional<AsNobody> nobody;
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path.c_str(), AsNobody::kUid, AsNobody::kGid), 0);
        nobody.emplace();
    }
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("TOV", "C", 0), 0);
    ini.WriteInteger("TOV", "C", 2);
    EXPECT_THROW(ini.UpdateFile(), EFCreateError);
    nobody.reset();
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(ReadBytes(path), kOld);
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"t.ini"});
}

TEST(IniUpdate, ReadOnlyFolder) {
    TempDir dir;
    TmpfsMount mount(dir.File("ro"), "size=64k");
    if (!mount.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs";
    const std::string path = dir.File("ro/t.ini");
    WriteBytes(path, kOld);
    ASSERT_TRUE(mount.RemountReadOnly());
    TIniFile ini(path);
    ini.WriteInteger("TOV", "C", 2);
    ExpectRefused<EFCreateError>(ini, path);
}

TEST(IniUpdate, FullDisk) {
    TempDir dir;
    TmpfsMount mount(dir.File("small"), "size=16k");
    if (!mount.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs";
    const std::string path = dir.File("small/t.ini");
    WriteBytes(path, kOld);
    TIniFile ini(path);
    ini.WriteString("TOV", "C", QString(64 * 1024, u'x'));
    ExpectRefused<EWriteError>(ini, path);
}

TEST(IniUpdate, NotARegularFile) {
    TempDir dir;
    const std::string folder = dir.File("t.ini");
    fs::create_directory(folder);
    const std::string pipe = dir.File("pipe.ini");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    for (const std::string& path : {folder, pipe}) {
        TIniFile ini(path);  // must not wait for a writer on the pipe
        EXPECT_EQ(ini.ReadInteger("TOV", "C", 5), 5);
        ini.WriteInteger("TOV", "C", 2);
        ExpectRefused<EFCreateError>(ini, path);
    }
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_fifo(pipe));
}

// Saving through a link writes its target and leaves the link, whether it is absolute, relative,
// one of a chain, or points to a file that does not exist yet.
TEST(IniUpdate, SymbolicLinks) {
    TempDir dir;
    fs::create_directories(dir.File("real"));
    fs::create_directories(dir.File("links"));
    const std::string target = dir.File("real/t.ini");
    const struct {
        const char* link;
        std::string pointsTo;
    } links[] = {{"absolute.ini", target},
                 {"relative.ini", "../real/t.ini"},
                 {"chain.ini", "relative.ini"},
                 {"dangling.ini", "../real/new.ini"}};
    WriteBytes(target, kOld);
    for (const auto& link : links)
        fs::create_symlink(link.pointsTo, std::filesystem::path(dir.File("links")) / link.link);

    int value = 2;
    for (const auto& link : links) {
        SCOPED_TRACE(link.link);
        const std::string path = dir.File("links/" + std::string(link.link));
        TIniFile ini(path);
        ini.WriteInteger("TOV", "C", value);
        ini.UpdateFile();
        EXPECT_TRUE(fs::is_symlink(path));
        EXPECT_EQ(fs::read_symlink(path), link.pointsTo);
        EXPECT_EQ(TIniFile(path).ReadInteger("TOV", "C", 0), value);
        ++value;
    }
    EXPECT_EQ(ReadBytes(target), "; old\n[TOV]\nC=4\n");
    EXPECT_EQ(ReadBytes(dir.File("real/new.ini")), "[TOV]\nC=5\n");
    EXPECT_EQ(FolderEntries(dir.File("real")), (std::vector<std::string>{"new.ini", "t.ini"}));

    fs::create_symlink("loop2.ini", dir.File("links/loop1.ini"));
    fs::create_symlink("loop1.ini", dir.File("links/loop2.ini"));
    TIniFile loop(dir.File("links/loop1.ini"));
    loop.WriteInteger("TOV", "C", 1);
    EXPECT_THROW(loop.UpdateFile(), EFCreateError);
}

}  // namespace
