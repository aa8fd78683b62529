#include "stat/engine_guard.h"

#include <atomic>
#include <cstdint>

#include "platform/thread.h"
#include "support/spin_lock.h"

namespace quorrin {
namespace engine_guard {

namespace {

constexpr std::uint32_t kIdle = 0;
constexpr std::uint32_t kBusy = 1;
constexpr std::uint32_t kQueued = 2;  // with kBusy: work waits for the call to leave

std::atomic<std::uint32_t> g_state{kIdle};
// The thread of a call in progress that waits for its designed re-entry, else 0. Written only by
// that thread while it holds the guard, so a thread that reads its own id here holds it.
std::atomic<platform::thread_id> g_waiting{0};

// The queue of deferred calls, oldest first. Its lock is held for a few instructions at a time,
// never across a call: nobody waits for the call in progress.
spin_lock g_queue_lock;
deferred_call* g_head = nullptr;
deferred_call* g_tail = nullptr;

}  // namespace

bool try_enter() noexcept {
    std::uint32_t expected = kIdle;
    return g_state.compare_exchange_strong(expected, kBusy, std::memory_order_acquire, std::memory_order_relaxed);
}

void leave() noexcept {
    for (;;) {
        std::uint32_t expected = kBusy;
        if (g_state.compare_exchange_strong(expected, kIdle, std::memory_order_acq_rel, std::memory_order_acquire)) {
            return;
        }
        // kQueued is set, so nobody can change the queue's state without this lock.
        deferred_work work;
        void* context;
        {
            const spin_lock_scope lock(g_queue_lock);
            deferred_call* const call = g_head;
            work = call->work;
            context = call->context;
            if (--call->times == 0) {
                g_head = call->next;
                call->next = nullptr;
                if (!g_head) g_tail = nullptr;
            }
            if (!g_head) g_state.store(kBusy, std::memory_order_release);
        }
        work(context);
    }
}

bool busy() noexcept { return g_state.load(std::memory_order_acquire) != kIdle; }

void wait_here(bool waiting) noexcept {
    g_waiting.store(waiting ? platform::current_thread() : 0, std::memory_order_relaxed);
}

bool waited_for_here() noexcept {
    return g_waiting.load(std::memory_order_relaxed) == platform::current_thread();
}

bool enter_or_queue(deferred_call& call) noexcept {
    for (;;) {
        if (try_enter()) return true;
        const spin_lock_scope lock(g_queue_lock);
        std::uint32_t state = g_state.load(std::memory_order_acquire);
        if (state == kIdle) continue;  // the call in progress left meanwhile: enter after all
        // Once kQueued is set the holder cannot go idle without this lock, so the queued call is
        // seen by its leave().
        if (state == kBusy &&
            !g_state.compare_exchange_strong(state, kBusy | kQueued, std::memory_order_acq_rel)) {
            continue;
        }
        if (call.times++ == 0) {
            if (g_tail) {
                g_tail->next = &call;
            } else {
                g_head = &call;
            }
            g_tail = &call;
        }
        return false;
    }
}

void run_or_queue(deferred_call& call) noexcept {
    if (!enter_or_queue(call)) return;
    call.work(call.context);
    leave();
}

}  // namespace engine_guard
}  // namespace quorrin
