// The benchmarks of the Windows builds: the paths and floors of paths.h through the shipped
// quorrin.dll, run under Wine. Google Benchmark is not built for these targets, so the loop is
// our own, on QueryPerformanceCounter: each row's paths paired in the same rounds (paired.h).
// The module's clock is moved on through its GetTickCount import (see session.cpp).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <regex>

#include "paired.h"

namespace bench {

namespace {

double qpc_seconds() {
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / frequency;
}

bool parse(int argc, char** argv, paired::options& o) {
    for (int i = 1; i < argc; ++i) {
        const char prefix[] = "--quorrin_module=";
        if (std::strncmp(argv[i], prefix, sizeof prefix - 1) == 0) {
            set_module_path(argv[i] + sizeof prefix - 1);
        } else if (!paired::take_option(argv[i], o)) {
            std::fprintf(stderr, "quorrin_benchmarks: unknown argument %s (the options: %s)\n", argv[i],
                         paired::kOptionsHelp);
            return false;
        }
    }
    return true;
}

}  // namespace

}  // namespace bench

int main(int argc, char** argv) {
    bench::paired::options o;
    if (!bench::parse(argc, argv, o)) return 1;
    bench::paths::now_seconds = &bench::qpc_seconds;
    bench::check_call_sequences();
    const std::time_t now = std::time(nullptr);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", std::gmtime(&now));
    SYSTEM_INFO system{};
    GetNativeSystemInfo(&system);
    std::printf("%s\nRunning %s (%s, QueryPerformanceCounter), %lu processors\n", date, argv[0],
                sizeof(void*) == 8 ? "Win64" : "Win32", static_cast<unsigned long>(system.dwNumberOfProcessors));
    bench::figures results;
    for (const auto& r : bench::paired::rows<>(false)) {
        if (!std::regex_search(r.name, o.filter)) continue;
        const bench::paired::measured m = bench::paired::run(o, r);
        bench::paired::print_row(r, m);
        bench::paired::keep(r, m, results);
    }
    bench::end_shared_session();
    bench::print_summary(results);
    return 0;
}
