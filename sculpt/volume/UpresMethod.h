#pragma once

#include "engine/core/EnumTable.h"
#include "engine/reflect/Property.h"

namespace morvane {

/// How the resolution of a layer is raised: through a mesh, by interpolation, or by one of the learned models.
enum class UpresMethod : int32_t {
    Legacy,
    Linear,
    Cubic,
    TinyMLP,
    BetterMLP,
    BiggerBetterMLP,
    BiggerBetterBlendMLP,
    HalfTinyMLP,
    HalfBetterMLP,
};
MORVANE_ENUM_NAMES(UpresMethod, "Legacy", "Linear", "Cubic", "TinyMLP", "BetterMLP", "BiggerBetterMLP",
                   "BiggerBetterBlendMLP", "HalfTinyMLP", "HalfBetterMLP");

namespace settings {

extern UserProperty<UpresMethod> upresMethod;

} // namespace settings
} // namespace morvane
