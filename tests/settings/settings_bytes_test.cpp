// The real program in a folder whose name is not UTF-8, as folders unpacked from archives made on
// Chinese Windows are named: it finds the settings beside it, saves its shots where they say, and
// a confirmed settings dialog leaves the values nobody changed byte for byte. An installed copy
// finds its settings in a configuration folder named so, too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "tests/support/file_bytes.h"
#include "tests/support/program_driver.h"
#include "tests/support/xtest_input.h"

namespace {

// "桌面" and "截图" in GBK, neither of them valid UTF-8.
const std::string kDesk = "\xD7\xC0\xC3\xE6";
const std::string kShots = "\xBD\xD8\xCD\xBC";
// "示例文字" in GBK, as a settings file written on Chinese Windows holds it.
const std::string kGbkMark = "\xCA\xBE\xC0\xFD\xCE\xC4\xD7\xD6";

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code missing;
    for (const auto& entry : std::filesystem::directory_iterator(folder, missing))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> EndingIn(const std::string& folder, const std::string& suffix) {
    std::vector<std::string> names;
    for (const std::string& name : Entries(folder))
        if (name.size() > suffix.size() && name.ends_with(suffix)) names.push_back(name);
    return names;
}

// The line of `key` in the file's bytes, without its line end, or "(none)".
std::string IniLine(const std::string& bytes, const std::string& key) {
    std::istringstream lines(bytes);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind(key + "=", 0) == 0) return line;
    }
    return "(none)";
}

// A portable copy laid out by the driver (the program and its help), moved into <scratch>/桌面
// (in GBK) with its settings file, and started from there. Process starters take the program's name
// as text, which cannot hold these bytes, so it is started through a link with a UTF-8 name; the
// program learns its folder from the kernel, which names the link's target.
class GbkCopy {
  public:
    void Start(const std::string& settings) {
        std::filesystem::create_directories(folder);
        for (const std::string& name : Entries(program.dir.Path()))
            if (name != kDesk) std::filesystem::rename(program.dir.File(name), folder + "/" + name);
        if (!settings.empty()) WriteBytes(folder + "/tovrix.ini", settings);
        ASSERT_EQ(::symlink(kDesk.c_str(), (program.dir.Path() + "/link").c_str()), 0);
        program.process.setWorkingDirectory("/");
        program.process.setProcessChannelMode(QProcess::ForwardedChannels);
        program.process.start(QString::fromStdString(program.dir.Path() + "/link/tovrix"), {});
        ASSERT_TRUE(program.process.waitForStarted());
        // The hot keys are the program's once its window is mapped.
        ASSERT_FALSE(program.ShownMainWindow().isEmpty()) << "the main window never mapped";
    }
    // Nothing was made beside the folder, under some other name.
    std::vector<std::string> Scratch() const { return Entries(program.dir.Path()); }

    Program program{std::string(), QStringList(), false};
    const std::string folder = program.dir.Path() + "/" + kDesk;
    const std::string shots = folder + "/" + kShots;
};

const std::vector<std::string> kScratch = {"link", kDesk};

