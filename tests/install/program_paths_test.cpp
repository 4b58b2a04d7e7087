// The one rule of where the program keeps its files, in this process: a program file in a folder
// of its own is a portable copy; one whose ../share/tovrix holds the install step's marker is an
// installed copy, whose files go to the folders the user's environment names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QString>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/program_paths.h"
#include "shell/UFrmMain.h"
#include "tests/support/xtest_helpers.h"

namespace {

// An environment variable set (or unset, with nullopt) for as long as this lives.
class EnvVar {
  public:
    EnvVar(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    }
    ~EnvVar() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

class ProgramPaths : public testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(prefix + "/bin");
        std::filesystem::create_directories(prefix + "/share/tovrix");
    }
    void TearDown() override { SetProgramFileForTesting(""); }
    void Install() { std::ofstream(prefix + "/share/tovrix/installed") << "installed\n"; }
    void RunFrom(const std::string& folder) { SetProgramFileForTesting(folder + "/tovrix"); }

    TempDir dir;
    const std::string home = dir.Path() + "/home";
    const std::string prefix = dir.Path() + "/usr";
    EnvVar homeVar{"HOME", home};
    EnvVar configVar{"XDG_CONFIG_HOME", std::nullopt};
};

}  // namespace

TEST_F(ProgramPaths, APortableCopyKeepsEverythingBesideTheProgram) {
    // The data folder is there but holds no marker, as in a build tree beside a share folder.
    RunFrom(prefix + "/bin");
    EXPECT_EQ(InstalledDataFolder(), "");
    EXPECT_EQ(SettingsFilePath(), prefix + "/bin/tovrix.ini");
    EXPECT_EQ(DefaultCaptureFolder(), prefix + "/bin");
    EXPECT_EQ(HelpFolder(), prefix + "/bin/");
    ForceSettingsFolder();
    EXPECT_FALSE(std::filesystem::exists(home + "/.config"));
}

