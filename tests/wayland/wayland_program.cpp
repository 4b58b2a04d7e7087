#include "tests/wayland/wayland_program.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

bool SendInput(const QStringList& actions) {
    // The event loop runs meanwhile: the notices the program sends come in on it, and the test
    // reads the time they came.
    QProcess input;
    input.setProcessChannelMode(QProcess::ForwardedChannels);
    input.start(QStringLiteral(TOVRIX_WLINPUT), actions);
    if (!WaitFor([&] { return input.state() == QProcess::NotRunning; }, 30000)) {
        input.kill();
        input.waitForFinished();
        return false;
    }
    return input.exitStatus() == QProcess::NormalExit && input.exitCode() == 0;
}

WaylandProgram::WaylandProgram(const NotificationServer& notices, const std::string& settings)
    : notices_(notices) {
    const qsizetype before = notices.Summaries().size();
    std::filesystem::copy_file(TOVRIX_PROGRAM, dir.File("tovrix"));
    std::ofstream(dir.File("tovrix.ini"), std::ios::binary) << settings;
    // Captures go beside a portable copy, wherever it was started from.
    process.setWorkingDirectory(QStringLiteral("/"));
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QString::fromStdString(dir.File("tovrix")), {});
    process.waitForStarted();
    // Its first words on Wayland, a moment after its window was made: that no keys are global.
    // A command's keys before them could miss the window, and the notice could pass for the
    // command's answer.
    started_ = WaitForNotice(
        QString::fromUtf8(
            "这个Wayland桌面不让程序占用全局热键：请在桌面的键盘设置中把按键绑定到“tovrix "
            "--desktop”等命令（见帮助“全局热键”），或从菜单、工具按钮或托盘图标使用这些命令。"),
        before, 30000);
}

WaylandProgram::~WaylandProgram() {
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
}

bool WaylandProgram::MenuCommand(char menu, char item, qsizetype before, const char* fileSuffix,
                                 int timeoutMs) {
    const size_t files = fileSuffix ? Files(fileSuffix).size() : 0;
    const auto answered = [&] {
        return !NoticesSince(before).isEmpty() ||
               (fileSuffix && Files(fileSuffix).size() > files) || !Running();
    };
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        SendInput({"key", QStringLiteral("alt+%1").arg(menu), "key", QString(QChar(item))});
        // A command that asks the desktop first (the share dialog) answers only after the
        // dialog did: long enough for that before the keys go again.
        if (WaitFor(answered, 8000)) return Running();
    }
    return false;
}

QStringList WaylandProgram::NoticesSince(qsizetype before) const {
    return notices_.Summaries().mid(before);
}

bool WaylandProgram::WaitForNotice(const QString& text, qsizetype before, int timeoutMs) const {
    return WaitFor([&] { return NoticesSince(before).contains(text); }, timeoutMs);
}

std::vector<std::string> WaylandProgram::Files(const char* suffix) const {
    std::vector<std::string> names;
    const size_t n = std::strlen(suffix);
    for (const std::string& name : dir.Files())
        if (name.size() > n && name.compare(name.size() - n, std::string::npos, suffix) == 0)
            names.push_back(name);
    return names;
}

std::string WaylandProgram::FinishedRecording(int timeoutMs) const {
    std::string avi;
    const bool finished = WaitFor(
        [&] {
            const auto files = Files(".avi");
            if (files.empty()) return false;
            avi = dir.File(files[0]);
            QFile file(QString::fromStdString(avi));
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("idx1");
        },
        timeoutMs);
    return finished ? avi : std::string();
}

std::string WaylandProgram::Settings() const {
    std::ifstream in(dir.File("tovrix.ini"), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
