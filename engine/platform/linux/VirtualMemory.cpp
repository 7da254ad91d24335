#include "engine/platform/VirtualMemory.h"

#include <sys/mman.h>
#include <unistd.h>

namespace morvane {
namespace {

std::size_t roundDownToPages(std::size_t bytes) {
    return bytes & ~(VirtualMemory::pageSize() - 1);
}

} // namespace

VirtualMemory::~VirtualMemory() {
    if (m_base) munmap(m_base, m_size);
}

VirtualMemory VirtualMemory::reserve(std::size_t bytes) {
    VirtualMemory memory;
    const std::size_t size = roundUpToPages(bytes);
    void* base = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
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
    return bytes == 0 || mprotect(m_base + begin, roundUpToPages(offset + bytes) - begin, PROT_READ | PROT_WRITE) == 0;
}

void VirtualMemory::preferHugePages() {
    madvise(m_base, m_size, MADV_HUGEPAGE);
}

void VirtualMemory::decommit(std::size_t offset, std::size_t bytes) {
    const std::size_t begin = roundUpToPages(offset);
    const std::size_t end = roundDownToPages(offset + bytes);
    if (!holds(offset, bytes) || begin >= end) return;
    madvise(m_base + begin, end - begin, MADV_DONTNEED);
    mprotect(m_base + begin, end - begin, PROT_NONE);
}

} // namespace morvane
