#pragma once

#include <cstddef>
#include <utility>

namespace morvane {

/// An owned range of address space whose pages are backed by memory only once they are committed.
class VirtualMemory {
public:
    VirtualMemory() = default;
    VirtualMemory(VirtualMemory&& other) noexcept { swap(other); }
    VirtualMemory& operator=(VirtualMemory other) noexcept {
        swap(other);
        return *this;
    }
    ~VirtualMemory();

    /// Reserves `bytes`, rounded up to whole pages, with no access. Empty when the system refuses.
    static VirtualMemory reserve(std::size_t bytes);

    static std::size_t pageSize();
    static std::size_t roundUpToPages(std::size_t bytes) { return (bytes + pageSize() - 1) & ~(pageSize() - 1); }

    /// Makes every page that the range touches readable and writable. New pages read as zero; committed ones keep their
    /// contents. False when the range leaves the reservation or the system refuses.
    [[nodiscard]] bool commit(std::size_t offset, std::size_t bytes);

    /// Gives the pages that lie wholly inside the range back to the system.
    void decommit(std::size_t offset, std::size_t bytes);

    /// For a range that is filled densely from its start: fewer, larger pages cost less to fault in and to address.
    void preferHugePages();

    std::byte* data() const { return m_base; }
    std::size_t size() const { return m_size; }
    explicit operator bool() const { return m_base != nullptr; }

private:
    bool holds(std::size_t offset, std::size_t bytes) const { return offset <= m_size && bytes <= m_size - offset; }
    void swap(VirtualMemory& other) noexcept {
        std::swap(m_base, other.m_base);
        std::swap(m_size, other.m_size);
    }

    std::byte* m_base = nullptr;
    std::size_t m_size = 0;
};

/// Memory for a large table that is written densely soon after it is made, such as the scratch tables of a pass over a
/// mesh of millions of triangles: backed by huge pages where the system gives them, so that its first writes fault in a
/// few large pages rather than a small one every 4 KiB, and given back to the system whole when freed. Null when the
/// system refuses. Below `kLargeTableBytes` it is the heap's.
inline constexpr std::size_t kLargeTableBytes = std::size_t{4} << 20;
void* allocateTable(std::size_t bytes);
/// Frees a table of `bytes` made by `allocateTable`.
void freeTable(void* table, std::size_t bytes);

} // namespace morvane
