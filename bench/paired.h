// Paired timing, for both harnesses: a row's paths (the plug-in's and its floor) run in turn in
// the same rounds, each a batch of the same iteration count, so that both see the same moments of
// a loaded machine; the ratio is taken per round and summarised by its median and its spread.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "paths.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace bench::paired {

// The clock of the paths that time each call: the processor's time-stamp counter, at the rate
// measured against the steady clock at the start. A read of the thread's clock is a system call
// (8 to 12 us a read under 32-bit Wine here), longer than some of the calls it would time and
// with a jitter as large; a read of the counter costs a few dozen cycles.
#if defined(__x86_64__) || defined(__i386__)
inline double tsc_seconds_per_tick = 0;
inline double tsc_seconds() { return static_cast<double>(__rdtsc()) * tsc_seconds_per_tick; }
inline double (*call_clock())() {
    const auto t0 = std::chrono::steady_clock::now();
    const unsigned long long c0 = __rdtsc();
    while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(50)) {
    }
    const unsigned long long c1 = __rdtsc();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (c1 <= c0) return nullptr;
    tsc_seconds_per_tick = seconds / static_cast<double>(c1 - c0);
    return &tsc_seconds;
}
#else
inline double (*call_clock())() { return nullptr; }
#endif

// What two reads of a clock in a row lie apart: the median of many, which the paths that time
// each call take off every interval.
inline double read_cost_of(double (*now)()) {
    std::vector<double> apart;
    for (int i = 0; i < 1001; ++i) {
        const double a = now();
        apart.push_back(now() - a);
    }
    std::nth_element(apart.begin(), apart.begin() + 500, apart.end());
    return apart[500];
}

// Sets the harness's clocks: now for whole batches, and for single calls the time-stamp counter
// where there is one (now elsewhere).
inline void use_clock(double (*now)()) {
    paths::now_seconds = now;
    double (*call)() = call_clock();
    paths::call_seconds = call ? call : now;
    paths::read_cost = read_cost_of(paths::call_seconds);
}

// The state that paths.h asks for, for one batch of a fixed number of iterations, on the
// harness's clock.
class batch_state {
public:
    explicit batch_state(std::int64_t iterations) : m_iterations(iterations), m_left(iterations) {}

    struct end_marker {};
    struct value {};  // what `for (auto _ : state)` names, unused by design
    struct iteration {
        batch_state* state;
        bool operator!=(end_marker) const {
            if (state->m_left > 0) return true;
            state->m_stop = paths::now_seconds();
            return false;
        }
        void operator++() { --state->m_left; }
        value operator*() const { return {}; }
    };
    iteration begin() {
        m_start = paths::now_seconds();
        return {this};
    }
    end_marker end() { return {}; }

    void set_iteration_time(double seconds) {
        m_manual = true;
        m_manual_seconds += seconds;
    }
    void skip(const char* why) { m_skipped = why; }
    void per_iteration(const char* counter, double total) { m_per_iteration.emplace_back(counter, total); }
    void per_item(const char* counter, double items) { m_per_item.emplace_back(counter, items); }

    figure result() const {
        figure f;
        const double seconds = m_manual ? m_manual_seconds : m_stop - m_start;
        f.ns = seconds / static_cast<double>(m_iterations) * 1e9;
        for (const auto& [name, total] : m_per_iteration) f.counters[name] = total / static_cast<double>(m_iterations);
        for (const auto& [name, items] : m_per_item) f.counters[name] = f.ns * 1e-9 / items;
        return f;
    }
    const char* skipped() const { return m_skipped; }

private:
    std::int64_t m_iterations;
    std::int64_t m_left;
    double m_start = 0, m_stop = 0;
    bool m_manual = false;
    double m_manual_seconds = 0;
    const char* m_skipped = nullptr;
    std::vector<std::pair<const char*, double>> m_per_iteration, m_per_item;
};

struct options {
    std::regex filter{".*"};
    // Many short pairs: a pair that the machine's other work interrupts is an outlier that the
    // median leaves out, and both halves of most pairs see the same moments of the machine. (The
    // list sample at 10,000 tasks moved by 4.4 % over five runs with batches of 2 ms and 101
    // pairs, on a machine whose memory others shared; with 0.5 ms and 401, by 1.0 %.)
    int rounds = 401;              // pairs measured per row (odd: the median is one of them)
    double batch_seconds = 0.0005; // the plug-in's batch lasts about this long
    std::int64_t batch_iterations = 0;  // fixed instead (a profiler's run); 0: found by doubling
    int passes = 5;                      // over all the rows, each with a share of every row's rounds
};

// The median and the spread (half the interquartile range, in % of the median) of a sample.
struct summary {
    double median = 0;
    double spread_pct = 0;
};
inline summary summarise(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    auto at = [&](double q) {
        const double pos = q * static_cast<double>(v.size() - 1);
        const auto lo = static_cast<std::size_t>(pos);
        const std::size_t hi = std::min(lo + 1, v.size() - 1);
        return v[lo] + (v[hi] - v[lo]) * (pos - static_cast<double>(lo));
    };
    const double median = at(0.5);
    return {median, median != 0 ? (at(0.75) - at(0.25)) / 2 / median * 100 : 0.0};
}

