// The commands from outside through the real program: `tovrix --desktop` and the other flags,
// run as a user runs them against a session bus of the test's own, whose service file starts the
// test's copy of the program as a desktop's bus starts the installed one. Each command is checked
// by what it leaves: its files, its windows, the process ending.
#include <signal.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <set>

#include "platform/windows.h"
#include "tests/support/media_probe.h"
#include "tests/support/private_bus.h"
#include "tests/support/program_driver.h"
#include "tests/support/xtest_input.h"

namespace {

const QString kBusName = QStringLiteral("io.github.tovrix.Tovrix");

struct Answer {
    int code = -1;  // -1: it did not end by itself in time
    QString out, err;
};

// The program run with arguments, as from a terminal or a desktop's key binding; busAddress is its
// session bus ("disabled:" for none), and with noDisplay it has no display either.
Answer RunTovrix(const std::string& program, const QStringList& args, const QString& busAddress,
                 bool noDisplay = false) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    if (noDisplay) env.remove(QStringLiteral("DISPLAY"));
    process.setProcessEnvironment(env);
    process.start(QString::fromStdString(program), args);
    Answer answer;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return answer;
    }
    if (process.exitStatus() == QProcess::NormalExit) answer.code = process.exitCode();
    answer.out = QString::fromUtf8(process.readAllStandardOutput());
    answer.err = QString::fromUtf8(process.readAllStandardError());
    return answer;
}

void PrintTo(const Answer& a, std::ostream* out) {
    *out << "exit " << a.code << ", stdout \"" << a.out.toStdString() << "\", stderr \""
         << a.err.toStdString() << "\"";
}

bool Alive(qint64 pid) {
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

// The names a folder gained since `before`.
std::vector<std::string> Added(const Program& program, const char* suffix,
                               const std::vector<std::string>& before) {
    std::vector<std::string> added;
    for (const std::string& name : program.Files(suffix))
        if (std::find(before.begin(), before.end(), name) == before.end())
            added.push_back(program.dir.Path() + "/" + name);
    return added;
}

QSize ShotSize(const std::string& bmp) {
    // The JPEG copy is written after the BMP, so both are there once the command has answered.
    if (!QFile::exists(QString::fromStdString(bmp + ".jpg"))) return QSize();
    return QImage(QString::fromStdString(bmp), "BMP").size();
}

bool Finished(const std::string& avi) {
    QFile file(QString::fromStdString(avi));
    return file.open(QIODevice::ReadOnly) && file.readAll().contains("idx1");
}

QString WindowNamed(qint64 pid, const char* title) {
    return Xdo({"search", "--all", "--onlyvisible", "--pid", QString::number(pid), "--name",
                QString::fromUtf8("^") + QString::fromUtf8(title) + "$"});
}

// A copy of the program and a bus whose service file starts that copy.
struct ActivatableProgram {
    explicit ActivatableProgram(const std::string& settings = std::string())
        : program(settings, {}, false),
          service{kBusName.toStdString(), program.Path() + " --bus-activated"},
          bus(&service) {}
    Answer Call(const char* flag) { return RunTovrix(program.Path(), {flag}, bus.Address()); }
    qint64 Instance() const { return bus.OwnerPid(kBusName); }
    ~ActivatableProgram() {
        if (const qint64 pid = Instance(); Alive(pid)) ::kill(static_cast<pid_t>(pid), SIGKILL);
    }

    Program program;
    PrivateBus::Service service;
    PrivateBus bus;
};

}  // namespace

