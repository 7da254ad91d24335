/*
 * Reserves address space for the largest array once, then commits or decommits pages at the end of
 * the used range as the element count changes, so growth leaves the base address alone.
 */
#include "engine/core/containers/GigaArray.h"

#include "engine/core/Assert.h"

#include <new>

namespace morvane {

GigaArrayBase::GigaArrayBase(std::uint32_t elementSize)
    : m_memory(VirtualMemory::reserve(std::size_t{elementSize} * kMaxElements)), m_elementSize(elementSize) {
    if (!MORVANE_VERIFY(m_memory, "could not commit")) throw std::bad_alloc();
}

GigaArrayBase::GigaArrayBase(GigaArrayBase&& other) noexcept
    : m_memory(std::move(other.m_memory)),
      m_elementSize(other.m_elementSize),
      m_committed(std::exchange(other.m_committed, 0)) {}

GigaArrayBase& GigaArrayBase::operator=(GigaArrayBase&& other) noexcept {
    m_memory = std::move(other.m_memory);
    m_elementSize = other.m_elementSize;
    m_committed = std::exchange(other.m_committed, 0);
    return *this;
}

void GigaArrayBase::commit(std::size_t count) {
    if (!MORVANE_VERIFY(count <= kMaxElements, "Trying to commit {:#x} > {:#x} elements", count, kMaxElements))
        count = kMaxElements;
    // Only the difference in whole pages changes hands. With 4096-byte pages and 8-byte elements,
    // going from 500 to 600 elements commits 4096 bytes at offset 4096.
    const std::size_t oldBytes = committedBytes();
    const std::size_t newBytes = pageBytesFor(count);
    if (newBytes < oldBytes)
        m_memory.decommit(newBytes, oldBytes - newBytes);
    else if (!MORVANE_VERIFY(m_memory.commit(oldBytes, newBytes - oldBytes), "reserved but could not commit"))
        throw std::bad_alloc();
    // Set last, so that a throw above leaves the old count in force.
    m_committed = static_cast<std::uint32_t>(count);
}

} // namespace morvane
