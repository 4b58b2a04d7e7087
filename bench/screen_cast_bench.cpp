// CPU per frame of a 1920×1080 recording at 30 frames a second on a Wayland desktop: the
// screen stream received from PipeWire and its latest frame copied at every tick, against
// GStreamer recording the same monitor through the same portal (pipewiresrc ! videorate at 30
// frames a second ! avimux, written to /dev/null so the disk does not count). A window moves across
// the whole screen all the while, so the compositor sends frames continuously.
//
// Runs inside a mutter session with its portal and an answerer for the share dialog, with
// TOVRIX_WAYLAND_PAINTER naming the test painter.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QProcess>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/wayland/portal_request.h"
#include "platform/wayland/screen_cast.h"

extern char** environ;

namespace {

constexpr int kSeconds = 10;
constexpr int kRate = 30;

// The share granted by the first stream; the later ones pass it and need no dialog.
QString grantedToken;
std::unique_ptr<QProcess> painter;

// The moving window, started once the first share is granted: a full-screen window would keep
// the keyboard from the share dialog.
bool StartPainter() {
    if (painter) return true;
    painter = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    painter->setProcessEnvironment(env);
    painter->start(qEnvironmentVariable("TOVRIX_WAYLAND_PAINTER"),
                   {QStringLiteral("303040"), QStringLiteral("e0c020"), QStringLiteral("0"),
                    QStringLiteral("0"), QStringLiteral("300"), QStringLiteral("1080"),
                    QStringLiteral("--moving")});
    return painter->waitForStarted(10000);
}

// CPU time of a process in milliseconds, from /proc (user and system, in clock ticks).
double ProcessCpuMs(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which may hold spaces: state is field 3, utime 14, stime 15.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / sysconf(_SC_CLK_TCK);
}

void BM_ScreenStreamTicks(benchmark::State& state) {
    for (auto _ : state) {
        ScreenCast cast;
        QString error;
        if (!cast.Open(grantedToken, &grantedToken, &error, 60000)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        if (!StartPainter()) {
            state.SkipWithError("the painter did not start");
            return;
        }
        QImage frame(1920, 1080, QImage::Format_RGB32);
        // Let the painter come up and the frames flow before measuring.
        const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < settle) QCoreApplication::processEvents();

        const quint64 framesBefore = cast.FramesReceived();
        const double cpuBefore = ProcessCpuMs(getpid());
        auto next = std::chrono::steady_clock::now();
        int copied = 0;
        for (int tick = 0; tick < kSeconds * kRate; ++tick) {
            next += std::chrono::microseconds(1000000 / kRate);
            std::this_thread::sleep_until(next);
            QCoreApplication::processEvents();
            copied += cast.CopyLatest(frame, 0, 0, 0, 0, 1920, 1080);
        }
        const double cpu = ProcessCpuMs(getpid()) - cpuBefore;
        state.counters["cpu_ms_per_frame"] = cpu / copied;
        state.counters["frames_received_per_s"] =
            double(cast.FramesReceived() - framesBefore) / kSeconds;
        if (!cast.Ended().isEmpty()) state.SkipWithError(cast.Ended().toStdString().c_str());
    }
}

// The portal steps ScreenCast takes, up to the PipeWire descriptor and node GStreamer needs.
struct Share {
    QString session;
    uint node = 0;
    QDBusUnixFileDescriptor remote;
};

bool OpenShare(Share* share, QString* error) {
    const QString sc = QStringLiteral("org.freedesktop.portal.ScreenCast");
    PortalResult answer = CallPortal(
        sc, QStringLiteral("CreateSession"), {},
        {{QStringLiteral("session_handle_token"), QStringLiteral("tovrixbench")}}, 30000);
    if (answer.code != PortalResult::Ok) return *error = QStringLiteral("CreateSession"), false;
    share->session = answer.results.value(QStringLiteral("session_handle")).toString();
    const QVariant session = QVariant::fromValue(QDBusObjectPath(share->session));
    answer = CallPortal(sc, QStringLiteral("SelectSources"), {session},
                        {{QStringLiteral("types"), 1u},
                         {QStringLiteral("cursor_mode"), 1u},
                         {QStringLiteral("persist_mode"), 2u},
                         {QStringLiteral("restore_token"), grantedToken}},
                        30000);
    if (answer.code != PortalResult::Ok) return *error = QStringLiteral("SelectSources"), false;
    answer = CallPortal(sc, QStringLiteral("Start"), {session, QString()}, {}, 30000);
    if (answer.code != PortalResult::Ok) return *error = QStringLiteral("Start"), false;
    grantedToken = answer.results.value(QStringLiteral("restore_token")).toString();
    const QDBusArgument streams =
        answer.results.value(QStringLiteral("streams")).value<QDBusArgument>();
    streams.beginArray();
    QVariantMap properties;
    streams.beginStructure();
    streams >> share->node >> properties;
    streams.endStructure();
    streams.endArray();
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, sc,
                                                       QStringLiteral("OpenPipeWireRemote"));
    call.setArguments({session, QVariantMap()});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    if (reply.arguments().isEmpty()) return *error = reply.errorMessage(), false;
    share->remote = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().at(0));
    return share->remote.isValid() || (*error = QStringLiteral("no descriptor"), false);
}

void CloseShare(const Share& share) {
    QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        kPortalService, share.session, QStringLiteral("org.freedesktop.portal.Session"),
        QStringLiteral("Close")));
}

void BM_GStreamerRecording(benchmark::State& state) {
    for (auto _ : state) {
        Share share;
        QString error;
        if (!OpenShare(&share, &error)) {
            state.SkipWithError(("portal: " + error).toStdString().c_str());
            return;
        }
        // The descriptor goes to the child as its fd 3.
        const int fd = fcntl(share.remote.fileDescriptor(), F_DUPFD_CLOEXEC, 10);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fd, 3);
        const std::string path = "path=" + std::to_string(share.node);
        std::vector<std::string> args = {"gst-launch-1.0",
                                         "-q",
                                         "-e",
                                         "pipewiresrc",
                                         "fd=3",
                                         path,
                                         "always-copy=true",
                                         "!",
                                         "video/x-raw",
                                         "!",
                                         "videorate",
                                         "!",
                                         "video/x-raw,framerate=30/1",
                                         "!",
                                         "avimux",
                                         "!",
                                         "filesink",
                                         "location=/dev/null"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int spawned =
            posix_spawnp(&pid, "gst-launch-1.0", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fd);
        if (spawned != 0) {
            state.SkipWithError("gst-launch-1.0 did not start");
            CloseShare(share);
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double cpuBefore = ProcessCpuMs(pid);
        std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
        const double cpu = ProcessCpuMs(pid) - cpuBefore;
        int status = 0;
        const bool stillRunning = waitpid(pid, &status, WNOHANG) == 0;
        kill(pid, SIGINT);
        waitpid(pid, &status, 0);
        CloseShare(share);
        if (!stillRunning) {
            state.SkipWithError("gst-launch-1.0 stopped early");
            return;
        }
        state.counters["cpu_ms_per_frame"] = cpu / (kSeconds * kRate);
    }
}

BENCHMARK(BM_ScreenStreamTicks)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GStreamerRecording)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (painter) {
        painter->terminate();
        painter->waitForFinished(5000);
    }
    return 0;
}
