#include "engine/core/FlagNames.h"

#include <algorithm>

#include "engine/core/Text.h"

namespace morvane {

uint64_t flagsFromString(std::span<const FlagName> table, std::string_view text) {
    constexpr char kSeparator = '|';
    if (text.ends_with(kSeparator)) return kInvalidFlags;
    uint64_t bits = 0;
    for (const std::string& piece : splitString(text, kSeparator)) {
        const auto row = std::ranges::find(table, piece, &FlagName::name);
        if (row == table.end()) return kInvalidFlags;
        bits |= row->bits;
    }
    return bits;
}

} // namespace morvane
