/*
 * Turns the arguments into one CommandLine and builds the usage and version texts. One table of
 * commands serves both the parser, which matches its flags, and the usage, which prints its rows
 * in order, so the two stay in step. Nothing here prints or runs a command: the caller switches on
 * the kind.
 */
#include "shell/command_line.h"

#include <QStringList>

const RemoteCommandName kRemoteCommands[9] = {
    {RemoteCommand::Desktop, "--desktop", "Desktop", "捕捉整个桌面"},
    {RemoteCommand::Window, "--window", "Window", "捕捉当前活动窗口"},
    {RemoteCommand::Area, "--area", "Area", "开始区域截图（再在屏幕上点两下）"},
    {RemoteCommand::Hot, "--hot", "Hot", "开始热点窗口截图（再点要截的窗口）"},
    {RemoteCommand::Record, "--record", "Record", "开始录像（录最后一次截图的目标）"},
    {RemoteCommand::Stop, "--stop", "Stop", "停止录像"},
    {RemoteCommand::Settings, "--settings", "Settings", "打开软件设置"},
    {RemoteCommand::Show, "--show", "Show", "显示主窗口"},
    {RemoteCommand::Quit, "--quit", "Quit", "退出正在运行的Tovrix"},
};

// Each enumerator has a row, so the first row is returned only for a value outside the enum.
const RemoteCommandName& NameOf(RemoteCommand command) {
    for (const RemoteCommandName& name : kRemoteCommands)
        if (name.command == command) return name;
    return kRemoteCommands[0];
}

// With no arguments the kind stays Run. An unrecognised argument ends the parse at once, so the
// error names the first one, whatever came before it.
CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    QStringList seen;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        std::optional<RemoteCommand> command;
        for (const RemoteCommandName& name : kRemoteCommands)
            if (arg == QLatin1String(name.flag)) command = name.command;
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            line.kind = CommandLine::Kind::Help;
        } else if (arg == QLatin1String("--version")) {
            line.kind = CommandLine::Kind::Version;
        } else if (arg == QLatin1String(kBusActivatedFlag)) {
            // The kind stays Run, since the flag tells who started the program and not what to do.
            line.busActivated = true;
        } else if (command) {
            line.kind = CommandLine::Kind::Command;
            line.command = command;
        } else {
            line.kind = CommandLine::Kind::Bad;
            line.error = arg.startsWith(QLatin1Char('-'))
                             ? QStringLiteral("不认识的选项：%1 (unknown option)").arg(arg)
                             : QStringLiteral("多余的参数：%1 (unexpected argument)").arg(arg);
            return line;
        }
        seen << arg;
    }
    // One thing at a time: two commands, or a command with --help, would leave the user guessing
    // which one was done.
    if (seen.size() > 1) {
        // Repeats count too: "--show --show" leaves two entries in seen and is refused, as is
        // --bus-activated beside a command.
        line.kind = CommandLine::Kind::Bad;
        line.error = QStringLiteral("一次只能给一个选项：%1 (one option at a time)")
                         .arg(seen.join(QLatin1Char(' ')));
        line.command.reset();
    }
    return line;
}

QString UsageText() {
    QString text = QStringLiteral(
        "用法：tovrix [选项]\n"
        "Tovrix屏幕捕捉软件。不带选项时启动程序；带一个命令选项时，让正在运行的Tovrix执行这个命令\n"
        "（经会话总线；Tovrix没有运行时先启动它）。\n"
        "\n"
        "命令选项（一次只能给一个）：\n");
    // The width -12 pads on the right: "--desktop" has 9 characters and gets 3 spaces, in line
    // with the fixed rows below.
    for (const RemoteCommandName& name : kRemoteCommands)
        text += QStringLiteral("  %1%2\n")
                    .arg(QLatin1String(name.flag), -12)
                    .arg(QString::fromUtf8(name.what));
    text += QStringLiteral(
        "\n"
        "其他选项：\n"
        "  --help      显示这段说明并退出\n"
        "  --version   显示版本并退出\n"
        "\n"
        "退出状态：0 命令已完成；1 命令没有完成（原因写在标准错误输出上）；2 选项有误。\n");
    return text;
}

QString VersionText() {
    return QStringLiteral("tovrix %1").arg(QStringLiteral(TOVRIX_VERSION));
}
