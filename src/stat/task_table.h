// The statistics object's task table: every tracked task's record by task id, walked in ascending
// id order. The ids lie in one sorted array, so that a sample's lookup is a binary search over
// contiguous memory; beside each id lie its record's place, its last tick (in an array of its own,
// all that the sweep reads), and the task's other running figures with what a sample needs to
// decide whether a list takes it, so that a sample that none takes reaches no record. The records
// themselves lie side by side in slabs of the pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "stat/task_record.h"

namespace quorrin {

// Places for records, each with room for its two lists' points behind it, in blocks of the pool
// of up to 8 KiB (a larger place has one of its own); a freed place is the next one taken. A
// sample finds a record's points at a fixed distance from it, without reading the record first.
// When the last record goes, so do the blocks; the lists' sizes are taken while the slab holds
// none.
class record_slab {
public:
    record_slab() = default;
    record_slab(const record_slab&) = delete;
    record_slab& operator=(const record_slab&) = delete;
    ~record_slab() { release(); }

    // Places lie side by side, as a record's and a point's alignment allow. (Beginning each on a
    // cache line, so that a 64-bit point fills exactly one, made a kept sample slower and its time
    // vary more from one process to the next.)
    static constexpr std::size_t kRecordBytes = sizeof(task_record);
    static_assert(kRecordBytes % alignof(speed_point) == 0 && sizeof(speed_point) % alignof(task_record) == 0,
                  "a record's points, and the record after them, need no padding");

    // Room for the lists' points behind each record from now on; only while no place is taken
    // (holds_none).
    void shape(std::uint32_t low_points, std::uint32_t high_points) noexcept;
    std::uint32_t low_points() const { return m_low_points; }
    std::uint32_t high_points() const { return m_high_points; }
    bool holds_none() const { return m_taken == 0; }
    // Room for one record; throws std::bad_alloc.
    void* take();
    void give_back(void* place) noexcept;
    // The points' room behind the place of a record: low_points, then high_points.
    static speed_point* points_of(void* place) {
        return reinterpret_cast<speed_point*>(static_cast<unsigned char*>(place) + kRecordBytes);
    }
    static const speed_point* points_of(const void* place) {
        return reinterpret_cast<const speed_point*>(static_cast<const unsigned char*>(place) + kRecordBytes);
    }

private:
    // Its places follow it, aligned as a record is.
    struct alignas(task_record) block {
        block* next;
    };
    void release() noexcept;

    block* m_blocks = nullptr;
    void* m_free = nullptr;  // each free place begins with the next one's address
    std::size_t m_taken = 0;
    std::uint32_t m_low_points = 0;
    std::uint32_t m_high_points = 0;
    std::size_t m_place_bytes = kRecordBytes;
    std::size_t m_places_per_block = 1;
};

class task_table {
public:
    // What a walk over the table yields, in the shape of a map's entry.
    struct entry {
        std::int32_t first;   // the task id
        task_record* second;  // owned by the table
    };

    class iterator {
    public:
        using value_type = entry;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = entry;
        using iterator_category = std::forward_iterator_tag;
        struct arrow {
            entry e;
            const entry* operator->() const { return &e; }
        };

        iterator(const task_table* table, std::size_t index) : m_table(table), m_index(index) {}
        entry operator*() const { return {m_table->m_ids[m_index], m_table->m_records[m_index]}; }
        arrow operator->() const { return {**this}; }
        iterator& operator++() {
            ++m_index;
            return *this;
        }
        bool operator==(const iterator& o) const { return m_index == o.m_index; }
        bool operator!=(const iterator& o) const { return m_index != o.m_index; }
        std::size_t index() const { return m_index; }

    private:
        const task_table* m_table;
        std::size_t m_index;
    };

    // A record made for a task and not yet in the table, with the table's room for it: inserted,
    // or destroyed again with the holder.
    class pending {
    public:
        pending(pending&& other) noexcept;
        pending& operator=(pending&&) = delete;
        ~pending();
        task_record& record() { return *m_record; }
        running_figures& figures() { return m_figures; }  // task_record::begin sets them

    private:
        friend class task_table;
        pending(task_table& table, std::int32_t id, task_record* record) : m_table(&table), m_id(id), m_record(record) {}
        task_table* m_table;
        std::int32_t m_id;
        task_record* m_record;  // null once inserted
        running_figures m_figures;
    };

    task_table() = default;
    task_table(const task_table&) = delete;
    task_table& operator=(const task_table&) = delete;
    ~task_table() { clear(); }

    std::size_t size() const { return m_ids.size(); }
    bool empty() const { return m_ids.empty(); }
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, m_ids.size()}; }
    iterator find(std::int32_t id) const;
    std::size_t count(std::int32_t id) const { return find(id) != end(); }
    // The task's record; null when the id is not in the table.
    task_record* at(std::int32_t id) const;

    // A new record for id, which must not be in the table, and room to insert it: everything that
    // can run out of memory, before the table changes. Throws std::bad_alloc.
    pending make(std::int32_t id);
    void insert(pending&& record) noexcept;
    // The running figures of the task at it (task_record::end takes them).
    running_figures figures(iterator it) const;
    // A sample of the task at it, taken at tick (task_record::sample): measured from the table's
    // figures, which it moves on; one that no list takes reaches no record. All or nothing:
    // throws std::bad_alloc as the host's calls or the completion may, changing nothing.
    void sample(iterator it, std::uint32_t tick, std::uint64_t downloaded, std::uint16_t task_count,
                sample_scratch& scratch);
    void erase(iterator it) noexcept;
    // Drops every record whose last tick is_stale says is stale: each is handed to drop, in
    // ascending id order, before any goes. is_stale must answer the same for a tick both times.
    template <class IsStale, class Drop>
    void erase_stale(IsStale&& is_stale, Drop&& drop) noexcept;
    // Every record goes, lowest id first.
    void clear() noexcept;