TEST(CommandLine, HelpAndVersionNeedNoDisplayAndBadInputChangesNothing) {
    ActivatableProgram tovrix;
    ASSERT_TRUE(tovrix.bus.Running());
    const std::vector<std::string> laidOut = tovrix.program.dir.Files();
    struct Case {
        QStringList args;
        int code;
        const char* out;  // in stdout
        const char* err;  // in stderr
    };
    const Case cases[] = {
        {{"--help"}, 0, "--desktop", ""},
        {{"-h"}, 0, "--quit", ""},
        {{"--version"}, 0, "tovrix " TOVRIX_TEST_VERSION "\n", ""},
        {{"--desktop", "--stop"}, 2, "", "一次只能给一个选项：--desktop --stop"},
        {{"--help", "--quit"}, 2, "", "一次只能给一个选项"},
        {{"--dekstop"}, 2, "", "不认识的选项：--dekstop (unknown option)"},
        {{"-d"}, 2, "", "不认识的选项：-d"},
        {{"desktop"}, 2, "", "多余的参数：desktop"},
        {{"--bus-activated", "--record"}, 2, "", "一次只能给一个选项"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Answer answer = RunTovrix(tovrix.program.Path(), c.args, tovrix.bus.Address(), true);
        EXPECT_EQ(answer.code, c.code) << testing::PrintToString(answer);
        EXPECT_TRUE(answer.out.contains(QString::fromUtf8(c.out))) << answer.out.toStdString();
        EXPECT_TRUE(answer.err.contains(QString::fromUtf8(c.err))) << answer.err.toStdString();
        // Bad input is answered with the usage; nothing was started or done.
        if (c.code == 2) {
            EXPECT_TRUE(answer.err.contains(QStringLiteral("用法：tovrix")))
                << answer.err.toStdString();
            EXPECT_TRUE(answer.out.isEmpty());
        }
        EXPECT_EQ(tovrix.Instance(), 0) << "an instance was started";
        EXPECT_EQ(tovrix.program.dir.Files(), laidOut) << "a file was made";
    }
    // The usage names every command.
    const QString usage = RunTovrix(tovrix.program.Path(), {"--help"}, tovrix.bus.Address()).out;
    for (const char* flag : {"--desktop", "--window", "--area", "--hot", "--record", "--stop",
                             "--settings", "--show", "--quit", "--version"})
        EXPECT_TRUE(usage.contains(QLatin1String(flag))) << flag;
}

TEST(RemoteCommands, EachFlagReachesTheInstanceTheBusStarts) {
    // A window of another program, active, for the window and hot-window shots.
    TestWindow target(1300, 200, 320, 240, 0x3366CC, "remote-target");
    target.Show(true);
    const TRect frame = GetWindowRect(target.Id());
    const QSize targetSize(frame.Width(), frame.Height());
    ActivatableProgram tovrix;
    Program& program = tovrix.program;

    // Nothing runs: the bus starts the program, which answers once the shot is saved.
    ASSERT_EQ(tovrix.Instance(), 0);
    Answer answer = tovrix.Call("--desktop");
    ASSERT_EQ(answer.code, 0) << testing::PrintToString(answer);
    const qint64 instance = tovrix.Instance();
    ASSERT_TRUE(Alive(instance)) << "no instance holds the name";
    std::vector<std::string> shots = Added(program, ".bmp", {});
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(ShotSize(shots[0]), QSize(1920, 1080));
    // Started for a caller, it stays in the tray: its window is in no shot and takes no focus.
    EXPECT_TRUE(MainWindowOf(instance).isEmpty());

    // The active window: the other program's, since the instance's own is not shown.
    auto before = program.Files(".bmp");
    answer = tovrix.Call("--window");
    ASSERT_EQ(answer.code, 0) << testing::PrintToString(answer);
    shots = Added(program, ".bmp", before);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(ShotSize(shots[0]), targetSize);

    // The modes have started when the call returns: the clicks that follow are theirs.
    struct Mode {
        const char* flag;
        std::vector<QPoint> clicks;
        QSize shot;
    };
    const Mode modes[] = {{"--area", {{300, 300}, {500, 450}}, QSize(200, 150)},
                          {"--hot", {{1460, 320}}, targetSize}};
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.flag);
        before = program.Files(".bmp");
        answer = tovrix.Call(mode.flag);
        ASSERT_EQ(answer.code, 0) << testing::PrintToString(answer);
        EXPECT_TRUE(Added(program, ".bmp", before).empty()) << "a shot before the clicks";
        for (QPoint at : mode.clicks) {
            FakeMove(at.x(), at.y());
            FakeClick();
        }
        ASSERT_TRUE(
            WaitUntil([&] { return program.Files(".bmp.jpg").size() == before.size() + 1; }, 10000))
            << "the mode saved no shot";
        EXPECT_EQ(ShotSize(Added(program, ".bmp", before)[0]), mode.shot);
    }

    // A recording of the last target (the window under the pointer), finished when --stop returns.
    answer = tovrix.Call("--record");
    ASSERT_EQ(answer.code, 0) << testing::PrintToString(answer);
    std::string avi;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto added = Added(program, ".avi", {});
            avi = added.empty() ? std::string() : added[0];
            return !avi.empty() && QFile(QString::fromStdString(avi)).size() > 300 * 1000;
        },
        10000))
        << "the recording never grew";
    answer = tovrix.Call("--stop");
    ASSERT_EQ(answer.code, 0) << testing::PrintToString(answer);
    EXPECT_TRUE(Finished(avi)) << "the recording was not finished when --stop returned";
    // Stopping again, with nothing recording, is done as well.
    EXPECT_EQ(tovrix.Call("--stop").code, 0);

    // The dialog opens after the answer, so the call does not wait for the user.
    answer = tovrix.Call("--settings");
    ASSERT_EQ(answer.code, 0) << testing::PrintToString(answer);
    QString dialog;
    ASSERT_TRUE(WaitUntil(
        [&] { return !(dialog = WindowNamed(instance, "软件设置Software Setup")).isEmpty(); },
        10000))
        << "the settings dialog never showed";
    // A second request while it is open leaves the one dialog.
    EXPECT_EQ(tovrix.Call("--settings").code, 0);
    bool closed = false;
    for (int attempt = 0; attempt < 8 && !closed; ++attempt) {
        Xdo({"windowactivate", "--sync", dialog.section('\n', 0, 0)});
        Xdo({"key", "alt+n"});  // 放弃(&N)
        closed = WaitUntil(
            [&] { return WindowNamed(instance, "软件设置Software Setup").isEmpty(); }, 1000);
    }
    EXPECT_TRUE(closed) << "the settings dialog did not close";

    answer = tovrix.Call("--show");
    ASSERT_EQ(answer.code, 0) << testing::PrintToString(answer);
    EXPECT_TRUE(WaitUntil([&] { return !MainWindowOf(instance).isEmpty(); }, 10000))
        << "the main window never showed";

    answer = tovrix.Call("--quit");
    ASSERT_EQ(answer.code, 0) << testing::PrintToString(answer);
    EXPECT_TRUE(WaitUntil([&] { return !Alive(instance); }, 10000)) << "the instance did not end";
    // With none running, quitting or stopping starts none: there is nothing to end.
    for (const char* flag : {"--quit", "--stop"}) {
        answer = tovrix.Call(flag);
        EXPECT_EQ(answer.code, 0) << flag << ": " << testing::PrintToString(answer);
        EXPECT_EQ(tovrix.Instance(), 0) << flag;
    }
}

