// Ends the process at once, as Windows does where it finds its own state corrupt: no handler of
// the host runs, and the crash report names the code (FAST_FAIL_* of winnt.h).
#pragma once

namespace quorrin::platform {

constexpr unsigned kFailFastStackCookie = 2;  // FAST_FAIL_STACK_COOKIE_CHECK_FAILURE
constexpr unsigned kFailFastFatalExit = 7;     // FAST_FAIL_FATAL_APP_EXIT

[[noreturn]] void fail_fast(unsigned code);

}  // namespace quorrin::platform
