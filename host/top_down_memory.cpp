#include "top_down_memory.h"

#include <windows.h>

#include <atomic>

namespace refhost::top_down {

namespace {

// Blocks of 16 bytes to 64 KiB (the header included) in size classes as fine as those of Windows'
// own small-block heap: 16-byte steps up to 256 bytes, then eight classes to each doubling (by
// powers of two, a block could take twice what it asked for). Cut from 4 MiB chunks and kept on a
// free list each when given back; larger ones straight from VirtualAlloc.
constexpr std::size_t kHeader = 16;
constexpr std::size_t kFine = 16;                    // 16, 32, ... 256
constexpr std::size_t kClasses = kFine + 8 * 8;      // and eight classes each to 512, ... 64 KiB
constexpr std::size_t kChunk = std::size_t{4} << 20;
constexpr std::size_t kLarge = kClasses;

struct free_block {
    free_block* next;
};

// A test-and-set lock, one exchange a side, as cheap as the interlocked lists of Windows' own
// small-block heap: the benchmarks time through these blocks. (Wine 8.0 releases an SRW lock by
// waking waiters on its address whether or not there are any: several locked operations and a
// spin of its own for every block.) Held for a few instructions; a waiter yields its processor.
std::atomic_flag g_lock = ATOMIC_FLAG_INIT;
void lock() {
    while (g_lock.test_and_set(std::memory_order_acquire)) SwitchToThread();
}
void unlock() { g_lock.clear(std::memory_order_release); }
free_block* g_free[kClasses] = {};
unsigned char* g_next = nullptr;
unsigned char* g_end = nullptr;

unsigned char* fresh(std::size_t bytes) {
    return static_cast<unsigned char*>(
        VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT | MEM_TOP_DOWN, PAGE_READWRITE));
}

std::size_t class_of(std::size_t total) {
    if (total <= 256) return total == 0 ? 0 : (total - 1) / 16;
    std::size_t doubling = 0;  // total lies in (256 << doubling, 512 << doubling]
    while (doubling < 8 && (std::size_t{512} << doubling) < total) ++doubling;
    if (doubling == 8) return kLarge;
    const std::size_t step = std::size_t{32} << doubling;
    return kFine + doubling * 8 + (total - (std::size_t{256} << doubling) - 1) / step;
}

std::size_t bytes_of(std::size_t c) {
    if (c < kFine) return (c + 1) * 16;
    const std::size_t doubling = (c - kFine) / 8;
    return (std::size_t{256} << doubling) + ((c - kFine) % 8 + 1) * (std::size_t{32} << doubling);
}

unsigned char* from_class(std::size_t c) {
    const std::size_t bytes = bytes_of(c);
    lock();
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
    unlock();
    return raw;
}

}  // namespace

void* take(std::size_t size) noexcept {
    if (size > static_cast<std::size_t>(-1) / 2) return nullptr;  // its header would not fit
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
    lock();
    auto* f = reinterpret_cast<free_block*>(raw);
    f->next = g_free[c];
    g_free[c] = f;
    unlock();
}

}  // namespace refhost::top_down
