// Memory from above 4 GB for the Win64 test runs. Windows x64 hands hosts and pools memory far
// above 4 GB, while Wine's heaps lie below it: without this, a pointer cut to 32 bits on its way
// through the module would pass every test. For test programs and the test pool only; nothing
// that ships takes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace refhost {

namespace top_down {
// A block of size bytes at an address above 4 GB (VirtualAlloc's top-down placement), 16-byte
// aligned; null when none is left. Safe from any thread.
void* take(std::size_t size) noexcept;
void give(void* block) noexcept;  // null accepted
}  // namespace top_down

inline bool above_4gb(const void* p) { return (reinterpret_cast<std::uintptr_t>(p) >> 16 >> 16) != 0; }

// What the test programs' own operator new takes its blocks from: above 4 GB on Win64, the C
// heap elsewhere (where the sanitizers watch it).
namespace test_memory {
#if defined(_WIN64)
inline void* take(std::size_t size) noexcept { return top_down::take(size); }
inline void give(void* block) noexcept { top_down::give(block); }
#else
inline void* take(std::size_t size) noexcept { return std::malloc(size); }
inline void give(void* block) noexcept { std::free(block); }
#endif
}  // namespace test_memory

}  // namespace refhost
