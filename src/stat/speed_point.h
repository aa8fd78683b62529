// One kept speed sample, the two bounded heaps that keep the slowest and the fastest samples,
// and the computations that fill a point from the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "stat/cdn_ip_set.h"
#include "stat/ping_map.h"

// The 32-bit build targets processors from before SSE by default, and there the compiler drops
// every prefetch and copies a point's 40 bytes of figures with `rep movs`, whose start-up alone
// costs more than the copy (a kept sample's heap walk spent half its time there). The functions
// that prefetch or move points may use SSE, which every processor that runs a Windows of today
// has; none of them computes in floating point.
#if defined(__i386__)
#define QUORRIN_SSE __attribute__((target("sse")))
#else
#define QUORRIN_SSE
#endif

// A function of prefetches alone, kept out of line. GCC finds that such a function has no effect
// (a prefetch changes nothing it can see) and drops every call to it, prefetches and all: noipa
// keeps it from looking. clang keeps the calls, and knows no noipa.
#if defined(__GNUC__) && !defined(__clang__)
#define QUORRIN_PREFETCHES_OUT_OF_LINE [[gnu::noipa]]
#else
#define QUORRIN_PREFETCHES_OUT_OF_LINE [[gnu::noinline]]
#endif

namespace quorrin {

// Bytes per second: bytes / seconds in unsigned division, low 32 bits; with 0 seconds the low 32
// bits of the bytes themselves.
inline std::uint32_t speed_of(std::uint64_t bytes, std::uint32_t seconds) {
    return static_cast<std::uint32_t>(seconds == 0 ? bytes : bytes / seconds);
}

// A point's figures of 32 and 64 bits, with no padding: a heap walk copies them as one block.
struct speed_figures {
    std::uint32_t time = 0;     // click_time + whole seconds since the click
    std::uint32_t elapsed = 0;  // seconds covered: since the previous sample, or before the click
    std::uint64_t delta_bytes = 0;
    std::uint64_t already_dl_bytes = 0;
    std::uint32_t g_dl_speed = 0;
    std::uint32_t g_up_speed = 0;  // directly after g_dl_speed: GetDownloadSpeed may write a pair
    std::uint32_t avgs = 0;        // the ranking key
    std::int32_t g_task_count = 0;
};
static_assert(sizeof(speed_figures) == 40, "no padding for a point's other members to fill");
static_assert(offsetof(speed_figures, g_up_speed) == offsetof(speed_figures, g_dl_speed) + sizeof(std::uint32_t),
              "g_up_speed must follow g_dl_speed in memory");

struct speed_point : speed_figures {
    std::uint16_t member_task_count = 0;
    ping_map ping_cdn_list;
};
// A heap's walk touches a line a point on the 64-bit builds; 56 bytes on the 32-bit ones.
static_assert(sizeof(speed_point) == (sizeof(void*) == 8 ? 64 : 56),
              "a point of one cache line on 64-bit builds, of 56 bytes on 32-bit ones");

// Moves from into to for a heap walk, which moves each point it lifts out exactly once: to takes
// from's figures and its pings' storage, frees nothing and clears nothing. What from held must be
// moved on again, or forgotten, before from is destroyed. (A move clears the source's storage
// and checks the target's for freeing, at every step of the walk.)
inline void relocate(speed_point& to, const speed_point& from) noexcept {
    static_cast<speed_figures&>(to) = from;
    to.member_task_count = from.member_task_count;
    to.ping_cdn_list.relocate_from(from.ping_cdn_list);
}

// A heap's points, as a vector holds them, in storage of their own or in storage lent to them
// (beside their record, where a sample finds them without reading the record first). Moving an
// array moves lent storage along, so the lender must outlive where it goes (a record in the task
// table never moves); a copy has storage of its own.
class point_array {
public:
    point_array() = default;
    point_array(const point_array& other);  // throws std::bad_alloc
    point_array& operator=(const point_array& other) { return *this = point_array(other); }
    point_array(point_array&& other) noexcept { take(other); }
    point_array& operator=(point_array&& other) noexcept {
        if (this != &other) {
            clear();
            release();
            take(other);
        }
        return *this;
    }
    ~point_array() {
        clear();
        release();
    }

