/*
 * Stores bits in 64-bit words, inline or on the heap as the size alone decides, and clears or
 * searches a word at a time, masking the partial words at the ends of a range.
 */
#include "engine/core/containers/SmallBitset.h"

#include <algorithm>
#include <bit>

namespace morvane {

SmallBitset::SmallBitset(std::size_t size, bool value) : m_size(size) {
    if (!isInline()) m_storage.heap = new std::uint64_t[wordCount()];
    std::fill_n(data(), wordCount(), value ? ~std::uint64_t{0} : 0);
    // For size 70 this keeps bits 0 to 5 of word 1. A multiple of 64 has no partial word, and the
    // index would lie past the end.
    if (size % kWordBits != 0) data()[size / kWordBits] &= maskBelow(size);
}

SmallBitset::SmallBitset(const SmallBitset& other) : SmallBitset(other.m_size) {
    std::ranges::copy(other.words(), data());
}

SmallBitset::~SmallBitset() {
    if (!isInline()) delete[] m_storage.heap;
}

void SmallBitset::clearFrom(std::size_t first, std::size_t end) {
    end = std::min(end, m_size);
    while (first < end) {
        const std::size_t word = first / kWordBits;
        // Clearing [60, 70) keeps bits 0 to 59 of word 0, then bits 6 and up of word 1.
        const std::uint64_t keptAbove = end / kWordBits == word ? ~maskBelow(end) : 0;
        data()[word] &= maskBelow(first) | keptAbove;
        first = (word + 1) * kWordBits;
    }
}

std::optional<std::uint32_t> SmallBitset::findFrom(std::size_t first) const {
    std::uint64_t mask = ~maskBelow(first);
    // Only the first word is masked; a start past the last word finds nothing.
    for (std::size_t word = first / kWordBits; word < wordCount(); ++word, mask = ~std::uint64_t{0}) {
        if (const std::uint64_t bits = data()[word] & mask)
            return static_cast<std::uint32_t>(word * kWordBits + std::countr_zero(bits));
    }
    return std::nullopt;
}

std::optional<std::uint32_t> SmallBitset::findPrevious(std::size_t position) const {
    const std::size_t end = std::min(position, m_size);
    if (end == 0) return std::nullopt;
    const std::size_t last = end - 1;
    // Built from `last` because `maskBelow(64)` is 0, whereas position 64 must search all of word
    // 0.
    std::uint64_t mask = maskOf(last) | maskBelow(last);
    for (std::size_t word = last / kWordBits + 1; word-- > 0; mask = ~std::uint64_t{0}) {
        if (const std::uint64_t bits = data()[word] & mask)
            return static_cast<std::uint32_t>(word * kWordBits + std::bit_width(bits) - 1);
    }
    return std::nullopt;
}

} // namespace morvane
