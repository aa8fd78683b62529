/*
 * Models the download traffic a host sees during a scenario: each planned task follows a step
 * profile of speeds from its start, capped by its size when one is given, on top of the host's
 * background speed. The static helpers answer for one task at an offset from its start: bytes so
 * far, speed, and when it completes. An instance keeps its tasks sorted by start, and move_to
 * keeps a cursor, the tasks now downloading and the bytes of tasks already ended; total_download
 * and download_speed call it before summing. ping_at gives a repeatable jittered ping for each
 * address and second.
 */
#include "network.h"

#include <algorithm>
#include <limits>

namespace sim {

// Example: steps of 1000 B/s from 0 ms and 3000 B/s from 2000 ms, at offset 3500 ms: 1000 × 2000 +
// 3000 × 1500 = 6,500,000 byte-ms, so 6500 bytes plus bytes_before, capped at the size.
std::uint64_t network::task_bytes(const task_plan& t, std::uint64_t offset_ms) {
    // Sum of speed × milliseconds first, divided once, so that rounding does not pile up.
    std::uint64_t byte_ms = 0;
    for (std::size_t i = 0; i < t.speed.size(); ++i) {
        const std::uint64_t from = t.speed[i].at_ms;
        const std::uint64_t to = i + 1 < t.speed.size() ? t.speed[i + 1].at_ms : offset_ms;
        // Steps must rise in at_ms: the first step at or past the offset ends the sum, and a step
        // earlier than the one before it would make to - from wrap.
        if (from >= offset_ms) break;
        byte_ms += t.speed[i].bytes_per_s * (std::min(to, offset_ms) - from);
    }
    const std::uint64_t bytes = t.bytes_before + byte_ms / 1000;
    return t.size != 0 ? std::min(bytes, t.size) : bytes;
}

namespace {
// The speed of the profile's step at offset_ms, the file's size aside.
std::uint64_t step_speed(const task_plan& t, std::uint64_t offset_ms) {
    // The last listed step at or before offset_ms wins; before the first step the speed is 0.
    std::uint64_t speed = 0;
    for (const speed_step& step : t.speed) {
        if (step.at_ms <= offset_ms) speed = step.bytes_per_s;
    }
    return speed;
}
}  // namespace

std::uint64_t network::task_speed(const task_plan& t, std::uint64_t offset_ms) {
    return offset_ms >= complete_at(t) ? 0 : step_speed(t, offset_ms);
}

std::uint64_t network::complete_at(const task_plan& t) {
    // A size of 0 means no size, so the task never completes.
    if (t.size == 0) return std::numeric_limits<std::uint64_t>::max();
    if (t.bytes_before >= t.size) return 0;
    // task_bytes reaches the size once speed × milliseconds reaches this.
    const std::uint64_t needed = (t.size - t.bytes_before) * 1000;
    std::uint64_t byte_ms = 0;
    for (std::size_t i = 0; i < t.speed.size(); ++i) {
        const std::uint64_t v = t.speed[i].bytes_per_s;
        const bool last = i + 1 == t.speed.size();
        const std::uint64_t span = last ? 0 : t.speed[i + 1].at_ms - t.speed[i].at_ms;
        // Ceiling division, so task_bytes, which floors, reaches the size at that offset. With the
        // profile above, size 10000 and nothing before: 2,000,000 byte-ms by 2000 ms, the rest at
        // 3000 B/s gives 2000 + 2667 = 4667 ms. Only the last step runs on without end; a zero
        // speed there leaves the task never complete.
        if (v != 0 && (last || byte_ms + v * span >= needed)) return t.speed[i].at_ms + (needed - byte_ms + v - 1) / v;
        byte_ms += v * span;
    }
    return std::numeric_limits<std::uint64_t>::max();
}

std::uint64_t network::end_of(const task_plan& t) const {
    return t.end == end_kind::open ? m_session_ms : std::min<std::uint64_t>(t.end_ms, m_session_ms);
}

network::network(const scenario& s, std::uint64_t session_ms) : m_scenario(s), m_session_ms(session_ms) {
    // Holds pointers into s.tasks, which must stay in place while the network is used; stable_sort
    // keeps the scenario's order among equal starts.
    for (const task_plan& t : s.tasks) m_by_start.push_back(&t);
    std::stable_sort(m_by_start.begin(), m_by_start.end(),
                     [](const task_plan* a, const task_plan* b) { return a->start_ms < b->start_ms; });
}

void network::move_to(std::uint64_t t_ms) const {
    // Moving back in time rebuilds from the start; moving forward only adds, so calls in rising
    // time order cost little.
    if (t_ms < m_at) {
        m_next_start = 0;
        m_downloading.clear();
        m_ended_bytes = 0;
    }
    m_at = t_ms;
    while (m_next_start < m_by_start.size() && m_by_start[m_next_start]->start_ms <= t_ms) {
        const task_plan* t = m_by_start[m_next_start++];
        m_downloading.push_back({t, complete_at(*t)});
    }
    const auto ended = std::partition(m_downloading.begin(), m_downloading.end(),
                                      [&](const downloading& d) { return t_ms < end_of(*d.plan); });
    for (auto it = ended; it != m_downloading.end(); ++it) {
        const task_plan& t = *it->plan;
        // Each ended task enters m_ended_bytes once, as it is erased right after; one ending at or
        // before its start adds nothing, which keeps end - start from wrapping.
        if (end_of(t) > t.start_ms) m_ended_bytes += task_bytes(t, end_of(t) - t.start_ms) - t.bytes_before;
    }
    m_downloading.erase(ended, m_downloading.end());
}

std::int32_t network::ping_at(std::int32_t usual, std::uint32_t address, std::uint64_t t_ms) {
    // Zero and negative pings are returned unchanged.
    if (usual <= 0) return usual;
    // Hashes the address and the whole second, so a ping holds steady within a second and differs
    // between addresses.
    std::uint64_t h = (std::uint64_t{address} << 32 ^ t_ms / 1000) + 0x9E3779B97F4A7C15;  // splitmix64
    h = (h ^ h >> 30) * 0xBF58476D1CE4E5B9;
    h = (h ^ h >> 27) * 0x94D049BB133111EB;
    h ^= h >> 31;
    // usual × (1 + u² / 2) for u in [0, 1), in integers so that every build gives the same ping.
    const std::uint64_t u = h >> 48;
    // u is the top 16 bits (0 to 65535), so this adds usual × (u / 65536)² / 2: usual 40 with u =
    // 32768 adds 5, giving 45. The sum stays below 1.5 × usual, and the product below 2^63.
    const std::uint64_t ms = static_cast<std::uint64_t>(usual) + (static_cast<std::uint64_t>(usual) * u * u >> 33);
    return static_cast<std::int32_t>(std::min<std::uint64_t>(ms, 0x7FFFFFFF));
}

std::uint64_t network::total_download(std::uint64_t t_ms) const {
    move_to(t_ms);
    // bytes_before is taken off each task, so only bytes downloaded in the session count.
    std::uint64_t total = m_scenario.host.total_download_bytes + m_scenario.host.background_speed * t_ms / 1000 + m_ended_bytes;
    for (const downloading& d : m_downloading) {
        const task_plan& t = *d.plan;
        if (t_ms > t.start_ms) total += task_bytes(t, t_ms - t.start_ms) - t.bytes_before;
    }
    return total;
}

std::uint64_t network::download_speed(std::uint64_t t_ms) const {
    move_to(t_ms);
    std::uint64_t speed = m_scenario.host.background_speed;
    for (const downloading& d : m_downloading) {
        const std::uint64_t offset = t_ms - d.plan->start_ms;
        // The offset cannot wrap, as move_to holds only tasks started by t_ms; a task past its
        // cached complete_ms adds nothing.
        if (offset < d.complete_ms) speed += step_speed(*d.plan, offset);
    }
    return speed;
}

}  // namespace sim