    // Room for capacity points at storage, used while the array holds no storage of its own.
    void lend(speed_point* storage, std::uint32_t capacity) noexcept;
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::size_t capacity() const { return m_capacity & ~kLent; }
    speed_point* data() { return m_data; }
    const speed_point* data() const { return m_data; }
    speed_point& operator[](std::size_t i) { return m_data[i]; }
    const speed_point& operator[](std::size_t i) const { return m_data[i]; }
    speed_point& front() { return m_data[0]; }
    const speed_point& front() const { return m_data[0]; }
    speed_point& back() { return m_data[m_size - 1]; }
    // Room for n points (storage of its own when more than it has); throws std::bad_alloc and
    // changes nothing.
    void reserve(std::size_t n);
    // Grows as a vector does when full; throws std::bad_alloc and changes nothing.
    void push_back(const speed_point& point);
    // Only where there is room (reserve first).
    void emplace_back();
    void pop_back() noexcept;
    void clear() noexcept;

private:
    static constexpr std::uint32_t kLent = 0x80000000u;  // in m_capacity: the storage is lent
    void release() noexcept;
    void take(point_array& other) noexcept;

    speed_point* m_data = nullptr;
    std::uint32_t m_size = 0;
    std::uint32_t m_capacity = 0;
};

// A binary heap of points on avgs, with exactly the standard push-heap and pop-heap steps, so
// that ties come out in the same order on every standard library.
class speed_point_heap {
public:
    enum class order { slowest_kept, fastest_kept };  // max-heap (low list), min-heap (high list)

    explicit speed_point_heap(order o) : m_order(o) {}

    std::size_t size() const { return m_points.size(); }
    bool empty() const { return m_points.empty(); }
    const speed_point& top() const { return m_points.front(); }
    // Whether the list, holding at most count points, takes a sample of this speed: while it has
    // room, or when the sample ranks before its top. Reads no point: the top's key is kept here.
    bool takes(std::uint32_t avgs, std::uint32_t count) const;
    // takes() in 32 bits, for a copy kept away from the points (the task table): kRoom while the
    // list, holding at most count points, has room, otherwise the top's speed. may_take answers
    // from it as takes() does, except that it may answer yes where takes() says no (a full list
    // whose top's speed is kRoom itself): only a hint, the list itself decides.
    static constexpr std::uint32_t kRoom = UINT32_MAX;
    std::uint32_t bound(std::uint32_t count) const { return m_points.size() < count ? kRoom : m_top_avgs; }
    static bool may_take(order o, std::uint32_t bound, std::uint32_t avgs) {
        return bound == kRoom || (o == order::slowest_kept ? avgs < bound : avgs > bound);
    }
    // Asks for the points' memory ahead of a change, so that it arrives while the host answers
    // the sample's other calls rather than during the heap walk.
    void prefetch() const;
    void push(const speed_point& point);
    void pop();
    // Storage for capacity points that outlives the list (a record's place); a list that needs
    // more moves out of it.
    void lend(speed_point* storage, std::uint32_t capacity) noexcept { m_points.lend(storage, capacity); }
    // Room for one more point in a list of at most count, so that take() need not allocate.
    void make_room(std::uint32_t count);
    // Takes point into the list of at most count: into a free place (make_room first), or in
    // place of the top, which it evicts. The two swap storage: point comes back holding the
    // evicted point, or an empty one.
    void take(speed_point& point, std::uint32_t count) noexcept;
    void reserve(std::size_t n) { m_points.reserve(n); }
    std::size_t capacity() const { return m_points.capacity(); }

private:
    // "a lies below b" (nearer the leaves) on two speeds, one comparison object per order, so that
    // each heap walk is compiled for its order and the choice between siblings needs no branch.
    struct slower_than {
        bool operator()(std::uint32_t a, std::uint32_t b) const { return a < b; }
    };
    struct faster_than {
        bool operator()(std::uint32_t a, std::uint32_t b) const { return a > b; }
    };
    template <class F>
    decltype(auto) in_order(F&& f) const {
        return m_order == order::slowest_kept ? f(slower_than{}) : f(faster_than{});
    }
    void keep_top() { m_top_avgs = m_points.empty() ? 0 : m_points.front().avgs; }
    // Moves the point at the back up into heap order.
    void close_back() noexcept;