private:
    // The rest of the running figures, and what decides whether a list takes a sample.
    struct sample_state {
        std::uint64_t last_bytes;
        std::uint64_t last_dl_total;
        std::uint64_t last_up_total;
        std::uint32_t low_bound;  // speed_point_heap::bound of each list
        std::uint32_t high_bound;
    };
    std::size_t lower_bound(std::int32_t id) const;
    // The first tick from p on that is_stale says is stale; end if none.
    template <class IsStale>
    [[gnu::noinline]] static const std::uint32_t* next_stale(const std::uint32_t* p, const std::uint32_t* end,
                                                            IsStale& is_stale) noexcept {
        while (p != end && !is_stale(*p)) ++p;
        return p;
    }
    void destroy(task_record* record) noexcept;
    // The running figures at i become f.
    void store(std::size_t i, const running_figures& f) noexcept;
    // Asks for what a sample that a list takes reads, to arrive while the host answers the speed
    // calls: the record's first lines, the top three levels of each list that may take it (the
    // points that every walk reads first, behind the record, where the slab put them; a list
    // configured longer than its room there has moved out, and misses the hint) and the scratch's
    // pings (storage that an evicted point of some other task handed on). Out of line: a sample
    // that no list takes keeps its registers.
    QUORRIN_PREFETCHES_OUT_OF_LINE void ask_for(const task_record* record, const sample_state& s, std::uint32_t avgs,
                                   const sample_scratch& scratch) const;
    // The rest of those lists' points, asked for once the speed calls have returned: asked for with
    // the first, they waited for the core's few line-fill buffers, and the host's calls with them.
    QUORRIN_PREFETCHES_OUT_OF_LINE void ask_for_rest(const task_record* record, const sample_state& s,
                                        std::uint32_t avgs) const;
    // Points from..to (clipped to each list's room) of each list that may take a sample of avgs.
    void ask_for_points(const task_record* record, const sample_state& s, std::uint32_t avgs, std::uint32_t from,
                        std::uint32_t to) const;
    // The lists of the record at i changed: the table takes their bounds.
    void follow(std::size_t i) noexcept;

    std::vector<std::int32_t> m_ids;       // ascending
    std::vector<task_record*> m_records;   // beside each id
    // The last tick of the running figures, beside each id: all that a sweep reads, 4 bytes a
    // task, so that the sweep over 100,000 tasks reads 400 KB rather than 1.6 MB.
    std::vector<std::uint32_t> m_ticks;
    std::vector<sample_state> m_states;    // beside each id
    mutable std::size_t m_last_found = 0;  // where find found an id last: a hint, checked before use
    record_slab m_slab;
};

template <class IsStale, class Drop>
void task_table::erase_stale(IsStale&& is_stale, Drop&& drop) noexcept {
    // Every stale record is handed to drop first, with the table still whole: drop may call out
    // of the module, and what runs meanwhile finds no record half gone. A sweep that finds none
    // stale reads each tick once.
    // The walk keeps the array and its size in registers: a call that drop makes out of the
    // module cannot change the table (the statistics engine refuses it), yet the compiler would
    // read both again for every tick; they are read again only after a drop.
    // The search for the next stale tick is a loop of its own, by pointer, kept out of line so
    // that its few values stay in registers even on 32-bit x86: a sweep that finds none stale runs
    // at the pace of a bare walk over the same ticks. By index, with the drop in the loop's body,
    // it ran at half that pace natively.
    std::size_t count = m_ids.size();
    const std::uint32_t* ticks = m_ticks.data();
    std::size_t first = count;
    for (const std::uint32_t* t = next_stale(ticks, ticks + count, is_stale); t != ticks + count;
         t = next_stale(t + 1, ticks + count, is_stale)) {
        const std::size_t i = static_cast<std::size_t>(t - ticks);
        if (first == count) first = i;
        drop(*m_records[i]);
        count = m_ids.size();
        ticks = m_ticks.data();
        t = ticks + i;
    }
    if (first == count) return;
    std::size_t kept = first;
    for (std::size_t i = first; i < m_ids.size(); ++i) {
        if (is_stale(m_ticks[i])) {
            destroy(m_records[i]);
            continue;
        }
        m_ids[kept] = m_ids[i];
        m_records[kept] = m_records[i];
        m_ticks[kept] = m_ticks[i];
        m_states[kept] = m_states[i];
        ++kept;
    }
    m_ids.resize(kept);
    m_records.resize(kept);
    m_ticks.resize(kept);
    m_states.resize(kept);
}

}  // namespace quorrin
