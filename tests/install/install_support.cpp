#include "tests/install/install_support.h"

#include <QProcess>
#include <algorithm>
#include <filesystem>

RunResult RunTool(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                  int timeoutMs) {
    QProcess process;
    QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
    all.insert(env);
    process.setProcessEnvironment(all);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, args);
    RunResult result;
    if (!process.waitForStarted(timeoutMs)) {
        result.output = program + ": " + process.errorString();
        return result;
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
    result.output = QString::fromUtf8(process.readAll());
    if (process.exitStatus() == QProcess::NormalExit) result.code = process.exitCode();
    return result;
}

const StagedInstall& StagedInstall::Get() {
    static const StagedInstall staged;
    return staged;
}

StagedInstall::StagedInstall() {
    QProcessEnvironment env;
    env.insert("DESTDIR", QString::fromStdString(Root()));
    const RunResult install =
        RunTool(CMAKE_COMMAND, {"--install", TOVRIX_BUILD_DIR, "--prefix", "/usr"}, env);
    log = install.output;
    ok = install.code == 0;
}

std::vector<std::string> StagedInstall::Tree() const {
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Root()))
        entries.push_back(std::filesystem::relative(entry.path(), Root()).string());
    std::sort(entries.begin(), entries.end());
    return entries;
}