// A row: the paths timed in turn, and the ratio of one round's times (ns per iteration, in the
// order of the paths).
template <class State>
struct row {
    std::string name;
    paths::timing how;
    std::vector<std::pair<std::string, std::function<void(State&)>>> paths;
    std::function<double(const std::vector<double>&)> ratio;
};

// Groups each_path's paths into rows: a path beside its floor, the module without the engine
// guard beside the module with it, and the full report (Unregister with report less without)
// beside its floor.
template <class State = batch_state>
std::vector<row<State>> rows(bool with_unguarded) {
    std::vector<std::pair<std::string, std::pair<paths::timing, std::function<void(State&)>>>> all;
    paths::each_path<State>(
        [&](const std::string& name, paths::timing how, auto body) {
            all.push_back({name, {how, std::function<void(State&)>(body)}});
        },
        with_unguarded);
    auto find = [&](const std::string& name) -> const std::pair<paths::timing, std::function<void(State&)>>* {
        for (const auto& p : all) {
            if (p.first == name) return &p.second;
        }
        return nullptr;
    };
    const auto quotient = [](const std::vector<double>& t) { return t[1] > 0 ? t[0] / t[1] : 0.0; };
    std::vector<row<State>> out;
    for (const auto& [name, path] : all) {
        if (name.rfind("floor/", 0) == 0) continue;
        if (name.rfind("unguarded/", 0) == 0) {
            if (const auto* guarded = find(name.substr(10))) {
                out.push_back({name, path.first, {{name.substr(10), guarded->second}, {name, path.second}}, quotient});
            }
            continue;
        }
        if (const auto* base = find("floor/" + name)) {
            out.push_back({name, path.first, {{name, path.second}, {"floor/" + name, base->second}}, quotient});
        }
    }
    const auto* with = find("Unregister/report");
    const auto* without = find("Unregister/no_report");
    const auto* base = find("floor/report");
    if (with && without && base) {
        out.push_back({"one full report", with->first,
                       {{"Unregister/report", with->second}, {"Unregister/no_report", without->second},
                        {"floor/report", base->second}},
                       [](const std::vector<double>& t) { return t[2] > 0 ? (t[0] - t[1]) / t[2] : 0.0; }});
    }
    return out;
}

// What a row measured: each path's median time (with its counters from that round), the ratio's
// median and spread over the rounds.
struct measured {
    const char* skipped = nullptr;
    std::vector<figure> paths;
    summary ratio;
    std::int64_t iterations = 0;
    int rounds = 0;
};

// A row's rounds so far, gathered over the passes.
struct gathered {
    const char* skipped = nullptr;
    std::int64_t iterations = 0;  // a batch's, found once
    std::vector<std::vector<figure>> times;
    std::vector<double> ratios;
};

// Rounds of one row, after a batch of each path to warm its session and caches: rounds of
// them, added to g. Before the first, the iteration count, from the first path: it doubles until
// a batch lasts batch_seconds.
template <class State>
void measure(const options& o, const row<State>& r, int rounds, gathered& g) {
    auto batch = [&](std::size_t which, std::int64_t n) {
        State s(n);
        r.paths[which].second(s);
        if (s.skipped()) g.skipped = s.skipped();
        return s.result();
    };
    if (g.skipped) return;
    if (g.iterations == 0) {
        std::int64_t n = o.batch_iterations > 0 ? o.batch_iterations : 1;
        while (o.batch_iterations <= 0) {
            // The shorter of two batches: a single one that something interrupted (a page fault,
            // another program) would end the doubling early and leave the row on batches many
            // times shorter than in other runs, each carrying more of a batch's own cost.
            figure f = batch(0, n);
            if (g.skipped) return;
            const figure again = batch(0, n);
            if (g.skipped) return;
            if (again.ns < f.ns) f = again;
            const double seconds = f.ns * 1e-9 * static_cast<double>(n);
            if (seconds >= o.batch_seconds || n >= (std::int64_t{1} << 32)) break;
            const double wanted = seconds > 0 ? o.batch_seconds / seconds * 1.2 : 10;
            n = static_cast<std::int64_t>(static_cast<double>(n) * std::clamp(wanted, 2.0, 10.0));
        }
        g.iterations = n;
        g.times.resize(r.paths.size());
    }
    const std::int64_t n = g.iterations;
    const std::size_t k = r.paths.size();
    for (std::size_t p = 0; p < k; ++p) batch(p, n);
    std::vector<double> round(k);
    for (int i = 0; i < rounds; ++i) {
        // Each path goes first in turn, so that none always follows the same one.
        const std::size_t turn = g.ratios.size();
        for (std::size_t j = 0; j < k; ++j) {
            const std::size_t p = (j + turn) % k;
            g.times[p].push_back(batch(p, n));
            if (g.skipped) return;
            round[p] = g.times[p].back().ns;
        }
        g.ratios.push_back(r.ratio(round));
    }
}

