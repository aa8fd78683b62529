#include "top_down_memory.h"

#include <windows.h>

namespace refhost::top_down {

namespace {

// Blocks of 16 bytes to 64 KiB (the header included) by powers of two, cut from 4 MiB chunks and
// kept on a free list each when given back; larger ones straight from VirtualAlloc.
constexpr std::size_t kHeader = 16;
constexpr std::size_t kClasses = 13;
constexpr std::size_t kChunk = std::size_t{4} << 20;
constexpr std::size_t kLarge = kClasses;

struct free_block {
    free_block* next;
};

SRWLOCK g_lock = SRWLOCK_INIT;
free_block* g_free[kClasses] = {};
unsigned char* g_next = nullptr;
unsigned char* g_end = nullptr;

unsigned char* fresh(std::size_t bytes) {
    return static_cast<unsigned char*>(
        VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT | MEM_TOP_DOWN, PAGE_READWRITE));
}

std::size_t class_of(std::size_t total) {
    std::size_t c = 0;
    for (std::size_t bytes = 16; bytes < total && c < kClasses; bytes <<= 1) ++c;
    return c;
}

unsigned char* from_class(std::size_t c) {
    const std::size_t bytes = std::size_t{16} << c;
    AcquireSRWLockExclusive(&g_lock);
    unsigned char* raw = nullptr;
    if (free_block* f = g_free[c]) {
        g_free[c] = f->next;
        raw = reinterpret_cast<unsigned char*>(f);
    } else {
        if (static_cast<std::size_t>(g_end - g_next) < bytes) {
            g_next = fresh(kChunk);
            g_end = g_next ? g_next + kChunk : nullptr;
        }
        raw = g_next;
        if (raw) g_next += bytes;
    }
    ReleaseSRWLockExclusive(&g_lock);
    return raw;
}

}  // namespace

void* take(std::size_t size) noexcept {
    if (size > (std::size_t{1} << 40)) return nullptr;
    const std::size_t c = class_of(size + kHeader);
    unsigned char* raw = c == kLarge ? fresh(size + kHeader) : from_class(c);
    if (!raw) return nullptr;
    *reinterpret_cast<std::size_t*>(raw) = c;
    return raw + kHeader;
}

void give(void* block) noexcept {
    if (!block) return;
    unsigned char* raw = static_cast<unsigned char*>(block) - kHeader;
    const std::size_t c = *reinterpret_cast<std::size_t*>(raw);
    if (c == kLarge) {
        VirtualFree(raw, 0, MEM_RELEASE);
        return;
    }
    AcquireSRWLockExclusive(&g_lock);
    auto* f = reinterpret_cast<free_block*>(raw);
    f->next = g_free[c];
    g_free[c] = f;
    ReleaseSRWLockExclusive(&g_lock);
}

}  // namespace refhost::top_down
