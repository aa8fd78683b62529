// The C++ runtime's error paths, which the Windows DLLs would otherwise take from libstdc++ whole:
// its verbose terminate handler (stdio and the demangler), and the throwers of length_error and
// logic_error, which bring in locale-aware formatting and std::random_device with their file,
// library-loading and process-ending imports. No exception leaves an entry point, so a terminate
// is a broken invariant; a thrown error keeps its text and reaches the same catch clauses.
#include <exception>
#include <new>
#include <stdexcept>

#include "platform/fail_fast.h"

namespace quorrin {
namespace {

class library_error final : public std::exception {
public:
    explicit library_error(const char* what) noexcept : m_what(what) {}
    const char* what() const noexcept override { return m_what; }

private:
    const char* m_what;
};

[[noreturn]] void terminate_at_once() { platform::fail_fast(platform::kFailFastFatalExit); }

}  // namespace
}  // namespace quorrin

// The default handler, and the one that std::set_terminate(nullptr) puts back.
namespace __gnu_cxx {
void __verbose_terminate_handler() { quorrin::terminate_at_once(); }
}  // namespace __gnu_cxx
namespace __cxxabiv1 {
std::terminate_handler __terminate_handler = __gnu_cxx::__verbose_terminate_handler;
}  // namespace __cxxabiv1

namespace std {
void __throw_length_error(const char* what) { throw quorrin::library_error(what); }
void __throw_logic_error(const char* what) { throw quorrin::library_error(what); }
void __throw_bad_array_new_length() { throw std::bad_array_new_length(); }
}  // namespace std
