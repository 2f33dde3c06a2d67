// piano-bank-load-probe BANK.sf2: loads one bank and prints wall time, CPU time and the
// process's peak resident memory, for the load figures of the benchmark report.

#include "app/piano/soundfont_synth.h"

#include <chrono>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: piano-bank-load-probe BANK.sf2\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    auto synth = zuvio::loadBankFile(argv[1], &error);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!synth) {
        std::fprintf(stderr, "load failed: %s\n", error.c_str());
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 +
                       usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6;
    std::size_t regions = 0;
    for (const auto& p : synth->bank->presets)
        regions += p.regions.size();
    std::printf("%s: presets %d regions %zu samples %u load %.3f s wall %.3f s cpu peak %.1f MB\n",
                argv[1], synth->presetCount(), regions, synth->bank->sampleCount, wall, cpu,
                usage.ru_maxrss / 1024.0);
    return 0;
}
