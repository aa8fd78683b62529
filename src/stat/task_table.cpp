#include "stat/task_table.h"

#include <algorithm>
#include <new>

#include "config/stat_config.h"

namespace quorrin {

void record_slab::shape(std::uint32_t low_points, std::uint32_t high_points) noexcept {
    m_low_points = low_points;
    m_high_points = high_points;
    m_place_bytes = kRecordBytes + (std::size_t{low_points} + high_points) * sizeof(speed_point);
    // A block and the pool's and the heap's headers in front of it within 8 KiB: a few records
    // to a block, so that a table of a few tasks holds little room spare; a larger place has a
    // block of its own.
    constexpr std::size_t kBlockBytes = 8192 - 64;
    const std::size_t room = kBlockBytes - sizeof(block);
    m_places_per_block = m_place_bytes < room ? room / m_place_bytes : 1;
}

void* record_slab::take() {
    if (!m_free) {
        auto* fresh = static_cast<block*>(::operator new(sizeof(block) + m_places_per_block * m_place_bytes));
        fresh->next = m_blocks;
        m_blocks = fresh;
        auto* const first = reinterpret_cast<unsigned char*>(fresh + 1);
        // Taken in address order, so that records made one after another lie side by side.
        for (std::size_t i = m_places_per_block; i-- > 0;) {
            unsigned char* const place = first + i * m_place_bytes;
            *reinterpret_cast<void**>(place) = m_free;
            m_free = place;
        }
    }
    void* const place = m_free;
    m_free = *static_cast<void**>(place);
    ++m_taken;
    return place;
}

void record_slab::give_back(void* taken) noexcept {
    *static_cast<void**>(taken) = m_free;
    m_free = taken;
    if (--m_taken == 0) release();
}

void record_slab::release() noexcept {
    while (m_blocks) {
        block* next = m_blocks->next;
        ::operator delete(m_blocks);
        m_blocks = next;
    }
    m_free = nullptr;
}

task_table::pending::pending(pending&& other) noexcept
    : m_table(other.m_table), m_id(other.m_id), m_record(other.m_record), m_figures(other.m_figures) {
    other.m_record = nullptr;
}

task_table::pending::~pending() {
    if (m_record) m_table->destroy(m_record);
}

std::size_t task_table::lower_bound(std::int32_t id) const {
    // Without a branch on the comparison: which half holds the id is data, not a prediction.
    const std::int32_t* const ids = m_ids.data();
    const std::int32_t* base = ids;
    std::size_t length = m_ids.size();
    if (length == 0) return 0;
    while (length > 1) {
        const std::size_t half = length / 2;
        base += static_cast<std::size_t>(base[half - 1] < id) * half;
        length -= half;
    }
    return static_cast<std::size_t>(base - ids) + (*base < id);
}

task_table::iterator task_table::find(std::int32_t id) const {
    // A host samples its tasks in turn, in the order it made them: the task after the last one
    // found, or the same one again, is tried before the search.
    const std::size_t size = m_ids.size();
    for (std::size_t at = m_last_found; at < size && at <= m_last_found + 1; ++at) {
        if (m_ids[at] == id) {
            m_last_found = at;
            return iterator(this, at);
        }
    }
    const std::size_t at = lower_bound(id);
    if (at == size || m_ids[at] != id) return end();
    m_last_found = at;
    return iterator(this, at);
}

task_record* task_table::at(std::int32_t id) const {
    const iterator found = find(id);
    return found == end() ? nullptr : found->second;
}

namespace {
// Room for one more: grows by doubling, so that registering stays cheap on average.
template <class T>
void room_for_one(std::vector<T>& column) {
    if (column.size() == column.capacity()) column.reserve(column.empty() ? 16 : 2 * column.size());
}
}  // namespace

task_table::pending task_table::make(std::int32_t id) {
    room_for_one(m_ids);
    room_for_one(m_records);
    room_for_one(m_ticks);
    room_for_one(m_states);
    if (m_slab.holds_none()) {
        const stat_config* config = stat_config::instance();
        m_slab.shape(task_record::reserved_points(config->low_count()),
                     task_record::reserved_points(config->high_count()));
    }
    void* place = m_slab.take();
    try {
        return pending(*this, id,
                       new (place) task_record(record_slab::points_of(place), m_slab.low_points(), m_slab.high_points()));
    } catch (...) {
        m_slab.give_back(place);
        throw;
    }
}

void task_table::insert(pending&& record) noexcept {
    const std::size_t at = lower_bound(record.m_id);
    m_ids.insert(m_ids.begin() + static_cast<std::ptrdiff_t>(at), record.m_id);
    m_records.insert(m_records.begin() + static_cast<std::ptrdiff_t>(at), record.m_record);
    m_ticks.insert(m_ticks.begin() + static_cast<std::ptrdiff_t>(at), 0);
    m_states.insert(m_states.begin() + static_cast<std::ptrdiff_t>(at), sample_state{});
    store(at, record.m_figures);
    follow(at);
    record.m_record = nullptr;
}

running_figures task_table::figures(iterator it) const {
    const sample_state& s = m_states[it.index()];
    return {m_ticks[it.index()], s.last_bytes, s.last_dl_total, s.last_up_total};
}

void task_table::store(std::size_t i, const running_figures& f) noexcept {
    m_ticks[i] = f.last_tick;
    sample_state& s = m_states[i];
    s.last_bytes = f.last_bytes;
    s.last_dl_total = f.last_dl_total;
    s.last_up_total = f.last_up_total;
}

void task_table::follow(std::size_t i) noexcept {
    const task_record& record = *m_records[i];
    const stat_config* config = stat_config::instance();
    sample_state& s = m_states[i];
    s.low_bound = record.low_speed_point_list.bound(config->low_count());
    s.high_bound = record.high_speed_point_list.bound(config->high_count());
}

namespace {
// A heap's top three levels: the points that every walk reads first.
constexpr std::uint32_t kTopPoints = 7;
}  // namespace

QUORRIN_SSE void task_table::ask_for_points(const task_record* record, const sample_state& s, std::uint32_t avgs,
                                            std::uint32_t from, std::uint32_t to) const {
    using order = speed_point_heap::order;
    const speed_point* const points = record_slab::points_of(record);
    const std::uint32_t low = m_slab.low_points();
    const std::uint32_t high = m_slab.high_points();
    if (from < low && speed_point_heap::may_take(order::slowest_kept, s.low_bound, avgs)) {
        prefetch_points(points + from, std::min(low, to) - from);
    }
    if (from < high && speed_point_heap::may_take(order::fastest_kept, s.high_bound, avgs)) {
        prefetch_points(points + low + from, std::min(high, to) - from);
    }
}

QUORRIN_SSE void task_table::ask_for(const task_record* record, const sample_state& s, std::uint32_t avgs,
                                     const sample_scratch& scratch) const {
    record->prefetch_head();
    ask_for_points(record, s, avgs, 0, kTopPoints);
    __builtin_prefetch(scratch.taken.ping_cdn_list.data(), 1);
}

QUORRIN_SSE void task_table::ask_for_rest(const task_record* record, const sample_state& s, std::uint32_t avgs) const {
    ask_for_points(record, s, avgs, kTopPoints, UINT32_MAX);
}

QUORRIN_SSE void task_table::sample(iterator it, std::uint32_t tick, std::uint64_t downloaded, std::uint16_t task_count,
                        sample_scratch& scratch) {
    const std::size_t i = it.index();
    const sample_state& s = m_states[i];
    speed_point p;
    task_record::pending_sample measured = task_record::start_sample(p, tick, downloaded, figures(it));
    using order = speed_point_heap::order;
    const bool taken = speed_point_heap::may_take(order::slowest_kept, s.low_bound, p.avgs) ||
                       speed_point_heap::may_take(order::fastest_kept, s.high_bound, p.avgs);
    // A list takes it: the record's place is read only now (a sample that no list takes reads the
    // ids, the ticks and the figures, nothing else of the table).
    task_record* const record = taken ? m_records[i] : nullptr;
    if (taken) ask_for(record, s, p.avgs, scratch);
    update_global_speeds(p, measured.next.last_dl_total, measured.next.last_up_total);
    if (taken) {
        ask_for_rest(record, s, p.avgs);
        record->take_sample(p, measured, task_count, scratch);
        follow(i);
    }
    store(i, measured.next);
}

void task_table::erase(iterator it) noexcept {
    const auto at = static_cast<std::ptrdiff_t>(it.index());
    task_record* record = m_records[it.index()];
    m_ids.erase(m_ids.begin() + at);
    m_records.erase(m_records.begin() + at);
    m_ticks.erase(m_ticks.begin() + at);
    m_states.erase(m_states.begin() + at);
    destroy(record);
}

void task_table::clear() noexcept {
    for (task_record* record : m_records) destroy(record);
    m_ids.clear();
    m_records.clear();
    m_ticks.clear();
    m_states.clear();
}

void task_table::destroy(task_record* record) noexcept {
    record->~task_record();
    m_slab.give_back(record);
}

}  // namespace quorrin
