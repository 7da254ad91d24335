#pragma once

#include "engine/core/containers/GigaArray.h"

#include <algorithm>
#include <memory>

namespace morvane {

/// A growing array of at most `GigaArrayBase::kMaxElements` whose elements never move.
template <class T>
class StableArray {
public:
    using value_type = T;

    StableArray() = default;
    StableArray(const StableArray&) = delete;
    StableArray& operator=(const StableArray&) = delete;
    ~StableArray() { std::destroy(begin(), end()); }

    std::uint32_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::uint32_t capacity() const { return m_storage.committed(); }

    T* begin() { return m_storage.data(); }
    T* end() { return begin() + m_size; }
    const T* begin() const { return m_storage.data(); }
    const T* end() const { return begin() + m_size; }
    T& operator[](std::size_t index) { return m_storage[index]; }
    const T& operator[](std::size_t index) const { return m_storage[index]; }

    /// New elements are value-initialised. Shrinking keeps the memory. Throws `std::bad_alloc` beyond the limit.
    void resize(std::uint32_t size) {
        if (size > GigaArrayBase::kMaxElements) throw std::bad_alloc();
        if (size > capacity()) m_storage.commit(std::min(size + size / 2 + 1, GigaArrayBase::kMaxElements));
        if (size > m_size)
            std::uninitialized_value_construct(end(), begin() + size);
        else
            std::destroy(begin() + size, end());
        m_size = size;
    }

    void push_back(T value) {
        resize(m_size + 1);
        m_storage[m_size - 1] = std::move(value);
    }

    /// Also returns the memory to the system.
    void clear() {
        resize(0);
        m_storage.commit(0);
    }

private:
    GigaArray<T> m_storage;
    std::uint32_t m_size = 0;
};

} // namespace morvane
