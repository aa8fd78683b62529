// The engine guard left out, for a second benchmark module that shows what the guard costs: the
// same sources otherwise. Linked before the core library, so its engine_guard.o is not taken.
#include "stat/engine_guard.h"

namespace quorrin::engine_guard {

bool try_enter() noexcept { return true; }
void leave() noexcept {}
bool busy() noexcept { return false; }
void wait_here(bool) noexcept {}
bool waited_for_here() noexcept { return true; }
bool enter_or_queue(deferred_call&) noexcept { return true; }
void run_or_queue(deferred_call& call) noexcept { call.work(call.context); }

}  // namespace quorrin::engine_guard
