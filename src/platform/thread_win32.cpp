/*
 * Windows thread identity and time-slice yield, through the system's own calls.
 */
#include "platform/thread.h"

#include <windows.h>

namespace quorrin::platform {

thread_id current_thread() { return GetCurrentThreadId(); }

void yield_thread() noexcept { SwitchToThread(); }

}  // namespace quorrin::platform
