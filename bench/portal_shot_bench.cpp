// A desktop shot through the Screenshot portal against grim writing the same screen as PNG, each
// a whole request in the same run on the same sway desktop (run in scripts/wlsession sway). The
// portal's own backend runs grim too, so the portal's cost over grim is the D-Bus round trips and
// reading the file back; the goal is no slower than grim.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>

#include "platform/wayland/screenshot_portal.h"
#include "tests/support/command.h"

namespace {

void PortalShotAgainstGrim(benchmark::State& state) {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("grim.png")).toStdString();
    double portalNs = 0, grimNs = 0;
    QElapsedTimer clock;
    for (auto _ : state) {
        QImage image;
        QString error;
        clock.start();
        if (!TakePortalScreenshot(false, &image, &error, 20000)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        portalNs += double(clock.nsecsElapsed());
        benchmark::DoNotOptimize(image.constBits());
        clock.start();
        if (RunProgram({"grim", path}).code != 0) {
            state.SkipWithError("grim failed");
            return;
        }
        grimNs += double(clock.nsecsElapsed());
    }
    const double n = double(state.iterations());
    state.counters["portal_ms"] = portalNs / n / 1e6;
    state.counters["grim_ms"] = grimNs / n / 1e6;
    state.counters["portal_over_grim"] = portalNs / grimNs;
}
BENCHMARK(PortalShotAgainstGrim)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (qEnvironmentVariable("TOVRIX_WL_SESSION") != QLatin1String("sway")) {
        fprintf(stderr, "Run it on a sway desktop: scripts/wlsession sway -- %s\n", argv[0]);
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
