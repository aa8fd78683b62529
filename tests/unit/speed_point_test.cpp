/*
 * Checks the speed sample code: the layout of speed_point, the pop order of speed_point_heap, the
 * offer step that files one sample into a bounded slowest-kept "low" list and a bounded
 * fastest-kept "high" list, the global speed updates, and fill_point. Heap order is checked
 * against std::push_heap and std::pop_heap. Offer is checked for when the completion callback runs
 * and for what the lists hold afterwards, including when the completion throws. The global speed
 * and fill_point tests run against the fixture's host services, set their counters, totals and
 * pings, and then read back the fields and the host's call log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <random>

#include "services_fixture.h"
#include "stat/speed_point.h"
#include "support/host_services.h"

namespace {

using quorrin::speed_point;
using quorrin::sample_scratch;
using quorrin::speed_point_heap;

// Builds a bare point: avgs is the speed the heaps order by, and time is reused as a tag so that
// points with equal speeds can be told apart.
speed_point point(std::uint32_t avgs, std::uint32_t tag = 0) {
    speed_point p;
    p.avgs = avgs;
    p.time = tag;
    return p;
}

// Pops the heap until it is empty and returns the values in pop order, either the speeds or, with
// tags set, the time tags.
std::vector<std::uint32_t> drain(speed_point_heap& heap, bool tags = false) {
    std::vector<std::uint32_t> out;
    while (!heap.empty()) {
        out.push_back(tags ? heap.top().time : heap.top().avgs);
        heap.pop();
    }
    return out;
}

TEST(SpeedPointLayout, UploadSpeedFollowsDownloadSpeed) {
    speed_point p;
    // A layout check: g_up_speed must start exactly 4 bytes after g_dl_speed, so the two 32-bit
    // speeds sit side by side in the struct.
    EXPECT_EQ(reinterpret_cast<char*>(&p.g_dl_speed) + 4, reinterpret_cast<char*>(&p.g_up_speed));
}

TEST(SpeedHeapOrder, TiesComeOutAsTheStandardHeapStepsGive) {
    // The reference: the standard library's heap algorithms with the same "lies below" relation.
    for (const bool slowest : {true, false}) {
        // Each list order gets its own fixed seed, so a failure can be replayed exactly.
        std::mt19937 random(slowest ? 7 : 11);
        speed_point_heap heap(slowest ? speed_point_heap::order::slowest_kept : speed_point_heap::order::fastest_kept);
        std::vector<speed_point> reference;
        // For the slowest-kept list the largest speed is on top, so the sample evicted next is the
        // fastest one kept. For the fastest-kept list it is the other way round.
        const auto below = [slowest](const speed_point& a, const speed_point& b) {
            return slowest ? a.avgs < b.avgs : a.avgs > b.avgs;
        };
        std::vector<std::uint32_t> ours, theirs;
        for (std::uint32_t tag = 1; tag <= 400; ++tag) {
            // About two steps in three push and one in three pops. An empty reference always
            // forces a push, so neither heap is ever popped while empty.
            if (random() % 3 != 0 || reference.empty()) {
                // Speeds run from 0 to 3 and tags from 1 to 400, each used once. Comparing tags
                // shows whether equal speeds leave in the same order as the standard algorithms
                // give.
                const speed_point p = point(random() % 4, tag);  // few distinct speeds: many ties
                heap.push(p);
                reference.push_back(p);
                std::push_heap(reference.begin(), reference.end(), below);
            } else {
                ours.push_back(heap.top().time);
                heap.pop();
                theirs.push_back(reference.front().time);
                std::pop_heap(reference.begin(), reference.end(), below);
                reference.pop_back();
            }
        }
        // Drains both heaps to the end, so the final contents are compared as well as the
        // interleaved pops.
        while (!reference.empty()) {
            theirs.push_back(reference.front().time);
            std::pop_heap(reference.begin(), reference.end(), below);
            reference.pop_back();
        }
        const std::vector<std::uint32_t> rest = drain(heap, true);
        ours.insert(ours.end(), rest.begin(), rest.end());
        // Equal tag sequences mean the heap makes the same sift choices as the standard
        // algorithms, not just the same speed order.
        EXPECT_EQ(theirs, ours) << (slowest ? "low list" : "high list");
    }
}

// A single offer scenario. The after-lists are in drain order, which is largest first for low and
// smallest first for high.
struct offer_case {
    const char* name;
    std::vector<std::uint32_t> low, high;  // both full at capacity 3
    std::uint32_t avgs;
    // How many times the completion is expected to run: 1 if either list takes the sample,
    // otherwise 0.
    int completions;
    std::vector<std::uint32_t> low_after, high_after;  // in reading order
    friend void PrintTo(const offer_case& c, std::ostream* os) { *os << c.name; }
};

class SpeedOffer : public ::testing::TestWithParam<offer_case> {};

TEST_P(SpeedOffer, CompletesOnceAndOnlyWhenTaken) {
    const offer_case& c = GetParam();
    speed_point_heap low(speed_point_heap::order::slowest_kept), high(speed_point_heap::order::fastest_kept);
    for (std::uint32_t v : c.low) low.push(point(v));
    for (std::uint32_t v : c.high) high.push(point(v));
    speed_point p = point(c.avgs);
    int completions = 0;
    sample_scratch scratch;
    // Both capacities are 3, so each preloaded list is full and taking the sample means evicting
    // its top.
    const bool taken = quorrin::offer(low, 3, high, 3, p, scratch, [&](speed_point&) { ++completions; });
    EXPECT_EQ(c.completions, completions);
    // The return value must agree with the completion count, so a sample is reported as taken
    // exactly when it was completed.
    EXPECT_EQ(c.completions == 1, taken);
    EXPECT_EQ(c.low_after, drain(low));
    EXPECT_EQ(c.high_after, drain(high));
}

// Traces: 15 is below low's top 30, so low evicts 30 and becomes {20,15,10}. 45 is above high's
// top 40, so high evicts 40. 35 beats neither top, so nothing changes. A speed equal to a top is
// not taken, because the comparison is strict. 5 enters both low (evicting 30) and high {1,2,3}
// (evicting 1), yet it is completed only once.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpeedOffer,
    ::testing::Values(
        offer_case{"slower_than_low_top", {10, 20, 30}, {40, 50, 60}, 15, 1, {20, 15, 10}, {40, 50, 60}},
        offer_case{"faster_than_high_top", {10, 20, 30}, {40, 50, 60}, 45, 1, {30, 20, 10}, {45, 50, 60}},
        offer_case{"between_both_tops", {10, 20, 30}, {40, 50, 60}, 35, 0, {30, 20, 10}, {40, 50, 60}},
        offer_case{"equal_to_low_top", {10, 20, 30}, {40, 50, 60}, 30, 0, {30, 20, 10}, {40, 50, 60}},
        offer_case{"equal_to_high_top", {10, 20, 30}, {40, 50, 60}, 40, 0, {30, 20, 10}, {40, 50, 60}},
        offer_case{"enters_both", {10, 20, 30}, {1, 2, 3}, 5, 1, {20, 10, 5}, {2, 3, 5}}),
    [](const ::testing::TestParamInfo<offer_case>& info) { return std::string(info.param.name); });

// A completion that runs out of memory (fill_point allocates the ping list) leaves both lists as
// they were: the sample is not taken and nothing is evicted.
TEST(SpeedOfferFailure, ListsUnchangedWhenCompletionThrows) {
    // 5 would enter low and 100 would enter high, so their completions run and throw. 35 enters
    // neither, so its completion never runs.
    for (const std::uint32_t avgs : {5u, 35u, 100u}) {  // into the low list, into neither, into the high list
        speed_point_heap low(speed_point_heap::order::slowest_kept), high(speed_point_heap::order::fastest_kept);
        for (std::uint32_t v : {10, 20, 30}) low.push(point(v));
        for (std::uint32_t v : {40, 50, 60}) high.push(point(v));
        speed_point p = point(avgs);
        bool threw = false;
        sample_scratch scratch;
        try {
            quorrin::offer(low, 3, high, 3, p, scratch, [](speed_point&) { throw std::bad_alloc(); });
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        // The completion throws only for samples that some list would take, so the throw marks
        // exactly the taken cases.
        EXPECT_EQ(avgs != 35u, threw) << avgs;
        // Both lists still hold their original three points, so no top is lost when the completion
        // fails after the sample was chosen.
        EXPECT_EQ((std::vector<std::uint32_t>{30, 20, 10}), drain(low)) << avgs;
        EXPECT_EQ((std::vector<std::uint32_t>{40, 50, 60}), drain(high)) << avgs;
    }
    // With room in the lists nothing is evicted: the failed sample is simply not there.
    speed_point_heap low(speed_point_heap::order::slowest_kept), high(speed_point_heap::order::fastest_kept);
    // Capacity 5 leaves room in both lists, so taking 3 would need no eviction; the failed sample
    // must simply be absent.
    low.push(point(7));
    speed_point p = point(3);
    sample_scratch scratch;
    EXPECT_THROW(quorrin::offer(low, 5, high, 5, p, scratch, [](speed_point&) { throw std::bad_alloc(); }),
                 std::bad_alloc);
    EXPECT_EQ((std::vector<std::uint32_t>{7}), drain(low));
    EXPECT_TRUE(high.empty());
}

// Whether a list takes a sample is decided from the top's speed kept beside the heap, and in the
// task table from one bound a list; after any change (push, pop, eviction, a completion that
// fails part-way) both must answer as the top's own speed does.
TEST(SpeedOfferRandom, KeptTopSpeedFollowsEveryChange) {
    // Random pushes, pops and offers. After every step, the list's own answers about taking a
    // speed are checked against the speed of its current top.
    std::mt19937 random(5);
    speed_point_heap low(speed_point_heap::order::slowest_kept), high(speed_point_heap::order::fastest_kept);
    constexpr std::uint32_t kCount = 6;
    // Also as if the list were full at its present size, so that the top's speed decides.
    const auto agrees = [&](const speed_point_heap& list, bool slowest, std::uint32_t avgs) {
        // ranks is true when the speed strictly beats the top: below it for low, above it for
        // high. An empty list beats nothing.
        const bool ranks = !list.empty() && (slowest ? list.top().avgs > avgs : list.top().avgs < avgs);
        const auto full = static_cast<std::uint32_t>(list.size());
        const auto by_bound = [&](std::uint32_t count) {  // exact here: no top is 0xFFFFFFFF
            return speed_point_heap::may_take(slowest ? speed_point_heap::order::slowest_kept
                                                      : speed_point_heap::order::fastest_kept,
                                              list.bound(count), avgs);
        };
        // With capacity kCount, a list takes a speed while it is short of capacity or when the
        // speed ranks. With capacity equal to its present size, only ranking counts. may_take on
        // bound(count) must give the same answers.
        return list.takes(avgs, kCount) == (full < kCount || ranks) && list.takes(avgs, full) == ranks &&
               by_bound(kCount) == list.takes(avgs, kCount) && by_bound(full) == ranks;
    };
    sample_scratch scratch;
    for (int step = 0; step < 2000; ++step) {
        // Speeds range from 0 to 49; the probes 0, 25 and 49 cover the low end, the middle and the
        // high end.
        const std::uint32_t avgs = random() % 50;
        // 0 pops low and 1 pops high (when not empty), 2 offers with a throwing completion, and 3
        // to 7 offer normally.
        const int what = static_cast<int>(random() % 8);
        if (what == 0 && !low.empty()) {
            low.pop();
        } else if (what == 1 && !high.empty()) {
            high.pop();
        } else {
            const bool fails = what == 2;
            try {
                quorrin::offer(low, kCount, high, kCount, point(avgs), scratch, [&](speed_point&) {
                    if (fails) throw std::bad_alloc();
                });
            } catch (const std::bad_alloc&) {
            }
        }
        // 0xFFFFFFFF is probed as the largest possible speed. The bound check is exact here
        // because no stored top reaches that value.
        for (const std::uint32_t probe : {0u, avgs, 25u, 49u, 0xFFFFFFFFu}) {
            ASSERT_TRUE(agrees(low, true, probe)) << "step " << step << ", speed " << probe;
            ASSERT_TRUE(agrees(high, false, probe)) << "step " << step << ", speed " << probe;
        }
        // Probes one below and one above the top, where the strict comparison changes its answer.
        // For a top of 0, top minus 1 wraps to 0xFFFFFFFF.
        if (!low.empty()) {
            ASSERT_TRUE(agrees(low, true, low.top().avgs - 1) && agrees(low, true, low.top().avgs + 1));
        }
        if (!high.empty()) {
            ASSERT_TRUE(agrees(high, false, high.top().avgs - 1) && agrees(high, false, high.top().avgs + 1));
        }
    }
}

// Room in both lists, so the point goes into both. The completion sees the scratch's point, and
// each list then holds its own copy.
TEST(SpeedOfferCopies, BothListsHoldTheCompletedPoint) {
    speed_point_heap low(speed_point_heap::order::slowest_kept), high(speed_point_heap::order::fastest_kept);
    speed_point p = point(8);
    sample_scratch scratch;
    // Reserving first gives ping_cdn_list storage whose address can be compared inside the
    // completion.
    scratch.reserve(2);
    const auto* room = scratch.taken.ping_cdn_list.data();
    quorrin::offer(low, 5, high, 5, p, scratch, [&](speed_point& q) {
        EXPECT_EQ(room, q.ping_cdn_list.data());  // the scratch's storage, kept through the copy of p
        q.already_dl_bytes = 77;
        q.ping_cdn_list = {{1, 20}, {2, -1}};
    });
    // Fields written by the completion show up in both lists, so each list holds the completed
    // point and not the bare p.
    EXPECT_EQ(77u, low.top().already_dl_bytes);
    EXPECT_EQ(77u, high.top().already_dl_bytes);
    EXPECT_EQ(low.top().ping_cdn_list, high.top().ping_cdn_list);
    EXPECT_NE(low.top().ping_cdn_list.data(), high.top().ping_cdn_list.data());  // copies, not one shared
}

// Forwards host options, so derived fixtures can build the host without some service.
class GlobalSpeeds : public ServicesTest {
protected:
    explicit GlobalSpeeds(const refhost::host_options& options = {}) : ServicesTest(options) {}
};

// Worked numbers: download total 10000 minus the previous 4000 over elapsed 2 gives 3000. Upload
// is counters 0 and 1, so 3000+1000=4000, minus 2000 over 2 gives 1000. Both totals are advanced
// to the new values.
TEST_F(GlobalSpeeds, MeasuredAgainstTheRunningTotals) {
    host->peer().counters[0] = 3000;
    host->peer().counters[1] = 1000;
    host->peer().counters[2] = 999999;  // not part of the upload total
    host->transfer().total_download_bytes = 10000;
    speed_point p;
    p.elapsed = 2;
    std::uint64_t dl_total = 4000, up_total = 2000;
    quorrin::update_global_speeds(p, dl_total, up_total);
    EXPECT_EQ(3000u, p.g_dl_speed);
    EXPECT_EQ(1000u, p.g_up_speed);
    EXPECT_EQ(10000u, dl_total);
    EXPECT_EQ(4000u, up_total);
    // Reads the first peer call and the first totals call from the host's log.
    EXPECT_EQ((std::vector<std::string>{"peer.GetTransferCounters", "totals.FillTotals"}),
              std::vector<std::string>({host->log.matching("peer.")[0], host->log.matching("totals.")[0]}));
}

// In replace mode the totals object is swapped out. The speed and the running total still come
// from its 500 bytes.
TEST_F(GlobalSpeeds, ReplacedTotalsObjectIsReadAndReleased) {
    host->transfer().totals = refhost::transfer_stat_service::totals_mode::replace;
    host->transfer().total_download_bytes = 500;
    speed_point p;
    std::uint64_t dl_total = 0;
    quorrin::update_dl_speed(p, dl_total);
    EXPECT_EQ(500u, p.g_dl_speed);
    EXPECT_EQ(500u, dl_total);
}

// When totals are refused, neither the speed nor the running total moves, and FillTotals is never
// called.
TEST_F(GlobalSpeeds, RefusedTotalsLeaveEverythingAsItWas) {
    host->transfer().totals = refhost::transfer_stat_service::totals_mode::refuse;
    speed_point p;
    p.g_dl_speed = 42;
    std::uint64_t dl_total = 900;
    quorrin::update_dl_speed(p, dl_total);
    EXPECT_EQ(42u, p.g_dl_speed);
    EXPECT_EQ(900u, dl_total);
    EXPECT_EQ(0u, host->log.count("totals.FillTotals"));
}

TEST_F(GlobalSpeeds, MissingTotalCountsAsZeroAndWraps) {
    host->transfer().has_total = false;
    speed_point p;
    std::uint64_t dl_total = 1;
    quorrin::update_dl_speed(p, dl_total);
    // The missing total counts as 0, so 0 minus the previous 1 wraps to 0xFFFFFFFF in the 32-bit
    // speed, and the running total drops to 0.
    EXPECT_EQ(0xFFFFFFFFu, p.g_dl_speed);
    EXPECT_EQ(0u, dl_total);
}

class GlobalSpeedsWithoutPeer : public GlobalSpeeds {
protected:
    // The host is built without the peer network service.
    GlobalSpeedsWithoutPeer() : GlobalSpeeds(refhost::host_options{true, true, true, true, true, false, true, true}) {}
};

// Without peer counters, download speed is copied straight from the transfer service. Upload speed
// is only written when the service writes the pair.
TEST_F(GlobalSpeedsWithoutPeer, DownloadSpeedAloneAndTotalsUntouched) {
    host->transfer().download_speed = 700;
    host->transfer().upload_speed = 300;
    speed_point p;
    p.g_up_speed = 5;
    std::uint64_t dl_total = 11, up_total = 12;
    quorrin::update_global_speeds(p, dl_total, up_total);
    EXPECT_EQ(700u, p.g_dl_speed);
    EXPECT_EQ(5u, p.g_up_speed);
    // With writes_pair set, the transfer service also writes the upload speed, here 300.
    host->transfer().writes_pair = true;
    quorrin::update_global_speeds(p, dl_total, up_total);
    EXPECT_EQ(300u, p.g_up_speed);
    EXPECT_EQ(11u, dl_total);
    EXPECT_EQ(12u, up_total);
    // No totals call is made at all on this path, which is why both running totals keep 11 and 12.
    EXPECT_EQ(0u, host->log.count("totals."));
}

class FillPoint : public ServicesTest {
protected:
    explicit FillPoint(const refhost::host_options& options = {}) : ServicesTest(options) {}
};

// A user_task_count of -1 is copied as is into g_task_count.
TEST_F(FillPoint, PingsInAscendingAddressOrder) {
    host->setting_ints().set("env", "user_task_count", -1);
    host->ping().pings[0x0200000A] = 35;  // 10.0.0.2
    speed_point p;
    // The addresses are passed in descending order; the ping map and the GetPing calls both come
    // out ascending.
    quorrin::fill_point(p, {0x0200000A, 0x0100000A});
    EXPECT_EQ(-1, p.g_task_count);
    EXPECT_EQ((quorrin::ping_map{{0x0100000A, -1}, {0x0200000A, 35}}), p.ping_cdn_list);
    EXPECT_EQ((std::vector<std::string>{"ping.GetPing 10.0.0.1", "ping.GetPing 10.0.0.2"}), host->log.matching("ping."));
}

class FillPointWithoutPing : public FillPoint {
protected:
    FillPointWithoutPing() : FillPoint(refhost::host_options{true, true, true, true, true, true, false, true}) {}
};

// Without a ping service, every address is still entered, each with -1.
TEST_F(FillPointWithoutPing, EveryAddressStillGetsMinusOne) {
    speed_point p;
    quorrin::fill_point(p, {1, 2});
    EXPECT_EQ((quorrin::ping_map{{1, -1}, {2, -1}}), p.ping_cdn_list);
}

}  // namespace
