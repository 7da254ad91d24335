/*
 * Hands out indices into one reserved address range and commits its memory step by step. A freed
 * index is preferred; otherwise the next fresh one is taken, after growing if needed. Growth goes
 * through setCapacity, and a full range or a failed commit ends in failToGrow, which throws. The
 * caller must serialise allocation, freeing and growth.
 */
#include "sculpt/volume/SculptBlockAllocator.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "engine/core/Assert.h"
#include "engine/core/Log.h"

namespace morvane {
namespace {

constexpr uint64_t kGibibyte = uint64_t{1} << 30;
constexpr uint32_t kKibi = 1024;

// Stops at GiB: 1536 gives 1.50 KiB, and 2 TiB gives 2048.00 GiB.
std::string describeBytes(uint64_t bytes) {
    auto amount = static_cast<double>(bytes);
    const char* unit = "";
    for (const char* larger : {" KiB", " MiB", " GiB"}) {
        if (amount < kKibi) break;
        amount /= kKibi;
        unit = larger;
    }
    return fmt::format("{:.2f}{}", amount, unit);
}

// Divides only while nothing is lost: 32768 gives 32 Ki, while 1536 stays 1536.
std::string describeCount(uint32_t count) {
    const char* unit = "";
    for (const char* larger : {" Ki", " Mi"}) {
        if (count == 0 || count % kKibi != 0) break;
        count /= kKibi;
        unit = larger;
    }
    return fmt::format("{}{}", count, unit);
}

} // namespace

SculptBlockAllocator::SculptBlockAllocator(const char* name, uint32_t elementSize, uint32_t initialCapacity,
                                           uint32_t maxCapacity)
    : m_name(name),
      m_elementSize(elementSize),
      m_maxCapacity(maxCapacity),
      m_reservation(VirtualMemory::reserve(size_t{elementSize} * maxCapacity)),
      m_data(m_reservation.data()) {
    const size_t bytes = size_t{elementSize} * maxCapacity;
    const auto start = reinterpret_cast<uintptr_t>(m_data);
    logInfo("SBA {}: Reserve 0x{:08x}-{:08x} ({:.2f} GiB) for 0x{:x} items", name, start, start + bytes,
            static_cast<double>(bytes) / kGibibyte, maxCapacity);
    if (!MORVANE_VERIFY(m_reservation)) failToGrow();
    m_reservation.preferHugePages();
    setCapacity(std::min(initialCapacity, maxCapacity));
}

uint32_t SculptBlockAllocator::allocate() {
    if (m_freed.empty()) {
        growIfFull();
        const uint32_t index = m_firstFresh++;
        publishUse();
        return index;
    }
    const uint32_t index = m_freed.back();
    m_freed.pop_back();
    publishUse();
    return index;
}

void SculptBlockAllocator::growIfFull() {
    if (!m_freed.empty() || m_firstFresh < m_capacity) return;
    const auto largestStep = static_cast<uint32_t>(kGibibyte / m_elementSize);
    // A pool of 2 KiB elements has a largest step of 524288: 512 grows to 1024, but 1048576 to
    // 1572864. The lower bound of 1 lets a pool of capacity zero grow.
    const uint32_t wanted = m_capacity + std::clamp(m_capacity, 1u, largestStep);
    // At the limit the value passes uncapped, so that setCapacity sees it exceed m_maxCapacity and
    // throws; capped, it would return without growing.
    setCapacity(m_capacity < m_maxCapacity ? std::min(wanted, m_maxCapacity) : wanted);
}

void SculptBlockAllocator::setCapacity(uint32_t capacity) {
    if (capacity <= m_capacity) return;
    if (capacity > m_maxCapacity) {
        MORVANE_FAIL(
            "Reserved address space exhausted in SculptBlockAllocator for {}\n"
            "m_maxCapacity is {}, but trying to reserve {}",
            m_name, m_maxCapacity, capacity);
        failToGrow();
    }
    const size_t oldBytes = size_t{m_capacity} * m_elementSize;
    const size_t newBytes = size_t{capacity} * m_elementSize;
    logInfo("SBA {}: Commit {} ({})", m_name, describeBytes(newBytes), describeCount(capacity));
    // Both steps that can fail come before m_capacity changes, so after an exception the pool
    // still counts only committed elements.
    m_freed.reserve(capacity);
    if (!MORVANE_VERIFY(m_reservation.commit(oldBytes, newBytes - oldBytes))) failToGrow();
    m_capacity = capacity;
    m_shownCapacity.store(capacity, std::memory_order_relaxed);
}

void SculptBlockAllocator::failToGrow() const {
    throw SculptPoolExhausted(fmt::format("No room left for {}", m_name));
}

} // namespace morvane
