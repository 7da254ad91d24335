#include "engine/xr/XrInputType.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

namespace morvane {

std::string formatXrInputType(XrInputType type) {
    constexpr std::array<std::string_view, 10> kNames{"Simple",   "Wand",  "Neo3",   "Neo4",    "Touch",
                                                      "QuestPro", "Index", "Focus3", "LogiPen", "QuestPlus"};
    const auto index = static_cast<size_t>(type);
    if (index < kNames.size()) return std::string(kNames[index]);
    return fmt::format("{}({})", "INVALID", static_cast<int32_t>(type));
}

} // namespace morvane
