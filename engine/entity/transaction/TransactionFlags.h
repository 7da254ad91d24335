#pragma once

#include <cstdint>

#include "engine/core/EnumTable.h"

namespace morvane {

enum class TransactionFlag {
    Intangible,       ///< Not an undo step of its own: undo and redo carry on over it.
    SquashToPrevious, ///< Merges into the entry before it when pushed.
    Spammy,           ///< A run of equally named entries folds into one once another name follows.
    ContainsLayerResolutionChange,
    Exclusive, ///< No other editor group may be open beside it.
    /// Changes only what is selected, which the document's file does not keep: the document is as it was.
    SelectionOnly,
};
MORVANE_ENUM_NAMES(TransactionFlag, "Intangible", "SquashToPrevious", "Spammy", "ContainsLayerResolutionChange",
                   "Exclusive", "SelectionOnly");

class TransactionFlags {
public:
    constexpr TransactionFlags() = default;
    constexpr TransactionFlags(TransactionFlag flag) : m_bits(bit(flag)) {}

    constexpr bool has(TransactionFlag flag) const { return (m_bits & bit(flag)) != 0; }
    /// Bit n stands for the flag of value n.
    constexpr uint64_t bits() const { return m_bits; }
    constexpr bool operator==(const TransactionFlags&) const = default;
    constexpr TransactionFlags operator|(TransactionFlags other) const { return fromBits(m_bits | other.m_bits); }

    /// The flags of a step that spans two others. A resolution change or exclusiveness of either side marks the whole;
    /// every other flag needs both sides.
    constexpr TransactionFlags mergedWith(TransactionFlags other) const {
        const uint64_t sticky = bit(TransactionFlag::ContainsLayerResolutionChange) | bit(TransactionFlag::Exclusive);
        return fromBits((m_bits & other.m_bits) | ((m_bits | other.m_bits) & sticky));
    }

private:
    static constexpr uint64_t bit(TransactionFlag flag) { return uint64_t{1} << static_cast<int>(flag); }
    static constexpr TransactionFlags fromBits(uint64_t bits) {
        TransactionFlags flags;
        flags.m_bits = bits;
        return flags;
    }

    uint64_t m_bits = 0;
};

constexpr TransactionFlags operator|(TransactionFlag a, TransactionFlag b) {
    return TransactionFlags(a) | b;
}

} // namespace morvane
