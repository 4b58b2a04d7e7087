#include "platform/program_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <QProcess>
#include <cstdlib>
#include <vector>

#ifndef TOVRIX_DATA_FROM_BIN
#error "TOVRIX_DATA_FROM_BIN, the data folder relative to the program's, comes from CMake"
#endif

namespace {

// The marker's name in the data folder; the install step writes it, a build never does.
constexpr char kMarker[] = "installed";

bool Absolute(const std::string& path) {
    return !path.empty() && path[0] == '/';
}

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// $HOME as the environment gives it, or the home folder of the password database when HOME is
// unset or not an absolute path (as the shell's own ~ does).
std::string HomeBytes() {
    const char* home = std::getenv("HOME");
    if (home && Absolute(home)) return WithoutTrailingSlashes(home);
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        Absolute(found->pw_dir))
        return WithoutTrailingSlashes(found->pw_dir);
    throw Exception(QString::fromUtf8("找不到用户的主文件夹（HOME 未设置）"));
}

// The base folder of the user's configuration files. A relative XDG_CONFIG_HOME is invalid and
// is ignored, as the base-directory rules say.
AnsiString ConfigHome() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && Absolute(config)) return PathFromDisk(WithoutTrailingSlashes(config));
    return PathFromDisk(HomeBytes() + "/.config");
}

// The user's pictures folder as xdg-user-dir names it, or ~/Pictures when the tool is missing,
// fails, or answers with the home folder itself (what it prints when no pictures folder is set).
// The tool is started directly, never through a shell.
AnsiString PicturesFolder() {
    const std::string home = HomeBytes();
    QProcess tool;
    tool.setProcessChannelMode(QProcess::SeparateChannels);
    tool.setStandardInputFile(QProcess::nullDevice());
    tool.setStandardErrorFile(QProcess::nullDevice());
    tool.start(QStringLiteral("xdg-user-dir"), {QStringLiteral("PICTURES")});
    if (tool.waitForStarted(5000) && tool.waitForFinished(5000) &&
        tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0) {
        std::string answer = tool.readAllStandardOutput().toStdString();
        if (!answer.empty() && answer.back() == '\n') answer.pop_back();
        answer = WithoutTrailingSlashes(answer);
        if (Absolute(answer) && answer != home && answer.find('\n') == std::string::npos)
            return PathFromDisk(answer);
    } else if (tool.state() != QProcess::NotRunning) {
        tool.kill();
        tool.waitForFinished();
    }
    return PathFromDisk(home + "/Pictures");
}

}  // namespace

AnsiString ProgramFolder() {
    const AnsiString program = ParamStr0();
    return program.substr(0, program.rfind('/') + 1);
}

AnsiString InstalledDataFolder() {
    // The program's path has its links resolved already, so "../" can be taken off by the
    // letter; the help's paths then read as the user would write them.
    AnsiString folder = ExtractFileDir(ParamStr0());
    std::string relative = TOVRIX_DATA_FROM_BIN;
    while (relative.rfind("../", 0) == 0 && folder.size() > 1) {
        folder = ExtractFileDir(folder);
        relative.erase(0, 3);
    }
    folder += (folder == "/" ? "" : "/") + relative + "/";
    // Looked up afresh each time: it costs one stat, and tests point the program file elsewhere.
    return FileExists(folder + kMarker) ? folder : AnsiString();
}

AnsiString SettingsFilePath() {
    if (InstalledDataFolder().empty()) return ProgramFolder() + "tovrix.ini";
    return ConfigHome() + "/tovrix/tovrix.ini";
}

void ForceSettingsFolder() {
    if (InstalledDataFolder().empty()) return;
    const AnsiString config = ConfigHome();
    ForceDirectories(config, 0700);
    ForceDirectories(config + "/tovrix", 0700);
}

AnsiString DefaultCaptureFolder() {
    if (InstalledDataFolder().empty()) return ExtractFileDir(ParamStr0());
    return PicturesFolder() + "/Tovrix";
}

AnsiString HelpFolder() {
    const AnsiString data = InstalledDataFolder();
    return data.empty() ? ProgramFolder() : data;
}
