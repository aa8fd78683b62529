// What the statistics object knows of one tracked task: its identity, the figures at the click
// (its registration) and at its end, the sampling bookkeeping, its CDN addresses and its two
// bounded lists of speed points. Ticks wrap and byte differences wrap, by design.
#pragma once

#include <cstdint>
#include "stat/speed_point.h"
#include "support/byte_string.h"

namespace quorrin {

class vq_data;

// What one sample hands on to the next: the tick and the task's bytes at the last sample, and the
// running totals that the global speeds are measured against. Kept beside the record, not in it,
// by whoever keeps the record (the task table), so that a sample that no list takes need not
// reach the record.
struct running_figures {
    std::uint32_t last_tick = 0;
    std::uint64_t last_bytes = 0;
    std::uint64_t last_dl_total = 0;
    std::uint64_t last_up_total = 0;
};

class task_record {
public:
    // The lists' capacities come from stat_config, which must be loaded first.
    task_record();
    // With the lists' room lent: low_points points at lists, then high_points (the task table's
    // places).
    task_record(speed_point* lists, std::uint32_t low_points, std::uint32_t high_points);
    // The points a list of at most count points has room for from the start: all of them up to a
    // bound, so that sampling allocates nothing, without trusting a huge configured count.
    static std::uint32_t reserved_points(std::uint32_t count);

    // The click: figures before it (and the first running figures), and its point pushed into
    // both (empty) lists. Makes no allocation of its own once scratch holds room for the record's
    // addresses.
    void begin(running_figures& figures, std::uint64_t bytes_before, std::uint32_t time_before_ms,
               std::uint32_t task_count, sample_scratch& scratch);
    // A progress sample, measured from figures and moving them on; it is kept only if a list takes
    // it. Always true. All or nothing: running out of memory leaves the record and figures as
    // they were.
    bool sample(running_figures& figures, std::uint64_t downloaded, std::uint16_t task_count,
                sample_scratch& scratch);
    // The end figures, then a last sample; all or nothing, as sample.
    void end(running_figures& figures, std::uint64_t downloaded, std::uint32_t task_count, std::int32_t reason,
             sample_scratch& scratch);
    // No sample since last_tick for longer than overdue ms (strictly): the tick difference wraps.
    static bool stale(std::uint32_t last_tick, std::uint32_t now, std::uint32_t overdue) { return now - last_tick > overdue; }
    // timef_click * 1000 (32-bit, wrapping) > dt_duration(); meaningful after end.
    bool exceeds_dt_duration() const;

    // Report writing (defined with the reports): the click keys, then both point lists, which
    // writing empties.
    void write_report(vq_data& report);
    void write_click_report(vq_data& report) const;
    void write_point_lists(vq_data& report);

    // A sample measured, and completed if a list takes it, with nothing of the record changed:
    // the running figures it hands on, and which lists take it.
    struct pending_sample {
        running_figures next;
        offer_plan plan;
    };
    pending_sample measure(const running_figures& figures, std::uint32_t tick, std::uint64_t downloaded,
                           std::uint16_t task_count, sample_scratch& scratch);
    void commit(running_figures& figures, const pending_sample& sample, sample_scratch& scratch) noexcept;
    // A sample's start at tick, from the figures of the one before: its speed into p, and the
    // figures it hands on, whose totals the host's speed calls then move on.
    // (Inline: every sample starts here, on the table's path as well.)
    static pending_sample start_sample(speed_point& p, std::uint32_t tick, std::uint64_t downloaded,
                                       const running_figures& from) {
        pending_sample s;
        s.next = {tick, downloaded, from.last_dl_total, from.last_up_total};
        p.elapsed = (tick - from.last_tick) / 1000;
        p.delta_bytes = downloaded - from.last_bytes;
        p.avgs = speed_of(p.delta_bytes, p.elapsed);
        return s;
    }
    // The rest of a sample that was measured elsewhere (the task table), which moves the running
    // figures on itself: p with its speeds, s with the figures it hands on. The lists it names take p,
    // completed; all or nothing.
    void take_sample(const speed_point& p, pending_sample& s, std::uint16_t task_count, sample_scratch& scratch);

    // Asks for the lines that a sample that a list takes reads first: the fields up to the
    // addresses, wherever the record starts (on a 32-bit build not on a line boundary).
    QUORRIN_SSE void prefetch_head() const {
        const auto* const from = reinterpret_cast<const char*>(this);
        const auto* const to = reinterpret_cast<const char*>(&cdn_ip_list + 1);
        for (const char* line = from; line < to; line += 64) __builtin_prefetch(line, 1);
        __builtin_prefetch(to - 1, 1);
    }

private:
    void prefetch_for(std::uint32_t avgs) const;
    // Which lists take p, completed into scratch (pending_sample's plan).
    void plan(pending_sample& s, const speed_point& p, std::uint16_t task_count, sample_scratch& scratch);
    void commit_lists(const pending_sample& s, sample_scratch& scratch) noexcept;

public:
    // What a sample that a list takes reads and writes comes first, so that it shares the
    // record's first cache lines: with many tasks a record is rarely in the cache when it comes.
    std::uint32_t start_tick = 0;
    std::uint32_t click_time = 0;  // Unix seconds
    speed_point_heap low_speed_point_list{speed_point_heap::order::slowest_kept};
    speed_point_heap high_speed_point_list{speed_point_heap::order::fastest_kept};
    cdn_ip_set cdn_ip_list;  // read by a sample that a list takes

    std::int32_t task_type = 0;
    std::int32_t click_type = 0;  // 0: has an offline URL; 1: comes with CDN addresses
    std::uint32_t timeb_click = 0;  // s; here, where it closes a gap the 64-bit fields would leave
    byte_string cid;
    byte_string gcid;
    std::uint64_t filesize = 0;
    byte_string offline_url;
    std::uint64_t bytesb_click = 0;
    std::uint32_t avgb_click = 0;  // bytes/s
    std::uint32_t timef_click = 0;  // s
    std::uint64_t bytesf_click = 0;
    std::uint32_t avgf_click = 0;  // bytes/s
    std::int32_t unreg_reason = 0;
};

}  // namespace quorrin
