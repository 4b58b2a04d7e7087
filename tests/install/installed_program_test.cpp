// The staged installation's own program run as an installed copy, as a user runs it: its home
// and configuration folders in a scratch folder, a desktop shot by its hot key, the settings
// confirmed in its dialog, the help opened from its menu; and nothing written beside it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QProcess>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/install/install_support.h"
#include "tests/support/desktop_opener.h"
#include "tests/support/file_bytes.h"
#include "tests/support/xtest_input.h"

namespace {

std::vector<std::string> FilesEndingIn(const std::string& folder, const std::string& suffix) {
    std::vector<std::string> names;
    std::error_code missing;
    for (const auto& entry : std::filesystem::directory_iterator(folder, missing)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            names.push_back(name);
    }
    return names;
}

// The program's folder read-only for as long as this lives. Root writes through the mode bits,
// so the test also compares the whole staged tree before and after.
class ReadOnlyFolder {
  public:
    explicit ReadOnlyFolder(std::string path) : path_(std::move(path)) {
        ::chmod(path_.c_str(), 0555);
    }
    ~ReadOnlyFolder() { ::chmod(path_.c_str(), 0755); }

  private:
    std::string path_;
};

class InstalledProgram : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(staged.ok) << staged.log.toStdString();
        std::filesystem::create_directories(config);
        // The pictures folder has a Chinese name, which the narrow paths must keep.
        std::ofstream(config + "/user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/图片\"\n";
        before = staged.Tree();
    }
    void TearDown() override {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
        // Nothing beside the program, nor anywhere else in the installation.
        EXPECT_EQ(staged.Tree(), before);
    }

    void Start() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", QString::fromStdString(home.Path()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(config));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory("/");
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QString::fromStdString(staged.Usr() + "/bin/tovrix"), {});
        ASSERT_TRUE(process.waitForStarted());
        // The hot keys are grabbed as the window is made, before it is shown: once it is mapped,
        // they are the program's.
        ASSERT_TRUE(WaitUntil([&] { return !MainWindow().isEmpty(); }, 15000))
            << "the main window never mapped";
    }

    QString Windows(const QString& name = QString()) {
        QStringList args{"search", "--onlyvisible", "--pid", QString::number(process.processId())};
        if (!name.isEmpty())
            args << "--all"
                 << "--name" << name;
        return Xdo(args);
    }
    QString MainWindow() { return MainWindowOf(process.processId()); }
    void MenuCommand(const char* menu, const char* item) {
        Xdo({"windowactivate", "--sync", MainWindow()});
        Xdo({"key", QStringLiteral("alt+%1").arg(menu)});
        ASSERT_TRUE(WaitUntil([&] { return !ShownMenuOf(process.processId()).isEmpty(); }, 5000))
            << "the menu of alt+" << menu << " never showed";
        Xdo({"key", item});
    }

    // A desktop shot by its hot key; the name of the BMP it leaves in folder, or "".
    std::string DesktopShot(const std::string& folder) {
        Xdo({"key", "ctrl+F11"});
        WaitUntil([&] { return !FilesEndingIn(folder, ".bmp.jpg").empty(); }, 10000);
        const auto shots = FilesEndingIn(folder, ".bmp");
        return shots.size() == 1 ? shots[0] : std::string();
    }

    const StagedInstall& staged = StagedInstall::Get();
    ReadOnlyFolder readOnly{staged.Usr() + "/bin"};
    TempDir home;
    const std::string config = home.Path() + "/config";
    std::vector<std::string> before;
    QProcess process;
};

}  // namespace

TEST_F(InstalledProgram, ShotsGoToThePicturesFolderAndSettingsToTheConfigurationFolder) {
    DesktopOpener opener(true);
    Start();
    const std::string pictures = home.Path() + "/图片/Tovrix";
    EXPECT_FALSE(DesktopShot(pictures).empty());

    // The settings confirmed as they stand in the dialog: the file appears, with its folder.
    const QString dialog = QString::fromUtf8("^软件设置Software Setup$");
    MenuCommand("s", "o");
    ASSERT_TRUE(WaitUntil([&] { return !Windows(dialog).isEmpty(); }, 5000));
    for (int attempt = 0; attempt < 8 && !Windows(dialog).isEmpty(); ++attempt) {
        // A key pressed before the dialog has the focus is lost.
        ASSERT_TRUE(WaitUntil(
            [&] {
                const QString shown = Windows(dialog).section('\n', 0, 0);
                return shown.isEmpty() || RootProperty("_NET_ACTIVE_WINDOW") == shown.toUInt();
            },
            5000))
            << "the settings dialog never became the active window";
        Xdo({"key", "alt+y"});  // 确认(&Y)
        WaitUntil([&] { return Windows(dialog).isEmpty(); }, 1000);
    }
    const std::string ini = config + "/tovrix/tovrix.ini";
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(ini); }, 5000));
    const std::string text = FileText(ini);
    EXPECT_EQ(text.rfind("[TOV]", 0), 0u) << text;
    // No folder was set, so none is saved: the default stays the pictures folder.
    EXPECT_NE(text.find("\nAutoPathName=\n"), std::string::npos) << text;

    // The help is the installed one.
    MenuCommand("h", "c");
    ASSERT_TRUE(opener.WaitForOpened(1));
    EXPECT_EQ(opener.Opened(), std::vector<std::string>{staged.Usr() + "/share/tovrix/Tovrix.chm"});
    EXPECT_EQ(process.state(), QProcess::Running);
}

TEST_F(InstalledProgram, ASavedCaptureFolderWins) {
    const std::string chosen = home.Path() + "/shots";
    std::filesystem::create_directories(chosen);
    std::filesystem::create_directories(config + "/tovrix");
    std::ofstream(config + "/tovrix/tovrix.ini") << "[TOV]\nAutoPathName=" << chosen << "\n";
    Start();
    EXPECT_FALSE(DesktopShot(chosen).empty());
    EXPECT_FALSE(std::filesystem::exists(home.Path() + "/图片"));
}
