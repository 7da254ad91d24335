#pragma once

#include <vector>

#include "engine/gpu/Texture.h"
#include "engine/math/Mat.h"

namespace morvane {

/// One eye's depth at every scale, for occlusion culling. The view owns it and the sculpt renderer fills it. A new one
/// holds zeros, which under reversed depth hide nothing.
struct DepthPyramid {
    DepthPyramid(RenderDevice& device, uint32_t width, uint32_t height, const Mat4& viewProjection);

    /// R32F, with a full mip chain.
    Texture texture;
    /// Of the camera whose depth it holds.
    Mat4 viewProjection;
    /// A view of each level.
    std::vector<Texture> levels;
};

} // namespace morvane
