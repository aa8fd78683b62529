/*
 * Global new and delete draw from refhost::test_memory, and an armed countdown makes one chosen
 * allocation throw std::bad_alloc; hold pauses both counting and failing.
 */
#include "alloc_failure.h"

#include <new>

#include "top_down_memory.h"

namespace {
// -1 is disarmed; fail_after(2) lets two allocations pass and fails the third, after which the
// count sits at -1 again.
long g_countdown = -1;
bool g_fired = false;
// Nesting depth, so holds pair up.
int g_held = 0;
}  // namespace

void alloc_failure::fail_after(long after) {
    g_countdown = after;
    g_fired = false;
}
bool alloc_failure::fired() { return g_fired; }
void alloc_failure::hold(bool on) { g_held += on ? 1 : -1; }

void* operator new(std::size_t size) {
    if (g_held == 0 && g_countdown >= 0 && g_countdown-- == 0) {
        g_fired = true;
        throw std::bad_alloc();
    }
    // A zero-byte request still takes one byte, so each new returns its own block.
    if (void* block = refhost::test_memory::take(size ? size : 1)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* block) noexcept { refhost::test_memory::give(block); }
void operator delete[](void* block) noexcept { refhost::test_memory::give(block); }
void operator delete(void* block, std::size_t) noexcept { refhost::test_memory::give(block); }
void operator delete[](void* block, std::size_t) noexcept { refhost::test_memory::give(block); }
