// quorrin-sim in virtual time: the built-in scenarios at scale, through the module as it ships.
// The report lines are the same on every run and on every build, so each scenario's lines are
// pinned by a checksum: one number for the native and the Win32 build alike.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#endif

#include "module_loader.h"
#include "scenario.h"
#include "session.h"

namespace {

struct virtual_run {
    sim::session_result result;
    std::string lines;  // the report lines, as quorrin-sim prints them
    std::vector<std::string> calls;  // the module's calls on the host, in order
};

// The checked module, built from the same sources, beside the release one.
std::string checked_module() {
    std::string path = refhost::plugin_module::default_path();
    const std::size_t cut = path.find_last_of("\\/");
    return path.insert(cut, path.substr(cut, 1) + "checked");
}

virtual_run play(const sim::scenario& s, const std::string& module = refhost::plugin_module::default_path()) {
    virtual_run run;
    std::ostringstream lines;
    sim::session_options options;
    options.module_path = module;
    options.reports_out = &lines;
    options.virtual_time = true;
    options.call_log = &run.calls;
    run.result = sim::run_session(s, options);
    run.lines = lines.str();
    return run;
}
virtual_run play(const std::string& name) { return play(sim::builtin_scenario(name, 1)); }

// What each task came to, as the summary table says it.
std::vector<std::string> verdicts_of(const sim::session_result& r) {
    std::vector<std::string> verdicts;
    for (const sim::task_outcome& t : r.tasks) verdicts.push_back(std::string(sim::verdict_text(t.result)) + ": " + t.detail);
    return verdicts;
}

void set_environment(const char* name, const char* value) {
#ifdef _WIN32
    SetEnvironmentVariableA(name, value);
#else
    if (value) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
#endif
}

// FNV-1a, 64 bits.
std::uint64_t checksum(const std::string& text) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    return h;
}

std::string failures_of(const sim::session_result& r) {
    std::string text;
    for (const std::string& f : r.failures) text += f + "\n";
    return text;
}

TEST(SimVirtualTime, ShortScenarioGivesTheSameLinesEveryRun) {
    const virtual_run first = play("short"), second = play("short");
    ASSERT_TRUE(first.result.failures.empty()) << failures_of(first.result);
    EXPECT_EQ(first.lines, second.lines);
    const virtual_run checked = play(sim::builtin_scenario("short", 1), checked_module());
    ASSERT_TRUE(checked.result.failures.empty()) << failures_of(checked.result);
    EXPECT_EQ(first.lines, checked.lines);
    EXPECT_EQ(verdicts_of(first.result), verdicts_of(checked.result));
    EXPECT_EQ(first.calls, checked.calls);
    EXPECT_GT(first.calls.size(), 100u);
    EXPECT_EQ(3u, first.result.reports_checked);
    EXPECT_EQ(15300u, first.result.session_ms);
    EXPECT_EQ(0x274024AA96C0FB07ull, checksum(first.lines)) << first.lines;
}

TEST(SimVirtualTime, BusyDayEndsEveryWayAndReleasesEverything) {
    const virtual_run day = play("busy-day");
    const sim::session_result& r = day.result;
    ASSERT_TRUE(r.failures.empty()) << failures_of(r);
    EXPECT_EQ(86400000u, r.session_ms);
    EXPECT_EQ(5760u, r.timer_ticks);
    std::set<sim::verdict> seen;
    for (const sim::task_outcome& o : r.tasks) seen.insert(o.result);
    EXPECT_EQ((std::set<sim::verdict>{sim::verdict::rejected, sim::verdict::reported, sim::verdict::too_short,
                                      sim::verdict::wrong_cid, sim::verdict::swept, sim::verdict::still_open}),
              seen);
    EXPECT_EQ(r.reports.size(), r.reports_checked);
    EXPECT_GT(r.reports.size(), 1000u);
    EXPECT_EQ(0x0FCD3881C9C50A4Cull, checksum(day.lines));
}

TEST(SimVirtualTime, WrapSoakKeepsTimesAndThePoolFlat) {
    const virtual_run soak = play("wrap-soak");
    const sim::session_result& r = soak.result;
    ASSERT_TRUE(r.failures.empty()) << failures_of(r);
    EXPECT_LT(r.last_tick, r.first_tick);  // wrapped
    EXPECT_EQ(r.reports.size(), r.reports_checked);
    EXPECT_GE(r.reports_across_wrap, 5u);
    // Eight half hours and the tail: from the second on, the same load leaves the same peak.
    ASSERT_EQ(9u, r.pool_peaks.size());
    for (std::size_t k = 2; k < 8; ++k) {
        EXPECT_EQ(r.pool_peaks[1].blocks, r.pool_peaks[k].blocks) << "period " << k + 1;
        EXPECT_EQ(r.pool_peaks[1].bytes, r.pool_peaks[k].bytes) << "period " << k + 1;
    }
    EXPECT_EQ(0xF1D52750825BF21Eull, checksum(soak.lines));
}

// Each classic integration mistake draws its code from the checked module, which changes nothing
// of what the host gets: the same reports and task outcomes as with the release module.
TEST(SimVirtualTime, ShortIntegrationMistakesDrawTheirCodes) {
    const sim::scenario s = sim::load_scenario_file(std::string(SIM_TEST_FILES) + "/integration_mistakes.json");
    const std::string log = "sim_integration_mistakes.log";
    std::remove(log.c_str());
    set_environment("QUORRIN_LOG", log.c_str());
    const virtual_run checked = play(s, checked_module());
    set_environment("QUORRIN_LOG", nullptr);
    const virtual_run release = play(s);
    ASSERT_TRUE(checked.result.failures.empty()) << failures_of(checked.result);
    ASSERT_TRUE(release.result.failures.empty()) << failures_of(release.result);
    EXPECT_EQ(release.lines, checked.lines);
    EXPECT_EQ(verdicts_of(release.result), verdicts_of(checked.result));
    EXPECT_EQ(release.calls, checked.calls);

    std::ifstream lines(log);
    std::string told;
    for (std::string line; std::getline(lines, line);) told += line + "\n";
    // sample from a worker thread, re-entered callback, too short, stopped sampling, finish not delivered
    for (const char* code : {"quorrin QB01 breach UpdateTask task 2:", "quorrin QR01 breach UpdateTask task 3:",
                             "quorrin QF02 fate UnregisterTask task 4:", "quorrin QF03 fate OnTimer task 5:",
                             "quorrin QB04 breach UnregisterTask task 6:", "quorrin QF01 fate UnregisterTask task 1:",
                             "quorrin QU01 note Uninitialize: tasks registered 6, reported 3,"}) {
        EXPECT_NE(std::string::npos, told.find(code)) << code << " in\n" << told;
    }
}

}  // namespace
