/*
 * Checks that each floor makes the same host calls as the module, then prints the final table of
 * figures against their goals. check_call_sequences drives the module's paths and their floors on
 * one session with the host's call log on. It compares the two logs entry by entry with object
 * numbers removed, and keeps the module's report so the reported floors can submit it; any
 * mismatch ends the process. print_summary reads the figures by row name, prints ratios and
 * counters with a verdict, measures pool use on sessions of its own, and returns whether every
 * goal checked was met.
 */
#include "summary.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "floor.h"
#include "session.h"

namespace bench {

namespace {

// This is the report the module submitted in check_call_sequences. It stays empty when the
// module's clock cannot be moved on.
refhost::data_node g_reference_report;

// "data#17.PutInt64 avgs" and "data#3.PutInt64 avgs" are the same call on another object.
std::string without_object_numbers(const std::string& entry) {
    std::string out;
    for (std::size_t i = 0; i < entry.size(); ++i) {
        out += entry[i];
        if (entry[i] == '#') {
            while (i + 1 < entry.size() && entry[i + 1] >= '0' && entry[i + 1] <= '9') ++i;
        }
    }
    return out;
}

// The log is on only while the calls run and is cleared before and after. The entries therefore
// hold just those calls, and the benchmarks that follow run with the log off.
std::vector<std::string> logged(refhost::reference_host& host, const std::function<void()>& calls) {
    host.log.clear();
    host.log.enabled = true;
    calls();
    host.log.enabled = false;
    std::vector<std::string> entries;
    for (const std::string& entry : host.log.entries()) entries.push_back(without_object_numbers(entry));
    host.log.clear();
    return entries;
}

// This counts the entries of every matching comparison, and is printed at the end.
std::size_t g_compared = 0;

void compare(const char* path, const std::vector<std::string>& module, const std::vector<std::string>& floor) {
    // An empty log fails. Otherwise a floor that makes no calls could pass by matching a module
    // path that makes none.
    if (module == floor && !module.empty()) {
        g_compared += module.size();
        return;
    }
    std::fprintf(stderr, "quorrin_benchmarks: the floor of \"%s\" does not make the module's host calls\n", path);
    // The two logs are printed side by side up to the longer one's length, blank where one side
    // has ended, and then the run ends.
    for (std::size_t i = 0; i < module.size() || i < floor.size(); ++i) {
        std::fprintf(stderr, "  %-45s | %s\n", i < module.size() ? module[i].c_str() : "",
                     i < floor.size() ? floor[i].c_str() : "");
    }
    std::exit(2);
}

}  // namespace

// The order of the steps matters. Registration comes first. The lists are then filled, so that the
// kMiddleDelta sample enters neither list, while kRisingDelta (3,000,000) beats the fast list's
// top of 2,000,026. add_bytes gives UnregisterTask a grown total.
void check_call_sequences() {
    session s;
    refhost::reference_host& host = s.host();
    const floor::services& f = s.floor_services();
    int paths = 0;

    // Each floor is logged right after its module path on the same host.
    compare("RegisterTask", logged(host, [&] { s.register_task(1); }), logged(host, [&] { floor::register_task(f); }));
    s.fill_lists(1);
    compare("UpdateTask, no list", logged(host, [&] { s.update(1, kMiddleDelta); }),
            logged(host, [&] { floor::global_speeds(f); }));
    compare("UpdateTask, list", logged(host, [&] { s.update(1, kRisingDelta); }),
            logged(host, [&] { floor::kept_sample(f); }));
    s.add_bytes(1, kMiddleDelta);
    compare("UnregisterTask, no report", logged(host, [&] { s.unregister_task(1); }),
            logged(host, [&] { floor::unregister_task(f, s.report_data(), nullptr); }));
    paths += 4;

    // This step runs only when the clock can be moved on. The task is run past the report gate so
    // that UnregisterTask submits a report.
    if (advance_fn advance = clock_hook()) {
        s.register_task(1);
        s.fill_lists(1);
        advance(kReportedRunMs);
        // This adds 20 seconds' worth of middle-sized samples: 800,000 * 20 = 16,000,000 bytes.
        s.add_bytes(1, kMiddleDelta * (kReportedRunMs / 1000));
        const std::vector<std::string> module = logged(host, [&] { s.unregister_task(1); });
        // Any count other than exactly one submitted report ends the run.
        if (host.reports().reports().size() != 1) {
            std::fprintf(stderr, "quorrin_benchmarks: the module submitted no report\n");
            std::exit(2);
        }
        // This tree is what reference_report() hands to the reported floor benchmarks from now on.
        g_reference_report = host.reports().reports().back().tree;
        // The floor's registration happens outside the log, so only its unregister is compared.
        floor::register_task(f);
        compare("UnregisterTask, report", module,
                logged(host, [&] { floor::unregister_task(f, s.report_data(), &g_reference_report); }));
        // The floor's submission must be the second report and must equal the module's tree.
        if (host.reports().reports().size() != 2 || !(host.reports().reports().back().tree == g_reference_report)) {
            std::fprintf(stderr, "quorrin_benchmarks: the floor's report differs from the module's\n");
            std::exit(2);
        }
        // Clearing the reports means the benchmarks that follow start with none piled up.
        host.reports().clear();
        ++paths;
    }
    std::printf("Floors checked: each makes the module's host calls, in order (%zu calls on %d paths).\n", g_compared,
                paths);
}

const refhost::data_node& reference_report() { return g_reference_report; }

namespace {

// These are measure_pool's results. They hold per-task averages for registered, filled tasks; the
// growth from sample 100 to sample 100,000 of one task; and the pool allocations per no-list
// sample.
struct pool_figures {
    double blocks_per_task = 0;
    double bytes_per_task = 0;
    std::int64_t blocks_growth = 0;
    std::int64_t bytes_growth = 0;
    std::int64_t allocations_between = 0;
    double no_list_allocations = 0;
};

constexpr std::int32_t kMemoryTasks = 1000;
constexpr std::int64_t kNoListSamples = 100'000;

// Each of the three measurements has its own session, destroyed at the end of its block, and keeps
// only the pool's difference across its step.
pool_figures measure_pool() {
    pool_figures figures;
    {
        session s;
        const zq_usage before = pool();
        s.add_tasks(kMemoryTasks);
        const zq_usage after = pool();
        // These are averages over kMemoryTasks. For example, 3,000,000 more bytes after 1,000
        // tasks gives 3,000 bytes a task.
        figures.blocks_per_task = static_cast<double>(after.blocks - before.blocks) / kMemoryTasks;
        figures.bytes_per_task = static_cast<double>(after.bytes - before.bytes) / kMemoryTasks;
    }
    {
        // Speeds at random, and every tenth sample faster than all before it, so that the lists
        // keep changing all along.
        session s;
        // The task is registered but not filled, so the loop itself fills the lists.
        s.register_task(1);
        std::mt19937 random(7);
        std::uniform_int_distribution<std::uint64_t> delta(0, 4'000'000);
        std::uint64_t rising = 5'000'000;
        zq_usage at_100{};
        for (int i = 1; i <= 100'000; ++i) {
            // Every tenth sample beats all the samples before it. rising starts at 5,000,000,
            // above the random draws' top of 4,000,000, and grows by one each time.
            s.update(1, i % 10 == 0 ? ++rising : delta(random));
            // The growth figures count only what samples 101 to 100,000 add.
            if (i == 100) at_100 = pool();
        }
        const zq_usage at_100000 = pool();
        figures.blocks_growth = at_100000.blocks - at_100.blocks;
        figures.bytes_growth = at_100000.bytes - at_100.bytes;
        figures.allocations_between = at_100000.allocations - at_100.allocations;
    }
    {
        session s;
        s.add_tasks(1);
        const zq_usage before = pool();
        // After add_tasks has filled the lists, kMiddleDelta enters neither of them, so any
        // allocation counted here belongs to the no-list path.
        for (std::int64_t i = 0; i < kNoListSamples; ++i) s.update(1, kMiddleDelta);
        figures.no_list_allocations = static_cast<double>(pool().allocations - before.allocations) / kNoListSamples;
    }
    return figures;
}

const char* verdict(bool met) { return met ? "met" : "NOT MET"; }

// The goals: a sample against the host's own floor, the sweep per record at 100,000 records, and
// memory per task at or below what it was before the task table's slabs.
constexpr double kNoListGoal = 1.15;
constexpr double kListGoal = 1.35;
constexpr double kSweepNsGoal = 20;
constexpr double kBytesPerTaskBefore = 3202;

const char* build_name() {
#if defined(_WIN64)
    return "Win64 (x86-64, under Wine)";
#elif defined(_WIN32)
    return "Win32 (i686, under Wine)";
#else
    return "native (x86-64)";
#endif
}

// "1.23 x floor (<= 1.25 met)", or "not run".
std::string goal_text(double value, double goal, const char* unit) {
    // ns and counter return 0 for absent rows, so a value of zero or below means the figure did
    // not run.
    if (value <= 0) return "not run";
    char text[96];
    // For example, value 1.23 with goal 1.35 and unit " x floor" prints "1.23 x floor (<= 1.35
    // met)".
    std::snprintf(text, sizeof text, "%.2f%s (<= %g %s)", value, unit, goal, verdict(value <= goal));
    return text;
}

}  // namespace

// A missing row or counter reads as 0. all_met gathers every goal that is checked, and all_run
// records whether any goal row was absent.
bool print_summary(const figures& results) {
    auto ns = [&](const std::string& name) -> double {
        const auto found = results.find(name);
        return found == results.end() ? 0.0 : found->second.ns;
    };
    auto counter = [&](const std::string& name, const std::string& key) -> double {
        const auto found = results.find(name);
        if (found == results.end()) return 0.0;
        const auto c = found->second.counters.find(key);
        return c == found->second.counters.end() ? 0.0 : c->second;
    };
    bool all_met = true;
    bool all_run = true;  // a filtered run leaves figures out

    // A row's ratio is the median of its pairs' ratios (paired.h), its spread half their
    // interquartile range.
    auto paired_ratio = [&](const std::string& name) { return counter(name, "ratio"); };
    std::printf("\n%-44s %12s %12s %8s %8s  %s\n", "path (median of the pairs)", "plug-in", "floor", "ratio", "spread",
                "goal");
    // A row without the plug-in time, the floor time or the ratio prints "not run". A goal of 0
    // prints the row with no verdict and leaves all_met as it was.
    auto row = [&](const std::string& name, double goal) {
        const double mine = ns(name), base = ns("floor/" + name), ratio = paired_ratio(name);
        if (mine == 0 || base == 0 || ratio == 0) {
            std::printf("%-44s %12s\n", name.c_str(), "not run");
            all_run = false;
            return;
        }
        std::printf("%-44s %9.1f ns %9.1f ns %8.3f %7.2f%%", name.c_str(), mine, base, ratio,
                    counter(name, "spread_pct"));
        if (goal > 0) {
            std::printf("  <= %.2f %s", goal, verdict(ratio <= goal));
            all_met = all_met && ratio <= goal;
        }
        std::printf("\n");
    };
    // The one_task row is held to the same goals as the rows sampled in turn, against its own
    // floor row.
    for (const char* tasks : {"1", "100", "10000", "10000/one_task"}) {
        row(std::string("UpdateTask/no_list/tasks:") + tasks, kNoListGoal);
        row(std::string("UpdateTask/list/tasks:") + tasks, kListGoal);
    }
    for (const char* kind : {"no_list", "list"}) {
        const std::string name = std::string("UpdateTask/") + kind + "/tasks:1";
        // The unguarded rows appear only where that build ran. Their ratio is with the guard over
        // without it, and they have no goal.
        const double ratio = paired_ratio("unguarded/" + name);
        if (ratio > 0) {
            std::printf("%-44s %12s %12s %8.3f %7.2f%%  (engine guard: with / without)\n", name.c_str(), "", "", ratio,
                        counter("unguarded/" + name, "spread_pct"));
        }
    }
    for (const char* r : {"report", "no_report"}) {
        row(std::string("Register+Unregister/") + r, 0);
        row(std::string("Unregister/") + r, 0);
    }
    // This line prints only when both this row and floor/report are present.
    const double report = ns("one full report"), report_floor = ns("floor/report");
    if (report > 0 && report_floor > 0) {
        std::printf("%-44s %9.1f ns %9.1f ns %8.3f %7.2f%%  (Unregister with report less without)\n",
                    "one full report", report, report_floor, paired_ratio("one full report"),
                    counter("one full report", "spread_pct"));
    }
    for (const char* records : {"100", "10000", "100000"}) {
        const std::string name = std::string("OnTimer/records:") + records;
        const double mine = ns(name), base = ns("floor/" + name);
        if (mine > 0 && base > 0) {
            // To the nanosecond: a sweep over 100 records lasts about a tenth of a microsecond.
            std::printf("%-44s %9.3f us %9.3f us %8.3f %7.2f%%  (floor: the host's tick and a bare walk over the "
                        "ticks)\n",
                        name.c_str(), mine / 1e3, base / 1e3, paired_ratio(name), counter(name, "spread_pct"));
        }
    }
    std::printf("\n");
    for (const char* kind : {"no_list", "list"}) {
        for (const char* order : {"", "/one_task"}) {
            // Each row against its own floor, measured in the same rounds: two rows' times, taken
            // minutes apart, differ by whatever the machine did in between.
            const double at_1 = paired_ratio(std::string("UpdateTask/") + kind + "/tasks:1");
            const double at_10000 = paired_ratio(std::string("UpdateTask/") + kind + "/tasks:10000" + order);
            if (at_1 <= 0 || at_10000 <= 0) continue;
            // For example, ratios of 1.10 at one task and 1.43 at 10,000 tasks give a growth of
            // 1.30, within the 1.5 goal.
            const double growth = at_10000 / at_1;
            std::printf("UpdateTask/%s at 10,000 tasks%s / at 1 task, against the floor: %.2f  <= 1.50 %s\n", kind,
                        *order ? " (one task)" : " (each in turn)", growth, verdict(growth <= 1.5));
            all_met = all_met && growth <= 1.5;
        }
    }
    for (const char* records : {"100", "10000", "100000"}) {
        // per_record is in seconds, hence the multiplication by 1e9 to nanoseconds. Only the
        // 100,000-record row carries a goal.
        const double per = counter(std::string("OnTimer/records:") + records, "per_record") * 1e9;
        if (per <= 0) continue;
        std::printf("OnTimer sweep per record at %s records: %.2f ns", records, per);
        if (std::string(records) == "100000") {
            std::printf("  <= %.0f %s", kSweepNsGoal, verdict(per <= kSweepNsGoal));
            all_met = all_met && per <= kSweepNsGoal;
        }
        std::printf("\n");
    }
    // This value is the timed loop's own pool_allocs counter, averaged per iteration by the
    // harness.
    const double no_list_allocs = counter("UpdateTask/no_list/tasks:1", "pool_allocs");
    std::printf("Pool allocations per no-list sample (benchmark loop): %.4f  goal 0 %s\n", no_list_allocs,
                verdict(no_list_allocs == 0));
    all_met = all_met && no_list_allocs == 0;

    // measure_pool builds its own sessions and runs only after the benchmark table has been
    // printed.
    const pool_figures pool_use = measure_pool();
    // Adding the headers counts 16 bytes per block. For example, 3,000 bytes in 10 blocks counts
    // 3,160 against the 8,192 limit.
    std::printf("\nPool per tracked task (full lists of 14 points, 3 addresses; %d tasks): %.1f blocks, %.0f bytes "
                "asked (%.0f with the pool's 16-byte headers)  <= 8192 %s\n",
                kMemoryTasks, pool_use.blocks_per_task, pool_use.bytes_per_task,
                pool_use.bytes_per_task + 16 * pool_use.blocks_per_task,
                verdict(pool_use.bytes_per_task + 16 * pool_use.blocks_per_task <= 8192));
    std::printf("Pool in use from sample 100 to sample 100,000 of one task: %+lld blocks, %+lld bytes (%lld allocations "
                "in between)  goal +0 %s\n",
                static_cast<long long>(pool_use.blocks_growth), static_cast<long long>(pool_use.bytes_growth),
                static_cast<long long>(pool_use.allocations_between),
                verdict(pool_use.blocks_growth == 0 && pool_use.bytes_growth == 0));
    std::printf("Pool allocations per no-list sample (%lld samples of one task): %.4f  goal 0 %s\n",
                static_cast<long long>(kNoListSamples), pool_use.no_list_allocations,
                verdict(pool_use.no_list_allocations == 0));
    // all_met also requires the bytes asked per task to stay at or below kBytesPerTaskBefore, a
    // goal that only the closing line prints.
    all_met = all_met && pool_use.blocks_growth == 0 && pool_use.bytes_growth == 0 &&
              pool_use.bytes_per_task + 16 * pool_use.blocks_per_task <= 8192 && pool_use.no_list_allocations == 0 &&
              pool_use.bytes_per_task <= kBytesPerTaskBefore;
    // Three outcomes are possible: a goal missed; every goal met; or every goal met among figures
    // from a filtered run.
    std::printf("\n%s\n", !all_met ? "Not every goal met."
                                   : all_run ? "Every goal met."
                                             : "Every goal met among the figures that ran.");

    // The goals at scale, one line for this build.
    auto ratio = paired_ratio;
    // The closing line takes the 10,000-task rows sampled in turn, not the one-task rows.
    std::printf("\n%s: 10,000 tasks in turn, no-list sample %s, list sample %s; sweep at 100,000 records %s; "
                "%s asked per task\n",
                build_name(), goal_text(ratio("UpdateTask/no_list/tasks:10000"), kNoListGoal, " x floor").c_str(),
                goal_text(ratio("UpdateTask/list/tasks:10000"), kListGoal, " x floor").c_str(),
                goal_text(counter("OnTimer/records:100000", "per_record") * 1e9, kSweepNsGoal, " ns a record").c_str(),
                goal_text(pool_use.bytes_per_task, kBytesPerTaskBefore, " bytes").c_str());
    // The caller receives whether every goal checked was met.
    return all_met;
}

}  // namespace bench
