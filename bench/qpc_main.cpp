// The benchmarks of the Windows builds: the paths and floors of paths.h through the shipped
// quorrin.dll, run under Wine. Google Benchmark is not built for these targets, so the loop is
// our own, on QueryPerformanceCounter: each row's paths paired in the same rounds (paired.h).
// The module's clock is moved on through its GetTickCount import (see session.cpp).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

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

// Everything is timed on the thread's own processor time, so that what the machine's other
// programs take from it meanwhile does not count. Under Wine that is Linux's clock of the thread, asked
// for by a system call of its own (Wine's thread times count in 10 ms steps); on Windows, the
// thread's cycles at the rate measured against QueryPerformanceCounter at the start.
bool linux_thread_time(double& seconds) {
#if defined(__x86_64__)
    struct {
        long long seconds, nanoseconds;
    } t{};
    long result;
    asm volatile("syscall" : "=a"(result) : "0"(228L /* clock_gettime */), "D"(3L /* CLOCK_THREAD_CPUTIME_ID */), "S"(&t)
                 : "rcx", "r11", "memory");
#else
    struct {
        long seconds, nanoseconds;
    } t{};
    long result;
    asm volatile("int $0x80" : "=a"(result) : "0"(265L /* clock_gettime */), "b"(3L), "c"(&t) : "memory");
#endif
    seconds = static_cast<double>(t.seconds) + static_cast<double>(t.nanoseconds) * 1e-9;
    return result == 0;
}

double linux_thread_seconds() {
    double seconds = 0;
    linux_thread_time(seconds);
    return seconds;
}

double cycles_per_second = 0;

double windows_thread_seconds() {
    ULONG64 cycles = 0;
    QueryThreadCycleTime(GetCurrentThread(), &cycles);
    return static_cast<double>(cycles) / cycles_per_second;
}

// The batch clock for this system; the wall clock where the thread's time cannot be had.
double (*thread_clock())() {
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) {
        double seconds = 0;
        return linux_thread_time(seconds) ? &linux_thread_seconds : &qpc_seconds;
    }
    ULONG64 c0 = 0, c1 = 0;
    const double t0 = qpc_seconds();
    QueryThreadCycleTime(GetCurrentThread(), &c0);
    while (qpc_seconds() - t0 < 0.05) {
    }
    QueryThreadCycleTime(GetCurrentThread(), &c1);
    if (c1 <= c0) return &qpc_seconds;
    cycles_per_second = static_cast<double>(c1 - c0) / (qpc_seconds() - t0);
    return &windows_thread_seconds;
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
    bench::paired::use_clock(bench::thread_clock());
    bench::check_call_sequences();
    const std::time_t now = std::time(nullptr);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", std::gmtime(&now));
    SYSTEM_INFO system{};
    GetNativeSystemInfo(&system);
    std::printf("%s\nRunning %s (%s, batches on %s, single calls on %s), %lu processors\n", date, argv[0],
                sizeof(void*) == 8 ? "Win64" : "Win32",
                bench::paths::now_seconds == &bench::linux_thread_seconds ? "the thread's time (Linux, under Wine)"
                : bench::paths::now_seconds == &bench::qpc_seconds        ? "QueryPerformanceCounter"
                                                                          : "the thread's cycles",
                bench::paths::call_seconds == bench::paths::now_seconds ? "the same clock" : "the time-stamp counter",
                static_cast<unsigned long>(system.dwNumberOfProcessors));
    bench::figures results;
    const std::vector<bench::paired::row<bench::paired::batch_state>> chosen = bench::paired::chosen_rows(o, false);
    const std::vector<bench::paired::measured> measured = bench::paired::run_all(o, chosen);
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        bench::paired::print_row(chosen[i], measured[i]);
        bench::paired::keep(chosen[i], measured[i], results);
    }
    bench::end_shared_session();
    bench::print_summary(results);
    return 0;
}
