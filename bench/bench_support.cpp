#include "bench/bench_support.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/application.h"
#include "platform/sysutils.h"

const std::string& ScratchFolder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/tovrix-bench.XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a scratch folder in /tmp");
        return std::string(pattern);
    }();
    return folder;
}

void EmptyScratchFolder() {
    for (const auto& entry : std::filesystem::directory_iterator(ScratchFolder()))
        std::filesystem::remove_all(entry.path());
}

void RemoveScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(ScratchFolder(), ignored);
}

double RssMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

int RunProgramBenchmarks(int argc, char** argv, void (*prepare)()) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    TApplication app(argc, argv);
    SetProgramFileForTesting(ScratchFolder() + "/tovrix");
    if (prepare) prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RemoveScratchFolder();
    return 0;
}
