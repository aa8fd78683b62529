#include "stat/speed_point.h"

#include <algorithm>
#include <new>

#include "config/setting.h"
#include "report/vq_data.h"
#include "support/com_ptr.h"
#include "support/diagnostics.h"
#include "support/host_services.h"

namespace quorrin {

namespace {

// The walks relocate points (speed_point.h): each point lifted out lands in exactly one place.
// value goes into the hole and up into heap order; its storage then lies in the heap.
template <class Below>
QUORRIN_SSE void sift_up(point_array& points, std::size_t hole, speed_point& value, Below below) {
    while (hole > 0) {
        const std::size_t parent = (hole - 1) / 2;
        if (!below(points[parent].avgs, value.avgs)) break;
        relocate(points[hole], points[parent]);
        hole = parent;
    }
    relocate(points[hole], value);
}

// The last point comes out, the top takes its place; the hole left at the root walks down to a
// leaf, always to the child that does not lie below its sibling (the second on a tie), and the
// point that came out rises from there.
template <class Below>
QUORRIN_SSE void pop_to_back(point_array& points, Below below) {
    const std::size_t last = points.size() - 1;
    speed_point value;
    relocate(value, points[last]);
    relocate(points[last], points[0]);
    const std::size_t length = last;
    std::size_t hole = 0;
    std::size_t child = 0;
    while (child < (length - 1) / 2) {
        child = 2 * (child + 1);
        child -= static_cast<std::size_t>(below(points[child].avgs, points[child - 1].avgs));
        relocate(points[hole], points[child]);
        hole = child;
    }
    if ((length & 1) == 0 && child == (length - 2) / 2) {
        child = 2 * (child + 1);
        relocate(points[hole], points[child - 1]);
        hole = child - 1;
    }
    sift_up(points, hole, value, below);
    value.ping_cdn_list.forget();
}

}  // namespace

point_array::point_array(const point_array& other) {
    reserve(other.m_size);
    try {
        for (; m_size < other.m_size; ++m_size) ::new (static_cast<void*>(m_data + m_size)) speed_point(other[m_size]);
    } catch (...) {
        clear();
        release();
        throw;
    }
}

void point_array::lend(speed_point* storage, std::uint32_t capacity) noexcept {
    if (m_data) return;
    m_data = storage;
    m_capacity = capacity | kLent;
}

void point_array::reserve(std::size_t n) {
    if (n <= capacity()) return;
    if (n >= kLent) throw std::bad_alloc();
    auto* fresh = static_cast<speed_point*>(::operator new(n * sizeof(speed_point)));
    // Moving a point cannot fail: its pings' storage changes hands.
    for (std::uint32_t i = 0; i < m_size; ++i) {
        ::new (static_cast<void*>(fresh + i)) speed_point(std::move(m_data[i]));
        m_data[i].~speed_point();
    }
    release();
    m_data = fresh;
    m_capacity = static_cast<std::uint32_t>(n);
}

void point_array::push_back(const speed_point& point) {
    if (m_size < capacity()) {
        ::new (static_cast<void*>(m_data + m_size)) speed_point(point);
    } else {
        speed_point copy(point);  // point may lie in the storage that growing replaces
        reserve(m_size == 0 ? 1 : std::size_t{2} * m_size);
        ::new (static_cast<void*>(m_data + m_size)) speed_point(std::move(copy));
    }
    ++m_size;
}

void point_array::emplace_back() {
    ::new (static_cast<void*>(m_data + m_size)) speed_point();
    ++m_size;
}

void point_array::pop_back() noexcept { m_data[--m_size].~speed_point(); }

void point_array::clear() noexcept {
    while (m_size > 0) pop_back();
}

void point_array::release() noexcept {
    if (m_data && (m_capacity & kLent) == 0) ::operator delete(m_data);
    m_data = nullptr;
    m_capacity = 0;
}

void point_array::take(point_array& other) noexcept {
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
    m_capacity = std::exchange(other.m_capacity, 0);
}

QUORRIN_SSE void speed_point_heap::push(const speed_point& point) {
    m_points.push_back(point);
    close_back();
}

QUORRIN_SSE void speed_point_heap::pop() {
    if (m_points.size() > 1) in_order([&](auto below) { pop_to_back(m_points, below); });
    m_points.pop_back();
    keep_top();
}

void speed_point_heap::make_room(std::uint32_t count) {
    if (m_points.size() >= count || m_points.size() < m_points.capacity()) return;
    // Geometric growth up to the list's capacity: a long list fills without quadratic copying.
    const std::size_t wanted = std::max<std::size_t>(2 * m_points.size(), 8);
    m_points.reserve(std::min<std::size_t>(wanted, count));
}

QUORRIN_SSE void speed_point_heap::take(speed_point& point, std::uint32_t count) noexcept {
    if (m_points.size() < count || m_points.empty()) {
        m_points.emplace_back();  // make_room (or the record's reserve) left space: no allocation
    } else if (m_points.size() > 1) {
        // The pop steps, leaving the evicted top at the back, where the new point goes.
        in_order([&](auto below) { pop_to_back(m_points, below); });
    }
    // point goes in at the back and up into heap order; what lay at the back comes out to it
    // (a swap and then the walk would move each of the two once more).
    speed_point out;
    relocate(out, m_points.back());
    in_order([&](auto below) { sift_up(m_points, m_points.size() - 1, point, below); });
    relocate(point, out);
    out.ping_cdn_list.forget();
    keep_top();
}

QUORRIN_SSE void speed_point_heap::prefetch() const { prefetch_points(m_points.data(), m_points.size()); }

QUORRIN_SSE void prefetch_points(const speed_point* points, std::size_t count) {
    constexpr std::uintptr_t kLine = 64;
    constexpr std::size_t kMostLines = 32;  // a heap of 28 points; a longer one brings the rest itself
    const auto first = reinterpret_cast<std::uintptr_t>(points) & ~(kLine - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(points + count);
    const std::size_t lines = std::min<std::size_t>((end - first + kLine - 1) / kLine, kMostLines);
    for (std::size_t i = 0; i < lines; ++i) __builtin_prefetch(reinterpret_cast<const void*>(first + i * kLine), 1);
}

QUORRIN_SSE void speed_point_heap::close_back() noexcept {
    const std::size_t last = m_points.size() - 1;
    speed_point value;
    relocate(value, m_points[last]);
    in_order([&](auto below) { sift_up(m_points, last, value, below); });
    value.ping_cdn_list.forget();
    keep_top();
}

void update_global_speeds(speed_point& p, std::uint64_t& last_dl_total, std::uint64_t& last_up_total) {
    if (IPeerNetworkService* peer = GetPeerNetworkService()) {
        std::uint64_t counters[4] = {0, 0, 0, 0};
        QUORRIN_HOST_CALLED("IPeerNetworkService::GetTransferCounters",
                            peer->GetTransferCounters(&counters[0], &counters[1], &counters[2], &counters[3]));
        update_dl_speed(p, last_dl_total);
        const std::uint64_t total = counters[0] + counters[1];
        p.g_up_speed = speed_of(total - last_up_total, p.elapsed);
        last_up_total = total;
    } else if (ITransferStatService* transfer = GetTransferStatService()) {
        QUORRIN_HOST_CALL("ITransferStatService::GetDownloadSpeed");
        transfer->GetDownloadSpeed(&p.g_dl_speed);
    }
}

void update_dl_speed(speed_point& p, std::uint64_t& last_dl_total) {
    ITransferStatService* transfer = GetTransferStatService();
    if (!transfer) return;
    com_ptr<ITransferTotals> totals;
    void* out = nullptr;
    if (FAILED(QUORRIN_HOST_CALLED("ITransferStatService::QueryInterface",
                                   transfer->QueryInterface(IID_ITransferTotals, &out))) ||
        out == nullptr)
        return;
    totals.attach(static_cast<ITransferTotals*>(out));
    vq_data figures;
    QUORRIN_HOST_CALLED("ITransferTotals::FillTotals", totals->FillTotals(figures.out_pointer()));
    const auto total = static_cast<std::uint64_t>(figures.get_int64("total_download_bytes", 0));
    p.g_dl_speed = speed_of(total - last_dl_total, p.elapsed);
    last_dl_total = total;
}

QUORRIN_SSE void prefetch(const cdn_ip_set& addresses) {
    if (const std::uint32_t* outside = addresses.outside()) __builtin_prefetch(outside);
}

void fill_point(speed_point& p, const cdn_ip_set& addresses) {
    p.g_task_count = setting::value_of(kUserTaskCount);
    IPingService* ping_service = GetPingService();
    p.ping_cdn_list.clear();
    p.ping_cdn_list.reserve(addresses.size());
    for (const std::uint32_t address : addresses) {
        std::int32_t ping = -1;
        if (ping_service) QUORRIN_HOST_CALLED("IPingService::GetPing", ping_service->GetPing(address, 0, &ping));
        p.ping_cdn_list.emplace_back(address, ping);
    }
}

}  // namespace quorrin