// What a row's rounds come to.
inline measured result(gathered g) {
    measured m;
    m.skipped = g.skipped;
    if (g.skipped) return m;
    m.iterations = g.iterations;
    m.ratio = summarise(g.ratios);
    m.rounds = static_cast<int>(g.ratios.size());
    for (auto& t : g.times) {
        std::sort(t.begin(), t.end(), [](const figure& a, const figure& b) { return a.ns < b.ns; });
        m.paths.push_back(t[t.size() / 2]);
    }
    return m;
}

// Every row in passes over all of them, each pass a share of each row's rounds: a spell in which
// the machine runs slower (others' work on the same processors and memory, seconds long) then
// falls on a few rounds of every row rather than on all rounds of one, and the medians leave it
// out.
template <class State>
std::vector<measured> run_all(const options& o, const std::vector<row<State>>& rows) {
    std::vector<gathered> all(rows.size());
    const int passes = std::max(1, std::min(o.passes, o.rounds));
    for (int pass = 0; pass < passes; ++pass) {
        const int rounds = o.rounds / passes + (pass < o.rounds % passes ? 1 : 0);
        for (std::size_t i = 0; i < rows.size(); ++i) measure(o, rows[i], rounds, all[i]);
    }
    std::vector<measured> out;
    for (auto& g : all) out.push_back(result(std::move(g)));
    return out;
}

// The rows that the filter chooses, in their order.
template <class State = batch_state>
std::vector<row<State>> chosen_rows(const options& o, bool with_unguarded) {
    std::vector<row<State>> chosen;
    for (auto& r : rows<State>(with_unguarded)) {
        if (std::regex_search(r.name, o.filter)) chosen.push_back(std::move(r));
    }
    return chosen;
}

// The plug-in's time in a row: its path's median, or for the full report the difference of its two.
template <class State>
double plugin_ns(const row<State>& r, const measured& m) {
    return r.paths.size() == 3 ? m.paths[0].ns - m.paths[1].ns : m.paths[0].ns;
}

template <class State>
void print_row(const row<State>& r, const measured& m) {
    if (m.skipped) {
        std::printf("%-44s skipped: %s\n", r.name.c_str(), m.skipped);
        return;
    }
    // Microseconds to the nanosecond: a sweep over 100 records lasts about a tenth of one.
    const int places = r.how.microseconds ? 3 : 1;
    const double unit = r.how.microseconds ? 1e3 : 1;
    const char* u = r.how.microseconds ? "us" : "ns";
    const double mine = plugin_ns(r, m);
    std::printf("%-44s %10.*f %s %10.*f %s  ratio %7.3f +- %5.2f %%  (%d pairs of %lld)\n", r.name.c_str(), places,
                mine / unit, u, places, m.paths.back().ns / unit, u, m.ratio.median, m.ratio.spread_pct, m.rounds,
                static_cast<long long>(m.iterations));
    std::fflush(stdout);
}

// Keeps a row's figures as the summary reads them: each path's median time under its name, and
// the row's ratio and spread as counters under the row's name.
template <class State>
void keep(const row<State>& r, const measured& m, figures& out) {
    if (m.skipped) return;
    for (std::size_t p = 0; p < m.paths.size(); ++p) {
        if (!out.count(r.paths[p].first)) out[r.paths[p].first] = m.paths[p];
    }
    figure& f = out[r.name];
    f.counters["ratio"] = m.ratio.median;
    f.counters["spread_pct"] = m.ratio.spread_pct;
    if (r.paths.size() == 3) f.ns = plugin_ns(r, m);
}

// Takes one of the pairing's options (--pairs=N, --passes=N, --batch_time=SECONDS,
// --batch_iterations=N, --benchmark_filter=REGEX); false for any other argument.
inline bool take_option(const char* arg, options& o) {
    auto value = [&](const char* prefix) -> const char* {
        return std::strncmp(arg, prefix, std::strlen(prefix)) == 0 ? arg + std::strlen(prefix) : nullptr;
    };
    if (const char* v = value("--pairs=")) {
        o.rounds = std::max(1, std::atoi(v));
    } else if (const char* v = value("--batch_time=")) {
        o.batch_seconds = std::atof(v);
    } else if (const char* v = value("--passes=")) {
        o.passes = std::max(1, std::atoi(v));
    } else if (const char* v = value("--batch_iterations=")) {
        o.batch_iterations = std::atoll(v);
    } else if (const char* v = value("--benchmark_filter=")) {
        o.filter = std::regex(v);
    } else {
        return false;
    }
    return true;
}

constexpr const char* kOptionsHelp =
    "--benchmark_filter=REGEX (rows by name), --pairs=N (rounds a row, 401), --passes=N (over all rows, 5), "
    "--batch_time=SECONDS (a batch, 0.0005), "
    "--batch_iterations=N (fixed batches, for a profiler), --quorrin_module=PATH";

}  // namespace bench::paired
