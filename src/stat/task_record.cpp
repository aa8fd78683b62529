#include "stat/task_record.h"

#include <algorithm>

#include "config/stat_config.h"
#include "platform/clock.h"
#include "support/diagnostics.h"
#include "support/host_services.h"

namespace quorrin {

namespace {
// Lists grow no further than their capacity; reserving up to this many points up front keeps
// allocation off the sampling path without trusting a huge configured count.
constexpr std::uint32_t kReservedPoints = 64;
}  // namespace

std::uint32_t task_record::reserved_points(std::uint32_t count) { return std::clamp(count, 1u, kReservedPoints); }

task_record::task_record() {
    const stat_config* config = stat_config::instance();
    low_speed_point_list.reserve(reserved_points(config->low_count()));
    high_speed_point_list.reserve(reserved_points(config->high_count()));
}

task_record::task_record(speed_point* lists, std::uint32_t low_points, std::uint32_t high_points) {
    low_speed_point_list.lend(lists, low_points);
    high_speed_point_list.lend(lists + low_points, high_points);
}

QUORRIN_SSE void task_record::begin(running_figures& figures, std::uint64_t bytes_before,
                                    std::uint32_t time_before_ms, std::uint32_t task_count, sample_scratch& scratch) {
    click_time = platform::wall_time();
    const std::uint32_t now = platform::tick_count();
    start_tick = now;
    figures.last_tick = now;
    bytesb_click = bytes_before;
    figures.last_bytes = bytes_before;
    timeb_click = time_before_ms / 1000;

    speed_point p;
    p.time = click_time;
    p.elapsed = timeb_click;
    p.delta_bytes = bytes_before;
    p.already_dl_bytes = bytes_before;
    p.member_task_count = static_cast<std::uint16_t>(task_count);
    avgb_click = speed_of(bytes_before, timeb_click);
    p.avgs = avgb_click;
    update_global_speeds(p, figures.last_dl_total, figures.last_up_total);
    // Completed in the scratch, whose storage has room for the pings.
    speed_point& click = scratch.taken;
    click = p;
    fill_point(click, cdn_ip_list);
    if (ITransferStatService* transfer = GetTransferStatService()) {
        QUORRIN_HOST_CALLED("ITransferStatService::GetDownloadSpeed", transfer->GetDownloadSpeed(&click.g_dl_speed));
    }
    scratch.copy = click;
    // Both lists are empty, and reserved at construction: taking the point allocates nothing.
    const stat_config* config = stat_config::instance();
    low_speed_point_list.take(scratch.taken, config->low_count());
    high_speed_point_list.take(scratch.copy, config->high_count());
}

task_record::pending_sample task_record::measure(const running_figures& figures, std::uint32_t tick,
                                                 std::uint64_t downloaded, std::uint16_t task_count,
                                                 sample_scratch& scratch) {
    speed_point p;
    pending_sample s = start_sample(p, tick, downloaded, figures);
    // A list that takes the sample is asked for from memory now; it arrives while the host
    // answers the speed calls.
    prefetch_for(p.avgs);
    update_global_speeds(p, s.next.last_dl_total, s.next.last_up_total);
    plan(s, p, task_count, scratch);
    return s;
}

void task_record::take_sample(const speed_point& p, pending_sample& s, std::uint16_t task_count,
                              sample_scratch& scratch) {
    // The task table asked for the lists' points before the speed calls.
    plan(s, p, task_count, scratch);
    commit_lists(s, scratch);
}

void task_record::prefetch_for(std::uint32_t avgs) const {
    // With many tasks a record's lists are rarely in the cache. Only a hint: the offer decides on
    // the lists as they are when it runs.
    const stat_config* config = stat_config::instance();
    const bool into_low = low_speed_point_list.takes(avgs, config->low_count());
    const bool into_high = high_speed_point_list.takes(avgs, config->high_count());
    if (into_low) low_speed_point_list.prefetch();
    if (into_high) high_speed_point_list.prefetch();
    if (into_low || into_high) prefetch(cdn_ip_list);
}

QUORRIN_SSE void task_record::plan(pending_sample& s, const speed_point& p, std::uint16_t task_count,
                                   sample_scratch& scratch) {
    const stat_config* config = stat_config::instance();
    s.plan = prepare_offer(low_speed_point_list, config->low_count(), high_speed_point_list, config->high_count(), p,
                           scratch, [&](speed_point& taken) {
                               fill_point(taken, cdn_ip_list);
                               taken.time = click_time + (s.next.last_tick - start_tick) / 1000;
                               taken.already_dl_bytes = s.next.last_bytes;
                               taken.member_task_count = task_count;
                           });
}

void task_record::commit(running_figures& figures, const pending_sample& s, sample_scratch& scratch) noexcept {
    figures = s.next;
    commit_lists(s, scratch);
}

void task_record::commit_lists(const pending_sample& s, sample_scratch& scratch) noexcept {
    const stat_config* config = stat_config::instance();
    commit_offer(s.plan, low_speed_point_list, config->low_count(), high_speed_point_list, config->high_count(),
                 scratch);
}

bool task_record::sample(running_figures& figures, std::uint64_t downloaded, std::uint16_t task_count,
                         sample_scratch& scratch) {
    commit(figures, measure(figures, platform::tick_count(), downloaded, task_count, scratch), scratch);
    return true;
}

void task_record::end(running_figures& figures, std::uint64_t downloaded, std::uint32_t task_count,
                      std::int32_t reason, sample_scratch& scratch) {
    const std::uint32_t now = platform::tick_count();
    const std::uint32_t time_after = (now - start_tick) / 1000;
    const std::uint64_t bytes_after = downloaded - bytesb_click;
    const pending_sample last =
        measure(figures, platform::tick_count(), downloaded, static_cast<std::uint16_t>(task_count), scratch);
    timef_click = time_after;
    bytesf_click = bytes_after;
    unreg_reason = reason;
    avgf_click = speed_of(bytes_after, time_after);
    commit(figures, last, scratch);
}

bool task_record::exceeds_dt_duration() const {
    return static_cast<std::uint32_t>(timef_click * 1000u) > stat_config::instance()->dt_duration();
}

}  // namespace quorrin
