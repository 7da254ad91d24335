#pragma once

#include <memory>
#include <span>
#include <vector>

#include "engine/math/Pose.h"
#include "sculpt/kernels/Kernels.h"

namespace morvane::SurfaceDeformation {

class HeightProjector;

/// A brush alpha, which scales a dab's displacement and tint at each vertex.
struct HeightTexture {
    /// How many times the image repeats across the brush.
    float tiling = 1;
    /// The height that means no displacement.
    float midValue = 0;
    float intensity = 1;
    /// Project along the normal of the average plane instead of the brush's z axis.
    bool alignToPlane = false;
    /// Passed on to the projector.
    bool projectionFlag = false;
    /// Stands for the image. Without one the dab has no alpha.
    std::shared_ptr<HeightProjector> projector;
};

/// How one copy of the brush projects its alpha. It heads the buffer `b_srcSurfaceTextureProjection`, where a position
/// and a normal for each vertex follow.
struct HeightProjection {
    uint32_t vertexCount = 0;
    float tiling = 1;
    /// A vertex's value is height × scale + bias: 0 at the middle value, and ±1 at the end further from it.
    float scale = 1;
    float bias = 0;
    uint32_t projectionFlag = 0;
    /// The brush covers -1 to 1 in x and y of its own space.
    Mat4 brushFromVoxel;

    static HeightProjection of(const HeightTexture& texture, const Pose& brush, size_t vertexCount);

    /// Where a point samples the image, which repeats. One tile is centred on the brush.
    Vec2 uv(Vec3 position) const { return transformPoint(brushFromVoxel, position).xy() * (tiling / 2) + Vec2(0.5f); }
    /// The level of an image `width` texels wide whose texels lie a voxel apart on the surface, at least 0: the mesh's
    /// vertices are about that far apart, and a finer level would alias into spikes and folds.
    float levelOfDetail(float width) const;
};
static_assert(sizeof(HeightProjection) == 84);

/// Samples one image at the vertices of a mesh. The renderer implements it.
class HeightProjector {
public:
    virtual ~HeightProjector() = default;

    /// One value for each projection and vertex. It must depend only on the vertex's position and normal, or seams
    /// open. Called on the sculpt thread, with at least one vertex, and may block.
    virtual std::vector<std::vector<float>> project(std::span<const HeightProjection> projections,
                                                    std::span<const ColoredVertex> vertices,
                                                    std::span<const Vec3> normals) = 0;
};

} // namespace morvane::SurfaceDeformation
