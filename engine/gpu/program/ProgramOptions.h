#pragma once

#include "engine/shader/RenderStates.h"

#include <map>
#include <string>

namespace morvane {

/// What a request changes in a technique without compiling anything.
struct ProgramOverrides {
    std::map<std::int32_t, SamplerState> samplers; ///< By texture slot.
    bool disableCulling = false;

    bool empty() const { return samplers.empty() && !disableCulling; }
    auto operator<=>(const ProgramOverrides&) const = default;
};

/// Names and values that select a cache entry of a technique; they never reach the GLSL.
using ProgramDefines = std::map<std::string, std::string>;

/// Tells apart the requests for one graphics technique.
struct ProgramOptions {
    ProgramDefines defines;
    ProgramOverrides overrides;

    auto operator<=>(const ProgramOptions&) const = default;
};

} // namespace morvane
