/*
 * Hands out address space in two ways. A VirtualMemory reserves a range without access, opens and
 * closes parts of it page by page, and unmaps the whole range when destroyed. The table functions
 * use malloc for small sizes and a mapping aligned to huge pages for large ones; they keep no
 * record of which, so the caller passes the size again to free a table.
 */
#include "engine/platform/VirtualMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace morvane {
namespace {

std::size_t roundDownToPages(std::size_t bytes) {
    return bytes & ~(VirtualMemory::pageSize() - 1);
}

/// The size of the pages that a table prefers, and so the alignment of its start.
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// Rounds up to whole huge pages, so 3 MiB becomes 4 MiB. Allocating and freeing both use it, so
// that the unmapped length matches the mapped one.
std::size_t tableMappingBytes(std::size_t bytes) {
    return (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
}

} // namespace

VirtualMemory::~VirtualMemory() {
    if (m_base) munmap(m_base, m_size);
}

VirtualMemory VirtualMemory::reserve(std::size_t bytes) {
    VirtualMemory memory;
    const std::size_t size = roundUpToPages(bytes);
    void* base = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // On failure the object stays empty and its destructor unmaps nothing. A size of zero ends
    // here as well, since mmap refuses it.
    if (base != MAP_FAILED) {
        memory.m_base = static_cast<std::byte*>(base);
        memory.m_size = size;
    }
    return memory;
}

std::size_t VirtualMemory::pageSize() {
    static const auto size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

bool VirtualMemory::commit(std::size_t offset, std::size_t bytes) {
    if (!holds(offset, bytes)) return false;
    const std::size_t begin = roundDownToPages(offset);
    // Rounds outwards, so that every byte asked for becomes usable: with 4096-byte pages, 100
    // bytes at offset 5000 open the page from 4096 to 8192.
    return bytes == 0 || mprotect(m_base + begin, roundUpToPages(offset + bytes) - begin, PROT_READ | PROT_WRITE) == 0;
}

void VirtualMemory::preferHugePages() {
    madvise(m_base, m_size, MADV_HUGEPAGE);
}

void VirtualMemory::decommit(std::size_t offset, std::size_t bytes) {
    // Rounds inwards, unlike commit: a page only partly inside the range may hold live neighbours
    // and stays open.
    const std::size_t begin = roundUpToPages(offset);
    const std::size_t end = roundDownToPages(offset + bytes);
    if (!holds(offset, bytes) || begin >= end) return;
    // Drops the contents, so pages committed again later read as zeros.
    madvise(m_base + begin, end - begin, MADV_DONTNEED);
    mprotect(m_base + begin, end - begin, PROT_NONE);
}

void* allocateTable(std::size_t bytes) {
    if (bytes < kLargeTableBytes) return std::malloc(bytes);
    // Mapped one huge page longer than the table, so that its start can move to a huge page's border; the rest of the
    // mapping goes back.
    const std::size_t size = tableMappingBytes(bytes);
    void* mapped = mmap(nullptr, size + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    // A 4 MiB table gets a 6 MiB mapping. If that starts at 3 MiB, the table moves to 4 MiB, and
    // the pieces from 3 to 4 and from 8 to 9 MiB are unmapped.
    const std::uintptr_t aligned = (start + kHugePageBytes - 1) & ~std::uintptr_t{kHugePageBytes - 1};
    if (aligned > start) munmap(mapped, aligned - start);
    if (const std::uintptr_t end = start + size + kHugePageBytes; end > aligned + size)
        munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
    void* table = reinterpret_cast<void*>(aligned);
    madvise(table, size, MADV_HUGEPAGE);
    return table;
}

// The size must be the one given to allocateTable: it chooses between free and munmap, and sets
// the length to unmap.
void freeTable(void* table, std::size_t bytes) {
    if (bytes < kLargeTableBytes) {
        std::free(table);
    } else if (table) {
        munmap(table, tableMappingBytes(bytes));
    }
}

} // namespace morvane
