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

/// Tells apart the requests for one graphics technique.
struct ProgramOptions {
    std::map<std::string, std::string> defines; ///< They select a cache entry and never reach the GLSL.
    ProgramOverrides overrides;

    auto operator<=>(const ProgramOptions&) const = default;
};

} // namespace morvane
