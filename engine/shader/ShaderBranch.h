#pragma once

#include <concepts>
#include <cstdint>
#include <string_view>

namespace morvane {

/// The optional features that a technique may declare. A value is the branch's bit in a `BranchMask`, so a mask means
/// the same in every technique.
enum class ShaderBranch {
    Alpha,
    Depth,
    Metal,
    LightMap,
    NormalMap,
    Debug,
    NoDepth,
    SolidColor,
    Overlay,
    Emissive,
    AvatarPBS,
    Wireframe,
    AvatarPBSV2,
    AlphaMask,
    PortalContent,
    Overdraw,
    Soft,
    Lit_Dynamic,
    INVALID = 63
};

using BranchMask = std::uint64_t;

constexpr BranchMask branchMask(std::same_as<ShaderBranch> auto... branches) {
    return (BranchMask{0} | ... | (BranchMask{1} << static_cast<int>(branches)));
}

/// `ShaderBranch::INVALID` for a name that is none of the above. Case counts.
ShaderBranch shaderBranchFromName(std::string_view name);

} // namespace morvane
