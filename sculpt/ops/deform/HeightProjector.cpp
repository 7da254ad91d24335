#include "sculpt/ops/deform/HeightProjector.h"

namespace morvane::SurfaceDeformation {

HeightProjection HeightProjection::of(const HeightTexture& texture, const Pose& brush, size_t vertexCount) {
    // The larger side of the middle value maps to ±1.
    const float range = texture.midValue >= 0.5f ? texture.midValue : 1 - texture.midValue;
    return {.vertexCount = uint32_t(vertexCount),
            .tiling = texture.tiling,
            .scale = 1 / range,
            .bias = -texture.midValue / range,
            .projectionFlag = texture.projectionFlag ? 1u : 0u,
            .brushFromVoxel = brush.inverse().toMatrix()};
}

} // namespace morvane::SurfaceDeformation
