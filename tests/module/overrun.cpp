// A DLL built as the shipped ones are (their compile flags, load configuration and link) that
// overruns a stack buffer on request: the tests see its cookie set at load and a failed check end
// the process.
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" std::uintptr_t __stack_chk_guard;

extern "C" __declspec(dllexport) std::uintptr_t overrun_cookie() { return __stack_chk_guard; }

// Copies `length` bytes into a 16-byte buffer: more run over the frame's cookie.
extern "C" __declspec(dllexport) int overrun_copy(const char* text, std::size_t length) {
    char buffer[16];
    std::memcpy(buffer, text, length);
    return buffer[0];
}
