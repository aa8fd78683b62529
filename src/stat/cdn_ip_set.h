// A task's CDN addresses: an ordered set of unsigned 32-bit values, kept as a sorted array. A
// task has a handful of addresses and a sample that a list takes reads them all: the first few lie
// in the set itself, within the record's first lines, so that such a sample reaches no block of
// the pool for them; more lie in one block.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>

namespace quorrin {

class cdn_ip_set {
public:
    using value_type = std::uint32_t;
    using const_iterator = const std::uint32_t*;

    cdn_ip_set() = default;
    cdn_ip_set(std::initializer_list<std::uint32_t> addresses) {
        for (const std::uint32_t a : addresses) insert(a);
    }
    cdn_ip_set(const cdn_ip_set& other) { *this = other; }
    cdn_ip_set(cdn_ip_set&& other) noexcept { take(other); }
    ~cdn_ip_set() { release(); }
    // Throws std::bad_alloc and changes nothing.
    cdn_ip_set& operator=(const cdn_ip_set& other) {
        if (this == &other) return *this;
        reserve(other.m_size);
        std::copy_n(other.data(), other.m_size, storage());
        m_size = other.m_size;
        return *this;
    }
    cdn_ip_set& operator=(cdn_ip_set&& other) noexcept {
        if (this == &other) return *this;
        release();
        take(other);
        return *this;
    }

    // Adds the address unless it is there; throws std::bad_alloc and changes nothing.
    void insert(std::uint32_t address) {
        const std::uint32_t* at = std::lower_bound(begin(), end(), address);
        if (at != end() && *at == address) return;
        const auto index = static_cast<std::size_t>(at - begin());
        if (m_size == m_capacity) reserve(std::size_t{2} * m_capacity);
        std::uint32_t* const values = storage();
        std::copy_backward(values + index, values + m_size, values + m_size + 1);
        values[index] = address;
        ++m_size;
    }
    void erase(std::uint32_t address) noexcept {
        const std::uint32_t* at = std::lower_bound(begin(), end(), address);
        if (at == end() || *at != address) return;
        std::uint32_t* const values = storage();
        const auto index = static_cast<std::size_t>(at - begin());
        std::copy(values + index + 1, values + m_size, values + index);
        --m_size;
    }
    std::size_t count(std::uint32_t address) const { return std::binary_search(begin(), end(), address) ? 1 : 0; }

    // Room for n addresses; throws std::bad_alloc and changes nothing.
    void reserve(std::size_t n) {
        if (n <= m_capacity) return;
        if (n > UINT32_MAX / sizeof(std::uint32_t)) throw std::bad_alloc();
        auto* fresh = static_cast<std::uint32_t*>(::operator new(n * sizeof(std::uint32_t)));
        std::copy_n(data(), m_size, fresh);
        release();
        m_outside = fresh;
        m_capacity = static_cast<std::uint32_t>(n);
    }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + m_size; }
    // Where the addresses lie outside the set, if they do: what a sample would fetch.
    const std::uint32_t* outside() const { return m_capacity > kInside ? m_outside : nullptr; }
    const std::uint32_t* data() const { return m_capacity > kInside ? m_outside : m_inside; }

    friend bool operator==(const cdn_ip_set& a, const cdn_ip_set& b) {
        return a.m_size == b.m_size && std::equal(a.begin(), a.end(), b.begin());
    }
    friend bool operator!=(const cdn_ip_set& a, const cdn_ip_set& b) { return !(a == b); }

private:
    // Four in a vector's 24 bytes on a 64-bit build; three on a 32-bit one, where that keeps the
    // record at 192 bytes, as many to a slab's block as with a vector's 12.
    static constexpr std::uint32_t kInside = sizeof(void*) == 8 ? 4 : 3;
    std::uint32_t* storage() { return const_cast<std::uint32_t*>(data()); }
    void release() noexcept {
        if (m_capacity > kInside) ::operator delete(m_outside);
        m_capacity = kInside;
    }
    // Takes other's addresses (this holds no block); other is left empty.
    void take(cdn_ip_set& other) noexcept {
        if (other.m_capacity > kInside) m_outside = other.m_outside;
        else std::copy_n(other.m_inside, kInside, m_inside);
        m_size = other.m_size;
        m_capacity = other.m_capacity;
        other.m_size = 0;
        other.m_capacity = kInside;
    }

    union {
        std::uint32_t m_inside[kInside] = {};
        std::uint32_t* m_outside;
    };
    std::uint32_t m_size = 0;
    std::uint32_t m_capacity = kInside;  // above kInside: in m_outside
};
static_assert(sizeof(cdn_ip_set) == (sizeof(void*) == 8 ? 24 : 20), "the addresses inside fill the set");

}  // namespace quorrin
