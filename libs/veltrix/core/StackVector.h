#pragma once

#include <array>
#include <cstddef>

#include "libs/veltrix/core/Logger.h"

namespace veltrix {

/// A vector of at most N elements kept inside the object, so that per-edge work allocates nothing. Every access is
/// tested against the size; a refused call changes nothing.
template <typename T, size_t N>
class StackVector {
public:
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    /// Slots that come into use keep whatever they held: the caller writes them next.
    void resize(size_t i) {
        VELTRIX_ASSERT(i <= m_array.size());
        m_size = i;
    }
    void push_back(const T& value) {
        VELTRIX_ASSERT(m_size < m_array.size());
        m_array[m_size++] = value;
    }
    void emplace_back() {
        VELTRIX_ASSERT(m_size < m_array.size());
        m_array[m_size++] = T{};
    }
    void clear() { m_size = 0; }

    T& front() {
        VELTRIX_ASSERT(m_size > 0);
        return m_array[0];
    }
    const T& front() const {
        VELTRIX_ASSERT(m_size > 0);
        return m_array[0];
    }
    T& back() {
        VELTRIX_ASSERT(m_size > 0);
        return m_array[m_size - 1];
    }
    const T& back() const {
        VELTRIX_ASSERT(m_size > 0);
        return m_array[m_size - 1];
    }
    T& at(size_t i) {
        VELTRIX_ASSERT(i < m_size);
        return m_array[i];
    }
    const T& at(size_t i) const {
        VELTRIX_ASSERT(i < m_size);
        return m_array[i];
    }
    T& operator[](size_t i) {
        VELTRIX_ASSERT(i < m_size);
        return m_array[i];
    }
    const T& operator[](size_t i) const {
        VELTRIX_ASSERT(i < m_size);
        return m_array[i];
    }

    T* begin() { return m_array.data(); }
    T* end() { return m_array.data() + m_size; }
    const T* begin() const { return m_array.data(); }
    const T* end() const { return m_array.data() + m_size; }

private:
    std::array<T, N> m_array;
    size_t m_size = 0;
};

} // namespace veltrix
