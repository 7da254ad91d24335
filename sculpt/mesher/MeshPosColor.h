#pragma once

#include <vector>

#include "sculpt/kernels/Kernels.h"

namespace morvane {

/// A plain triangle mesh. Triangles run counter-clockwise when seen from outside.
struct MeshPosColor {
    std::vector<ColoredVertex> vertices;
    std::vector<uint32_t> indices;

    size_t triangleCount() const { return indices.size() / 3; }

    /// The colour of the point of triangle (i0, i1, i2) whose corners have the weights given: the blend of their
    /// colours, opaque.
    uint32_t interpolateColor(uint32_t i0, uint32_t i1, uint32_t i2, const Vec3& weights) const {
        const uint32_t corners[3] = {i0, i1, i2};
        uint32_t color = 0xff000000;
        for (int shift = 0; shift < 24; shift += 8) {
            float sum = 0;
            for (int corner = 0; corner < 3; ++corner)
                sum += float(vertices[corners[corner]].color >> shift & 0xff) / 255 * weights[corner];
            color |= (uint32_t(sum * 255 + 0.5f) & 0xff) << shift;
        }
        return color;
    }
};

} // namespace morvane