    order m_order;
    std::uint32_t m_top_avgs = 0;  // m_points.front().avgs, once every change is closed
    point_array m_points;
};

inline bool speed_point_heap::takes(std::uint32_t avgs, std::uint32_t count) const {
    if (m_points.size() < count) return true;
    if (m_points.empty()) return false;
    return in_order([&](auto below) { return below(avgs, m_top_avgs); });
}

// Where a sample that a list takes is completed before any list changes, so that running out of
// memory there leaves both lists as they were. Owned by the statistics object and reused: a
// full list's evicted point hands its storage on to the next sample.
struct sample_scratch {
    speed_point taken;
    speed_point copy;  // for the second list when both take the sample
    // Storage for a point with this many pings in each, so that completing one cannot fail.
    void reserve(std::size_t addresses) {
        taken.ping_cdn_list.reserve(addresses);
        copy.ping_cdn_list.reserve(addresses);
    }
};

// Which lists take a sample, decided and made ready before anything changes.
struct offer_plan {
    bool into_low = false;
    bool into_high = false;
    bool taken() const { return into_low || into_high; }
};

// The part of offering p that can fail: decides which lists take p, completes it (once) into
// scratch.taken, copies it into scratch.copy when both take it, and makes room in each list that
// takes it. Changes no list's points. complete runs only if a list takes p.
template <class Complete>
offer_plan prepare_offer(speed_point_heap& low, std::uint32_t low_count, speed_point_heap& high,
                         std::uint32_t high_count, const speed_point& p, sample_scratch& scratch,
                         Complete&& complete) {
    offer_plan plan;
    plan.into_low = low.takes(p.avgs, low_count);
    plan.into_high = high.takes(p.avgs, high_count);
    if (!plan.taken()) return plan;
    scratch.taken = p;  // p has no pings yet: the scratch keeps its storage
    complete(scratch.taken);
    if (plan.into_low && plan.into_high) scratch.copy = scratch.taken;
    if (plan.into_low) low.make_room(low_count);
    if (plan.into_high) high.make_room(high_count);
    return plan;
}

// The part that cannot fail: each list that the plan names takes its completed point.
inline void commit_offer(const offer_plan& plan, speed_point_heap& low, std::uint32_t low_count,
                         speed_point_heap& high, std::uint32_t high_count, sample_scratch& scratch) noexcept {
    if (plan.into_low) low.take(scratch.taken, low_count);
    if (plan.into_high) high.take(plan.into_low ? scratch.copy : scratch.taken, high_count);
}

// Offers p to both lists: a list that has room takes it, a full one only when p ranks before its
// top, which it then evicts. Returns whether a list took it. Either both lists change as that
// says or, when completion or room runs out of memory, neither does.
template <class Complete>
bool offer(speed_point_heap& low, std::uint32_t low_count, speed_point_heap& high, std::uint32_t high_count,
           const speed_point& p, sample_scratch& scratch, Complete&& complete) {
    const offer_plan plan = prepare_offer(low, low_count, high, high_count, p, scratch, complete);
    commit_offer(plan, low, low_count, high, high_count, scratch);
    return plan.taken();
}

// Global download and upload speeds over p.elapsed, measured against the record's running totals
// (which it then moves on). Without the peer network service, GetDownloadSpeed alone.
void update_global_speeds(speed_point& p, std::uint64_t& last_dl_total, std::uint64_t& last_up_total);
// The download half: "total_download_bytes" of the transfer totals against last_dl_total.
void update_dl_speed(speed_point& p, std::uint64_t& last_dl_total);
// The user task count and a ping time for every address of the set.
void fill_point(speed_point& p, const cdn_ip_set& addresses);
// Asks for the memory of count points from points on (at most 32 lines), ahead of a change.
void prefetch_points(const speed_point* points, std::size_t count);
// Asks for the addresses' block ahead of fill_point, where they lie outside the set.
void prefetch(const cdn_ip_set& addresses);

}  // namespace quorrin
