/*
 * Packs flags into one integer of the enumeration's underlying type, so that sets are combined,
 * compared and tested by plain bit operations, also in constant expressions.
 */
#pragma once

#include <type_traits>

namespace veltrix {

/// A set of flags of one scoped enumeration whose members are single bits.
template <typename Enum>
class BitField {
public:
    using Underlying = std::underlying_type_t<Enum>;

    constexpr BitField() = default;
    // The implicit conversion allows `set | flag`. Two bare flags do not find the operators below,
    // since neither operand is a `BitField`.
    constexpr BitField(Enum flag) : m_bits(static_cast<Underlying>(flag)) {} // NOLINT: a flag is a one-flag set
    static constexpr BitField from_bits(Underlying bits) {
        BitField field;
        field.m_bits = bits;
        return field;
    }

    constexpr bool test(Enum flag) const { return (m_bits & static_cast<Underlying>(flag)) != 0; }
    constexpr bool test_any(BitField other) const { return (m_bits & other.m_bits) != 0; }
    constexpr void set(Enum flag) { m_bits |= static_cast<Underlying>(flag); }
    // For a narrow underlying type `~` yields an `int`, so the outer cast brings the mask back to
    // the flags' width.
    constexpr void clear(Enum flag) { m_bits &= static_cast<Underlying>(~static_cast<Underlying>(flag)); }
    constexpr bool none() const { return m_bits == 0; }
    constexpr Underlying get_value() const { return m_bits; }

    friend constexpr BitField operator|(BitField a, BitField b) { return from_bits(a.m_bits | b.m_bits); }
    friend constexpr BitField operator&(BitField a, BitField b) { return from_bits(a.m_bits & b.m_bits); }
    friend constexpr bool operator==(BitField a, BitField b) = default;

private:
    Underlying m_bits = 0;
};

} // namespace veltrix
