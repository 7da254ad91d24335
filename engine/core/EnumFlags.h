#pragma once

#include <type_traits>

/// Lets the enumerators of a scoped enumeration be combined with `|` and tested with `hasAny`. It stands beside the
/// enumeration, at namespace scope.
#define MORVANE_ENUM_FLAGS(Enum)                                                        \
    [[maybe_unused]] constexpr Enum operator|(Enum a, Enum b) {                         \
        return Enum(std::underlying_type_t<Enum>(a) | std::underlying_type_t<Enum>(b)); \
    }                                                                                   \
    [[maybe_unused]] constexpr Enum operator&(Enum a, Enum b) {                         \
        return Enum(std::underlying_type_t<Enum>(a) & std::underlying_type_t<Enum>(b)); \
    }                                                                                   \
    [[maybe_unused]] constexpr Enum operator~(Enum a) {                                 \
        return Enum(~std::underlying_type_t<Enum>(a));                                  \
    }                                                                                   \
    [[maybe_unused]] constexpr Enum& operator|=(Enum& a, Enum b) {                      \
        return a = a | b;                                                               \
    }                                                                                   \
    [[maybe_unused]] constexpr Enum& operator&=(Enum& a, Enum b) {                      \
        return a = a & b;                                                               \
    }                                                                                   \
    [[maybe_unused]] constexpr bool hasAny(Enum value, Enum flags) {                    \
        return (value & flags) != Enum{};                                               \
    }                                                                                   \
    static_assert(std::is_enum_v<Enum>)
