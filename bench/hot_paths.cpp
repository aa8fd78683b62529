// Benchmarks of the module's hot paths, each beside its floor: the same host calls made directly
// on the same reference host. Run: build/<dir>/bin/quorrin_benchmarks (see docs/performance.md).
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "paired.h"

namespace bench {

namespace {

// Everything is timed on the thread's own processor time: what the machine's other programs
// take from it meanwhile does not count. (A read is a system call; the paths that time each call
// have its cost taken off.)
double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

paired::options g_options;
figures g_figures;

// One Google Benchmark a row, of one iteration: the row's pairs (paired.h), measured before in
// passes over all the rows, its plug-in time as the iteration's time, and its floor, ratio and
// spread as counters.
void register_benchmarks() {
    const std::vector<paired::row<paired::batch_state>> chosen = paired::chosen_rows(g_options, true);
    const std::vector<paired::measured> measured = paired::run_all(g_options, chosen);
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        const paired::row<paired::batch_state>& r = chosen[i];
        const paired::measured& m = measured[i];
        auto* b = benchmark::RegisterBenchmark(r.name.c_str(), [r, m](benchmark::State& state) {
            for (auto _ : state) {
                if (m.skipped) {
                    state.SkipWithError(m.skipped);
                    return;
                }
                paired::keep(r, m, g_figures);
                state.SetIterationTime(paired::plugin_ns(r, m) * 1e-9);
                if (r.paths.size() > 1) {
                    state.counters["floor_ns"] = m.paths.back().ns;
                    state.counters["ratio"] = m.ratio.median;
                }
                state.counters["spread_%"] = m.ratio.spread_pct;
            }
        });
        b->Iterations(1)->UseManualTime();
        if (r.how.microseconds) b->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace

}  // namespace bench

int main(int argc, char** argv) {
    // --quorrin_module=PATH runs the benchmarks on another build of the module (the product's
    // quorrin.so, say; the report benchmarks then skip, its clock cannot be moved on).
    // The pairing's options are ours; Google Benchmark's filter and output options are its own.
    // --hold_clock stops the module's clock (a profiler's run: see docs/performance.md).
    bool hold_clock = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const char prefix[] = "--quorrin_module=";
        if (std::strncmp(argv[i], prefix, sizeof prefix - 1) == 0) {
            bench::set_module_path(argv[i] + sizeof prefix - 1);
        } else if (std::strcmp(argv[i], "--hold_clock") == 0) {
            hold_clock = true;
        } else if (std::strncmp(argv[i], "--benchmark_filter=", 19) == 0) {
            // Google Benchmark's filter chooses the rows that are measured too.
            bench::paired::take_option(argv[i], bench::g_options);
            argv[kept++] = argv[i];
        } else if (std::strncmp(argv[i], "--benchmark_", 12) == 0 || !bench::paired::take_option(argv[i], bench::g_options)) {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    bench::paired::use_clock(&bench::thread_seconds);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    if (hold_clock) {
        const auto hold = reinterpret_cast<void (*)()>(bench::module().symbol("quorrin_bench_hold_clock"));
        if (!hold) {
            std::fprintf(stderr, "quorrin_benchmarks: --hold_clock needs the benchmark module\n");
            return 1;
        }
        hold();
    }
    bench::check_call_sequences();
    bench::register_benchmarks();
    benchmark::RunSpecifiedBenchmarks();
    bench::end_shared_session();
    // A profiler's run (fixed batches) wants the rows alone: the summary's memory figures would
    // cost it more than the rows.
    if (bench::g_options.batch_iterations == 0) bench::print_summary(bench::g_figures);
    benchmark::Shutdown();
    return 0;
}
