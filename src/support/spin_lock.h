// A lock held for a few instructions at a time, never across a call into the host: a waiter
// gives up its time slice until the holder lets go. No thread library behind it, so the DLLs link
// none.
#pragma once

#include <atomic>

#include "platform/thread.h"

namespace quorrin {

class spin_lock {
public:
    void lock() noexcept {
        while (m_flag.test_and_set(std::memory_order_acquire)) platform::yield_thread();
    }
    void unlock() noexcept { m_flag.clear(std::memory_order_release); }

private:
    std::atomic_flag m_flag = ATOMIC_FLAG_INIT;
};

class spin_lock_scope {
public:
    explicit spin_lock_scope(spin_lock& lock) noexcept : m_lock(lock) { m_lock.lock(); }
    ~spin_lock_scope() { m_lock.unlock(); }
    spin_lock_scope(const spin_lock_scope&) = delete;
    spin_lock_scope& operator=(const spin_lock_scope&) = delete;

private:
    spin_lock& m_lock;
};

}  // namespace quorrin