TEST_F(ProgramPaths, AnInstalledCopyKeepsItsSettingsInTheConfigurationFolder) {
    Install();
    RunFrom(prefix + "/bin");
    EXPECT_EQ(InstalledDataFolder(), prefix + "/share/tovrix/");
    EXPECT_EQ(HelpFolder(), prefix + "/share/tovrix/");
    struct Case {
        const char* name;
        std::optional<std::string> configHome;
        std::string settings;
    };
    const Case cases[] = {
        {"XDG_CONFIG_HOME unset", std::nullopt, home + "/.config/tovrix/tovrix.ini"},
        {"XDG_CONFIG_HOME empty", "", home + "/.config/tovrix/tovrix.ini"},
        {"XDG_CONFIG_HOME relative, which is ignored", "cfg", home + "/.config/tovrix/tovrix.ini"},
        {"XDG_CONFIG_HOME set", dir.Path() + "/配置/", dir.Path() + "/配置/tovrix/tovrix.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnvVar config("XDG_CONFIG_HOME", c.configHome);
        EXPECT_EQ(FromAnsi(SettingsFilePath()).toStdString(), c.settings);
        // The folder is made when settings are saved, private to the user.
        ForceSettingsFolder();
        const std::string folder = std::filesystem::path(c.settings).parent_path().string();
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

TEST_F(ProgramPaths, AnInstalledCopyCapturesIntoThePicturesFolder) {
    Install();
    RunFrom(prefix + "/bin");
    const std::string config = dir.Path() + "/config";
    EnvVar configHome("XDG_CONFIG_HOME", config);
    std::filesystem::create_directories(config);
    struct Case {
        const char* name;
        const char* userDirs;  // user-dirs.dirs, or none
        std::optional<std::string> path;
        std::string captures;
    };
    const Case cases[] = {
        {"a pictures folder named by the user's folders", "XDG_PICTURES_DIR=\"$HOME/图片\"\n",
         std::nullopt, home + "/图片/Tovrix"},
        // xdg-user-dir answers with the home folder when no pictures folder is set.
        {"no pictures folder set", nullptr, std::nullopt, home + "/Pictures/Tovrix"},
        {"one set to the home folder itself", "XDG_PICTURES_DIR=\"$HOME/\"\n", std::nullopt,
         home + "/Pictures/Tovrix"},
        {"xdg-user-dir missing", "XDG_PICTURES_DIR=\"$HOME/图片\"\n", "/nonexistent",
         home + "/Pictures/Tovrix"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(config + "/user-dirs.dirs");
        if (c.userDirs) std::ofstream(config + "/user-dirs.dirs") << c.userDirs;
        EnvVar path("PATH", c.path ? c.path : std::optional<std::string>(std::getenv("PATH")));
        EXPECT_EQ(FromAnsi(DefaultCaptureFolder()).toStdString(), c.captures);
        EXPECT_FALSE(std::filesystem::exists(c.captures)) << "made before a capture needs it";
    }

    // A shot makes the folder (the last case's, named in Chinese); a folder the settings name is
    // used as it stands.
    TFrmMain form;
    FrmMain = &form;
    const std::string pictures = home + "/图片/Tovrix";
    const AnsiString name = form.MakeShotName();
    EXPECT_EQ(FromAnsi(name).toStdString().rfind(pictures + "/", 0), 0u)
        << FromAnsi(name).toStdString();
    EXPECT_TRUE(std::filesystem::is_directory(pictures));
    form.AutoPathName = dir.Path();
    EXPECT_EQ(form.MakeShotName().rfind(dir.Path() + "/", 0), 0u);
    FrmMain = nullptr;
}

// The pictures folder cannot be made (the home folder is a file): the shot fails with the usual
// error, which names the file and so the folder.
TEST_F(ProgramPaths, APicturesFolderThatCannotBeMadeIsNamedByTheShotsError) {
    Install();
    RunFrom(prefix + "/bin");
    const std::string fileHome = dir.Path() + "/not-a-folder";
    std::ofstream(fileHome) << "x";
    EnvVar homeVar("HOME", fileHome);
    EnvVar path("PATH", std::string("/nonexistent"));
    TFrmMain form;
    FrmMain = &form;
    TBitmap bitmap;
    bitmap.SetWidth(8);
    bitmap.SetHeight(8);
    try {
        form.SaveShot(bitmap);
        ADD_FAILURE() << "the shot was saved";
    } catch (const EFCreateError& error) {
        EXPECT_NE(error.Message().indexOf(QString::fromStdString(fileHome + "/Pictures/Tovrix/")),
                  -1)
            << error.what();
    }
    FrmMain = nullptr;
}

// Folder names in bytes that are not UTF-8 (GBK, from an archive made on Chinese Windows) are
// kept byte for byte: the installed copy's settings and captures go to the folders the environment
// names, and a portable copy in such a folder keeps its files beside it.
TEST_F(ProgramPaths, FolderNamesThatAreNotUtf8AreKeptByteForByte) {
    const std::string gbk = "\xD7\xC0\xC3\xE6";
    const std::string portable = dir.Path() + "/" + gbk;
    std::filesystem::create_directories(portable);
    SetProgramFileForTesting(PathFromDisk(portable + "/tovrix"));
    EXPECT_EQ(AnsiToUtf8(SettingsFilePath()), portable + "/tovrix.ini");
    EXPECT_EQ(AnsiToUtf8(DefaultCaptureFolder()), portable);

    Install();
    RunFrom(prefix + "/bin");
    const std::string badHome = dir.Path() + "/" + gbk + "/\xff";
    EnvVar homeVar("HOME", badHome);
    EnvVar path("PATH", std::string("/nonexistent"));
    EXPECT_EQ(AnsiToUtf8(SettingsFilePath()), badHome + "/.config/tovrix/tovrix.ini");
    EXPECT_EQ(AnsiToUtf8(DefaultCaptureFolder()), badHome + "/Pictures/Tovrix");

    // The settings are saved where they are read, and read back.
    const std::string config = dir.Path() + "/" + gbk + "-config";
    EnvVar configVar("XDG_CONFIG_HOME", config);
    {
        TFrmMain form;
        form.RecStep = 41;
        form.SaveSettings();
    }
    EXPECT_TRUE(std::filesystem::exists(config + "/tovrix/tovrix.ini"));
    TFrmMain form;
    EXPECT_EQ(form.RecStep, 41);
}
