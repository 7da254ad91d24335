/*
 * Prepares the sampling of a brush alpha: `of` derives the map from voxels to brush space and from
 * heights to signed values, and `levelOfDetail` reads the texel density off that same map.
 */
#include "sculpt/ops/deform/HeightProjector.h"

#include <cmath>

namespace morvane::SurfaceDeformation {

HeightProjection HeightProjection::of(const HeightTexture& texture, const Pose& brush, size_t vertexCount) {
    // The larger side of the middle value maps to ±1.
    const float range = texture.midValue >= 0.5f ? texture.midValue : 1 - texture.midValue;
    // A middle value of 0.25 has range 0.75, so height 1 maps to 1 and height 0 to -1/3.
    return {.vertexCount = uint32_t(vertexCount),
            .tiling = texture.tiling,
            .scale = 1 / range,
            .bias = -texture.midValue / range,
            .projectionFlag = texture.projectionFlag ? 1u : 0u,
            .brushFromVoxel = brush.inverse().toMatrix()};
}

float HeightProjection::levelOfDetail(float width) const {
    // At 1024 texels, tiling 1 and 1/64 of a brush unit per voxel, this is 8, hence level 3.
    const float texelsPerVoxel = width * (tiling / 2) * length(brushFromVoxel[0].xyz());
    return texelsPerVoxel > 1 ? std::log2(texelsPerVoxel) : 0;
}

} // namespace morvane::SurfaceDeformation
