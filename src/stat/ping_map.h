// A point's ping times, one per CDN address, ascending by address: an array with a 32-bit size
// and capacity, so that with the point's other fields it fills one cache line of 64 bytes on a
// 64-bit build (a standard vector would make it 72). It behaves as a vector of pairs does where
// the points use it: copying into one with room keeps its storage, moving hands the storage on.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <utility>

namespace quorrin {

class ping_map {
public:
    using value_type = std::pair<std::uint32_t, std::int32_t>;  // address, ping (-1: none)
    using iterator = value_type*;
    using const_iterator = const value_type*;

    ping_map() = default;
    ping_map(std::initializer_list<value_type> pings) {
        reserve(pings.size());
        for (const value_type& p : pings) emplace_back(p.first, p.second);
    }
    ping_map(const ping_map& other) : ping_map() { *this = other; }
    ping_map(ping_map&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)),
          m_size(std::exchange(other.m_size, 0)),
          m_capacity(std::exchange(other.m_capacity, 0)) {}
    ~ping_map() { release(); }

    // Throws std::bad_alloc and changes nothing when other does not fit and no room can be had.
    ping_map& operator=(const ping_map& other) {
        if (this == &other) return *this;
        if (other.m_size > m_capacity) replace_storage(other.m_size, other.data(), other.m_size);
        else std::copy_n(other.data(), other.m_size, m_data);
        m_size = other.m_size;
        return *this;
    }
    ping_map& operator=(ping_map&& other) noexcept {
        if (this == &other) return *this;
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
        return *this;
    }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::size_t capacity() const { return m_capacity; }
    const value_type* data() const { return m_data; }
    const_iterator begin() const { return m_data; }
    const_iterator end() const { return m_data + m_size; }

    void clear() noexcept { m_size = 0; }
    // Throws std::bad_alloc and changes nothing.
    void reserve(std::size_t n) {
        if (n > m_capacity) replace_storage(n, m_data, m_size);
    }
    // Grows as a vector does when full; throws std::bad_alloc and changes nothing.
    void emplace_back(std::uint32_t address, std::int32_t ping) {
        if (m_size == m_capacity) reserve(m_capacity == 0 ? 1 : std::size_t{2} * m_capacity);
        ::new (static_cast<void*>(m_data + m_size)) value_type(address, ping);
        ++m_size;
    }

    // Takes from's storage without freeing its own or clearing from's (speed_point's relocate):
    // one of the two must then forget it.
    void relocate_from(const ping_map& from) noexcept {
        m_data = from.m_data;
        m_size = from.m_size;
        m_capacity = from.m_capacity;
    }
    // Lets go of the storage without freeing it: it has been relocated.
    void forget() noexcept {
        m_data = nullptr;
        m_size = 0;
        m_capacity = 0;
    }

    friend bool operator==(const ping_map& a, const ping_map& b) {
        return a.m_size == b.m_size && std::equal(a.begin(), a.end(), b.begin());
    }
    friend bool operator!=(const ping_map& a, const ping_map& b) { return !(a == b); }

private:
    // A moved-from map, as every hole of a heap walk, holds nothing: no call into the pool.
    void release() noexcept {
        if (m_data) ::operator delete(m_data);
    }
    // New storage for n, holding the count values at from; the old storage goes.
    void replace_storage(std::size_t n, const value_type* from, std::size_t count) {
        if (n > UINT32_MAX) throw std::bad_alloc();
        auto* fresh = static_cast<value_type*>(::operator new(n * sizeof(value_type)));
        std::uninitialized_copy_n(from, count, fresh);
        release();
        m_data = fresh;
        m_capacity = static_cast<std::uint32_t>(n);
    }

    value_type* m_data = nullptr;
    std::uint32_t m_size = 0;
    std::uint32_t m_capacity = 0;
};

}  // namespace quorrin
