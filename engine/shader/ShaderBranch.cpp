/*
 * Looks a branch name up in a table whose positions are the enum's values.
 */
#include "engine/shader/ShaderBranch.h"

#include <algorithm>

namespace morvane {

ShaderBranch shaderBranchFromName(std::string_view name) {
    // Must list the names in the order of ShaderBranch. The assertion below catches a wrong count,
    // not a wrong order.
    static constexpr std::string_view kNames[] = {"Alpha",     "Depth",     "Metal",       "LightMap",  "NormalMap",
                                                  "Debug",     "NoDepth",   "SolidColor",  "Overlay",   "Emissive",
                                                  "AvatarPBS", "Wireframe", "AvatarPBSV2", "AlphaMask", "PortalContent",
                                                  "Overdraw",  "Soft",      "Lit_Dynamic"};
    static_assert(std::size(kNames) == static_cast<std::size_t>(ShaderBranch::Lit_Dynamic) + 1);

    const auto found = std::ranges::find(kNames, name);
    // "Metal" is found at index 2, which is ShaderBranch::Metal and bit 0x4 of a BranchMask.
    return found == std::end(kNames) ? ShaderBranch::INVALID : static_cast<ShaderBranch>(found - kNames);
}

} // namespace morvane
