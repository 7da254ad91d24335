#pragma once

#include <cstddef>
#include <memory>
#include <span>

namespace veltrix {

/// A read-only view of an array that another object owns, keeping that owner alive for as long as the view or any
/// attribute that wraps it exists.
template <typename T>
class SharedSpan {
public:
    SharedSpan() = default;
    template <typename Owner>
    SharedSpan(std::shared_ptr<Owner> owner, T* data, size_t size) : m_data(std::move(owner), data), m_size(size) {}

    T* data() const { return m_data.get(); }
    size_t size() const { return m_size; }
    std::span<T> get() const { return {m_data.get(), m_size}; }
    const std::shared_ptr<T>& owner() const { return m_data; }

private:
    /// Aliasing pointer: it points at the data and shares the owner's control block.
    std::shared_ptr<T> m_data;
    size_t m_size = 0;
};

template <typename T, typename Owner>
SharedSpan<T> make_shared_span(std::shared_ptr<Owner> owner, T* data, size_t size) {
    return SharedSpan<T>(std::move(owner), data, size);
}

} // namespace veltrix
