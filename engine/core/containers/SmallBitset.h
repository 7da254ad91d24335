#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace morvane {

/// A bit set whose size is fixed at construction. Up to 192 bits it allocates nothing.
class SmallBitset {
public:
    static constexpr std::size_t kInlineBits = 192;

    SmallBitset() = default;
    explicit SmallBitset(std::size_t size, bool value = false);
    SmallBitset(const SmallBitset& other);
    SmallBitset(SmallBitset&& other) noexcept { swap(other); }
    SmallBitset& operator=(SmallBitset other) noexcept {
        swap(other);
        return *this;
    }
    ~SmallBitset();

    std::size_t size() const { return m_size; }

    bool test(std::size_t bit) const { return (data()[bit / kWordBits] & maskOf(bit)) != 0; }
    void set(std::size_t bit) { data()[bit / kWordBits] |= maskOf(bit); }
    void reset(std::size_t bit) { data()[bit / kWordBits] &= ~maskOf(bit); }
    /// Clears the bits of [first, end).
    void clearFrom(std::size_t first, std::size_t end);

    std::optional<std::uint32_t> findFirst() const { return findFrom(0); }
    /// The nearest set bit strictly above, or strictly below, `position`.
    std::optional<std::uint32_t> findNext(std::size_t position) const { return findFrom(position + 1); }
    std::optional<std::uint32_t> findPrevious(std::size_t position) const;

    /// Bit i is bit i % 64 of word i / 64. Bits beyond the size are zero.
    std::span<const std::uint64_t> words() const { return {data(), wordCount()}; }

private:
    static constexpr std::size_t kWordBits = 64;

    union Storage {
        std::uint64_t local[kInlineBits / kWordBits];
        std::uint64_t* heap;
    };

    static std::uint64_t maskOf(std::size_t bit) { return std::uint64_t{1} << (bit % kWordBits); }
    /// The bits that lie below `bit` in its word.
    static std::uint64_t maskBelow(std::size_t bit) { return maskOf(bit) - 1; }

    bool isInline() const { return m_size <= kInlineBits; }
    std::size_t wordCount() const { return (m_size + kWordBits - 1) / kWordBits; }
    std::uint64_t* data() { return isInline() ? m_storage.local : m_storage.heap; }
    const std::uint64_t* data() const { return isInline() ? m_storage.local : m_storage.heap; }
    std::optional<std::uint32_t> findFrom(std::size_t first) const;
    void swap(SmallBitset& other) noexcept {
        std::swap(m_storage, other.m_storage);
        std::swap(m_size, other.m_size);
    }

    Storage m_storage{};
    std::size_t m_size = 0;
};

} // namespace morvane
