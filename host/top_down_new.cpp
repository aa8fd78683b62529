// The Win64 test programs' global operator new: the host side's objects, and every block the
// program's own code allocates, from above 4 GB (top_down_memory.h).
#include <new>

#include "top_down_memory.h"

void* operator new(std::size_t size) {
    if (void* block = refhost::top_down::take(size ? size : 1)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return refhost::top_down::take(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return refhost::top_down::take(size ? size : 1); }
void operator delete(void* block) noexcept { refhost::top_down::give(block); }
void operator delete[](void* block) noexcept { refhost::top_down::give(block); }
void operator delete(void* block, std::size_t) noexcept { refhost::top_down::give(block); }
void operator delete[](void* block, std::size_t) noexcept { refhost::top_down::give(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { refhost::top_down::give(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { refhost::top_down::give(block); }
