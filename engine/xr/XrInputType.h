#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/EnumTable.h"

namespace morvane {

/// The kind of controller in a hand.
enum class XrInputType : int32_t { Simple, Wand, Neo3, Neo4, Touch, QuestPro, Index, Focus3, LogiPen, QuestPlus };
MORVANE_ENUM_NAMES(XrInputType, "Simple", "Wand", "Neo3", "Neo4", "Touch", "QuestPro", "Index", "Focus3", "LogiPen",
                   "QuestPlus");

inline constexpr size_t kXrInputTypeCount = 10;

/// The enumerant's name, or "INVALID(n)" for a value outside the enumeration.
std::string formatXrInputType(XrInputType type);

} // namespace morvane
