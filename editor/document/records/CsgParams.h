#pragma once

#include "engine/core/NamedEnum.h"

namespace zq {

// A `Mixed` group has no operation of its own: each of its children applies its own to the group's parent.
MORVANE_NAMED_ENUM(CsgOperation, uint8_t, Invalid, Union, Subtract, Intersect, Mixed, InsetCut, Extrusion, Groove,
                   Tongue, Repel, Avoid);
MORVANE_NAMED_ENUM(CsgBlendType, int32_t, Smooth, Chamfer);

/// How a node enters its CSG tree.
struct CsgParams {
    static constexpr float kDefaultCutSize = 0.0125f;

    /// `Invalid` for a node outside any CSG tree.
    CsgOperation op = CsgOperation::Invalid;
    CsgBlendType blendType = CsgBlendType::Smooth;
    float blendingRadius = 0;
    float innerBlendingRadius = 0;
    float outerBlendingRadius = 0;
    float depth = kDefaultCutSize;
    float width = kDefaultCutSize;
    float shellThickness = 0;

    bool isInCsg() const { return op != CsgOperation::Invalid; }
    bool operator==(const CsgParams&) const = default;
};

} // namespace zq
