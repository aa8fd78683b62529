// The statistics engine serves one host call at a time. A call that arrives while another is in
// progress (re-entered from inside a host call the engine is making, or made at the same moment
// on another thread) is refused at once with RPC_E_CALL_REJECTED and changes nothing; nobody
// waits. One process-wide guard: only one plug-in object is initialised at a time.
#pragma once

#include <cstdint>

#include "quorrin/com_types.h"
#include "support/diagnostics.h"
#include "support/result_macros.h"

namespace quorrin {
namespace engine_guard {

// False when another engine call is in progress.
bool try_enter() noexcept;
// Ends the call; first runs, still holding the guard, the work queued while it was in progress.
void leave() noexcept;
bool busy() noexcept;
// The designed re-entry: the call in progress marks (and unmarks) its own thread while it waits
// for its finish message; only there is that message served. The other calls pay nothing for it.
void wait_here(bool waiting) noexcept;
bool waited_for_here() noexcept;

using deferred_work = void (*)(void* context) noexcept;

// Work that cannot be refused (the shut-down a last Release starts, a posted message the host
// will not deliver again). Its owner keeps it alive while it is queued; the guard links it.
struct deferred_call {
    deferred_work work;
    void* context;
    std::uint32_t times = 0;  // queued and not yet run; guarded by the queue's lock
    deferred_call* next = nullptr;
};

// Enters the engine (true: the caller runs its work, then leave()), or, while a call is in
// progress, queues `call` to run under the guard as that call leaves, on its thread (false).
// Queued again before it ran, it runs once more for each time.
bool enter_or_queue(deferred_call& call) noexcept;
// Runs the call's work under the guard now, or queues it as above.
void run_or_queue(deferred_call& call) noexcept;

}  // namespace engine_guard

// Runs body as an engine call: refused while another is in progress, no C++ exception escapes.
// After leave() the object that made the call may be gone (a deferred shut-down destroys it).
// Every refusal of a busy engine happens here; the checked module tells why.
template <class Body>
HRESULT guarded_call([[maybe_unused]] const entry_site& site, Body&& body) noexcept {
    if (!engine_guard::try_enter()) {
        QUORRIN_DIAG(diag::refused_busy(site));
        return RPC_E_CALL_REJECTED;
    }
    QUORRIN_DIAG(diag::entered(site));
    const HRESULT hr = com_boundary(body);
    QUORRIN_DIAG(diag::leaving());
    engine_guard::leave();
    return hr;
}

}  // namespace quorrin