TEST(RemoteCommands, AFailedCommandSaysWhyAndTheInstanceGoesOn) {
    // A colour depth that cannot be recorded: the recording fails at once, with the program's own
    // notice.
    ActivatableProgram tovrix("[TOV]\r\nBitCount=65560\r\n");
    const Answer answer = tovrix.Call("--record");
    EXPECT_EQ(answer.code, 1) << testing::PrintToString(answer);
    EXPECT_TRUE(answer.err.contains(QStringLiteral("录像失败：颜色位数 65560 不能录像")))
        << answer.err.toStdString();
    EXPECT_TRUE(tovrix.program.Files(".avi").empty());
    const qint64 instance = tovrix.Instance();
    EXPECT_TRUE(Alive(instance));
    EXPECT_EQ(tovrix.Call("--desktop").code, 0);
    EXPECT_EQ(tovrix.program.Files(".bmp").size(), 1u);
}

TEST(RemoteCommands, StopEndsARecordingStartedByItsKey) {
    // A plain start holds the name; a second plain start shows its window and ends.
    PrivateBus bus;
    const QString onBus = QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + bus.Address();
    Program first(std::string(), {onBus});
    ASSERT_TRUE(WaitUntil([&] { return !first.MainWindow().isEmpty(); }, 15000));
    ASSERT_TRUE(
        WaitUntil([&] { return bus.OwnerPid(kBusName) == first.process.processId(); }, 5000))
        << "the first instance never took the name";
    Program second(std::string(), {onBus});
    ASSERT_TRUE(second.process.waitForFinished(15000)) << "a second plain start went on running";
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_EQ(bus.OwnerPid(kBusName), first.process.processId());

    // The first holds the hot keys: Ctrl+F11 takes the desktop there, Ctrl+F8 records it.
    Xdo({"key", "ctrl+F11"});
    ASSERT_TRUE(WaitUntil([&] { return first.Files(".bmp.jpg").size() == 1; }, 10000))
        << "Ctrl+F11 saved no shot";
    Xdo({"key", "ctrl+F8"});
    ASSERT_TRUE(WaitUntil([&] { return first.Files(".avi").size() == 1; }, 10000))
        << "Ctrl+F8 started no recording";
    const std::string avi = first.dir.Path() + "/" + first.Files(".avi")[0];
    SyncX(1000);  // the recording runs a second: its length, not a wait
    const Answer answer = RunTovrix(second.Path(), {"--stop"}, bus.Address());
    ASSERT_EQ(answer.code, 0) << testing::PrintToString(answer);
    EXPECT_TRUE(Finished(avi)) << "the recording was not finished when --stop returned";
    const QString frames =
        QString::fromStdString(ProbeText(avi, "stream=nb_read_frames").value_or("")).trimmed();
    EXPECT_GE(frames.section('=', 1).toInt(), 3) << frames.toStdString();
    EXPECT_TRUE(second.Files(".avi").empty()) << "the second instance recorded";

    EXPECT_EQ(RunTovrix(second.Path(), {"--quit"}, bus.Address()).code, 0);
    EXPECT_TRUE(first.process.waitForFinished(10000)) << "the instance did not end";
}

