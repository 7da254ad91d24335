#pragma once

#include "engine/platform/VirtualMemory.h"

#include <cstdint>

namespace morvane {

/// The untyped storage of a `GigaArray`.
class GigaArrayBase {
public:
    static constexpr std::uint32_t kMaxElements = 10'000'000;

    explicit GigaArrayBase(std::uint32_t elementSize);
    GigaArrayBase(GigaArrayBase&& other) noexcept;
    GigaArrayBase& operator=(GigaArrayBase&& other) noexcept;

    /// Grows or shrinks to the pages that `count` elements need. A page reads as zero when it is newly committed.
    /// Throws `std::bad_alloc`, changing nothing, when the system has no memory.
    void commit(std::size_t count);

    std::uint32_t committed() const { return m_committed; }
    std::size_t committedBytes() const { return pageBytesFor(m_committed); }
    std::uint32_t elementSize() const { return m_elementSize; }
    std::byte* bytes() const { return m_memory.data(); }

private:
    std::size_t pageBytesFor(std::size_t count) const { return VirtualMemory::roundUpToPages(count * m_elementSize); }

    VirtualMemory m_memory;
    std::uint32_t m_elementSize;
    std::uint32_t m_committed = 0;
};

/// An array that reserves address space for its largest size once, so that its elements never move.
/// It is raw storage: the owner keeps the count in use, and constructs and destroys elements that need it.
template <class T>
class GigaArray : public GigaArrayBase {
public:
    GigaArray() : GigaArrayBase(sizeof(T)) {}

    /// An array with all its elements at once. Memory is spent only on the pages that are written.
    static GigaArray allocateCommitted() {
        GigaArray array;
        array.commit(kMaxElements);
        return array;
    }

    T* data() { return reinterpret_cast<T*>(bytes()); }
    const T* data() const { return reinterpret_cast<const T*>(bytes()); }
    T& operator[](std::size_t index) { return data()[index]; }
    const T& operator[](std::size_t index) const { return data()[index]; }
};

} // namespace morvane
