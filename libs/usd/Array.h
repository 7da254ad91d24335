#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace usd {

/// An immutable run of values that shares its storage: copies and views copy no element. The storage is any object
/// that the owner keeps alive, such as a vector made by a reader or a buffer read from a file.
template <class T>
class Array {
public:
    Array() = default;
    Array(std::vector<T> values) {
        m_size = values.size();
        if constexpr (std::is_same_v<T, bool>) {
            // std::vector<bool> packs bits, so booleans get an array of their own.
            std::shared_ptr<bool[]> owned(new bool[m_size]);
            std::copy(values.begin(), values.end(), owned.get());
            m_data = owned.get();
            m_owner = std::move(owned);
        } else {
            auto owned = std::make_shared<const std::vector<T>>(std::move(values));
            m_data = owned->data();
            m_owner = std::move(owned);
        }
    }
    /// A view of `size` values at `data`, which `owner` keeps alive.
    Array(std::shared_ptr<const void> owner, const T* data, std::size_t size)
        : m_owner(std::move(owner)), m_data(data), m_size(size) {}

    const T* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }
    const T& operator[](std::size_t i) const { return m_data[i]; }
    std::span<const T> span() const { return {m_data, m_size}; }
    std::vector<T> toVector() const { return std::vector<T>(begin(), end()); }

    /// Whatever keeps the values alive; share it to keep a view of them.
    const std::shared_ptr<const void>& owner() const { return m_owner; }

private:
    std::shared_ptr<const void> m_owner;
    const T* m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace usd