TEST(RemoteCommands, WithNoInstanceToReachTheCallerBecomesIt) {
    struct Case {
        const char* name;
        bool bus;  // a bus that starts nothing, as for a copy run from its own folder
    };
    for (const Case& c : {Case{"no session bus", false}, Case{"no service file", true}}) {
        SCOPED_TRACE(c.name);
        PrivateBus bus;
        const QString address = c.bus ? bus.Address() : QStringLiteral("disabled:");
        Program caller(std::string(), {}, false);
        QProcess& process = caller.process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        process.setProcessEnvironment(env);
        process.start(QString::fromStdString(caller.Path()), {QStringLiteral("--desktop")});
        ASSERT_TRUE(WaitUntil([&] { return caller.Files(".bmp.jpg").size() == 1; }, 15000))
            << "the caller took no shot";
        EXPECT_EQ(
            QImage(QString::fromStdString(caller.dir.Path() + "/" + caller.Files(".bmp")[0]), "BMP")
                .size(),
            QSize(1920, 1080));
        EXPECT_TRUE(caller.Running()) << "it did not stay as the instance";
        EXPECT_TRUE(caller.MainWindow().isEmpty());
        if (!c.bus) {
            // Without a bus nothing can reach it, and starting another only to stop or end it
            // would be pointless: the caller says so.
            for (const char* flag : {"--stop", "--quit"}) {
                const Answer answer = RunTovrix(caller.Path(), {flag}, address);
                EXPECT_EQ(answer.code, 1) << flag << ": " << testing::PrintToString(answer);
                EXPECT_TRUE(answer.err.contains(QStringLiteral("没有会话总线"))) << flag;
            }
            EXPECT_TRUE(caller.Running());
            continue;
        }
        // It holds the name now, so the next command reaches it.
        ASSERT_TRUE(WaitUntil([&] { return bus.OwnerPid(kBusName) == process.processId(); }, 5000));
        EXPECT_EQ(RunTovrix(caller.Path(), {"--desktop"}, address).code, 0);
        EXPECT_EQ(caller.Files(".bmp").size(), 2u);
        EXPECT_EQ(RunTovrix(caller.Path(), {"--quit"}, address).code, 0);
        EXPECT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitCode(), 0);
    }
}