// An environment variable set for as long as this lives. A process starter takes the environment
// as text, which cannot hold bytes that are not UTF-8, so a program started without one inherits
// this process's own, bytes and all.
class EnvVar {
  public:
    EnvVar(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvVar() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(GbkFolder, ShotsGoWhereTheSettingsBesideTheProgramSay) {
    struct Case {
        const char* name;
        bool captureFolder;  // the settings name 截图 (in GBK) inside the program's folder
    };
    for (const Case c : {Case{"no settings: beside the program", false},
                         Case{"a capture folder in GBK bytes", true}}) {
        SCOPED_TRACE(c.name);
        GbkCopy copy;
        std::filesystem::create_directories(copy.shots);
        ASSERT_NO_FATAL_FAILURE(copy.Start(
            c.captureFolder ? "[TOV]\r\nAutoPathName=" + copy.shots + "\r\n" : std::string()));
        const std::string captures = c.captureFolder ? copy.shots : copy.folder;
        Xdo({"key", "ctrl+F11"});
        ASSERT_TRUE(WaitUntil([&] { return EndingIn(captures, ".bmp.jpg").size() == 1; }, 10000))
            << "no shot in the folder; the scratch folder holds "
            << testing::PrintToString(copy.Scratch());
        EXPECT_EQ(EndingIn(captures, ".bmp").size(), 1u);
        if (c.captureFolder) {
            EXPECT_TRUE(EndingIn(copy.folder, ".bmp").empty());
        }
        EXPECT_EQ(copy.Scratch(), kScratch);
    }
}

TEST(GbkFolder, ConfirmingTheSettingsUnchangedKeepsTheirBytes) {
    GbkCopy copy;
    Program& program = copy.program;
    std::filesystem::create_directories(copy.shots);
    // A value in GBK bytes, and a path in quotes with blanks around it.
    const std::string before = "[TOV]\r\nMaskStr=" + kGbkMark + "\r\nAutoPathName = '" +
                               copy.shots + "'\r\nDelaySec=0\r\n";
    ASSERT_NO_FATAL_FAILURE(copy.Start(before));
    program.MenuCommand("s", "o");
    ASSERT_TRUE(WaitUntil([&] { return !program.ShownDialog().isEmpty(); }, 5000))
        << "the settings dialog never showed";
    for (int attempt = 0; attempt < 8 && !program.ShownDialog().isEmpty(); ++attempt) {
        // A key pressed before the dialog has the focus is lost.
        WaitUntil([&] { return IsActive(program.ShownDialog()); }, 5000);
        Xdo({"key", "alt+y"});  // 确认(&Y)
        WaitUntil([&] { return program.ShownDialog().isEmpty(); }, 1000);
    }
    ASSERT_TRUE(program.ShownDialog().isEmpty()) << "the settings dialog stayed open";
    // The save adds the keys the file lacked, to the file beside the program.
    const std::string ini = copy.folder + "/tovrix.ini";
    ASSERT_TRUE(WaitUntil([&] { return ReadBytes(ini).find("RecStep=") != std::string::npos; }))
        << ReadBytes(ini);
    const std::string after = ReadBytes(ini);
    EXPECT_EQ(after.rfind(before, 0), 0u) << after;
    EXPECT_EQ(IniLine(after, "MaskStr"), "MaskStr=" + kGbkMark);
    EXPECT_EQ(copy.Scratch(), kScratch);

    // The folder read from the file is the one the next shot goes to.
    Xdo({"key", "ctrl+F11"});
    EXPECT_TRUE(WaitUntil([&] { return EndingIn(copy.shots, ".bmp.jpg").size() == 1; }, 10000))
        << "no shot in the folder the settings name";
}

// An installed copy (its data folder holds the install step's marker) whose configuration folder
// the environment names in GBK bytes reads its settings there.
TEST(GbkFolder, AnInstalledCopyReadsItsSettingsFromAConfigurationFolderNamedInGbk) {
    Program program{std::string(), QStringList(), false};
    const std::string root = program.dir.Path();
    std::filesystem::create_directories(root + "/bin");
    std::filesystem::rename(program.Path(), root + "/bin/tovrix");
    std::filesystem::create_directories(root + "/share/tovrix");
    WriteBytes(root + "/share/tovrix/installed", "installed\n");
    const std::string config = root + "/" + kDesk;
    const std::string shots = root + "/" + kShots;
    std::filesystem::create_directories(config + "/tovrix");
    std::filesystem::create_directories(shots);
    WriteBytes(config + "/tovrix/tovrix.ini", "[TOV]\nAutoPathName=" + shots + "\n");
    EnvVar home("HOME", root + "/home");
    EnvVar configHome("XDG_CONFIG_HOME", config);
    program.process.setWorkingDirectory("/");
    program.process.setProcessChannelMode(QProcess::ForwardedChannels);
    program.process.start(QString::fromStdString(root + "/bin/tovrix"), {});
    ASSERT_TRUE(program.process.waitForStarted());
    ASSERT_FALSE(program.ShownMainWindow().isEmpty()) << "the main window never mapped";
    Xdo({"key", "ctrl+F11"});
    EXPECT_TRUE(WaitUntil([&] { return EndingIn(shots, ".bmp.jpg").size() == 1; }, 10000))
        << "no shot in the folder the settings name; the scratch folder holds "
        << testing::PrintToString(Entries(root));
}
