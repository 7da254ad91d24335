#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace morvane {

/// A row of the name table of a bit-flag type. It may stand for several bits.
struct FlagName {
    std::string_view name;
    uint64_t bits = 0;
};

inline constexpr uint64_t kInvalidFlags = ~uint64_t{0};

/// The bits of names joined by "|"; 0 for the empty text, and `kInvalidFlags` when any piece is not in the table.
uint64_t flagsFromString(std::span<const FlagName> table, std::string_view text);

} // namespace morvane
