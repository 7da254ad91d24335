#pragma once

#include <memory>
#include <optional>

#include "engine/math/OrientedBox3.h"
#include "sculpt/kernels/SdFunction.h"
#include "sculpt/kernels/VoxelBlock.h"

namespace morvane {

class SculptLevelSet;

/// A brush's shape at one place in a layer's voxel space.
struct BrushCopy {
    Pose shapeFromVoxel;
    Mat4 shapeFromVoxelMatrix;
    /// Encloses the shape.
    OrientedBox3 box;
    /// The voxels of the blocks that its band can reach; the maximum is inclusive.
    Aabb3i voxels;
    /// False for the copies that symmetry adds.
    bool isOriginal = true;

    /// None for a bound or a pose that gives the shape no place: empty, of zero scale or not finite.
    static std::optional<BrushCopy> place(const Pose& voxelFromShape, const Aabb3f& bound);

    /// Whether the box comes within the band of the block.
    bool touchesBlock(const Vec3i& origin) const;
    /// Whether the box is known to lie clear of all material. The bounds tell that only while no block is dirty.
    bool misses(const SculptLevelSet& levelSet) const;
};

/// Samples one kind of shape, in voxel units, on any number of threads. It borrows what it was made from.
class BrushEvaluator {
public:
    virtual ~BrushEvaluator() = default;

    virtual float distanceAt(const BrushCopy& copy, const Vec3& point) const = 0;
    /// True when the shape has colours of its own and wrote them.
    virtual bool sampleBlock(const BrushCopy& copy, const Vec3i& origin, IsoBlock& distances,
                             ColorBlock& colors) const = 0;
};

/// For a primitive or a formula. A formula's colours are used only with `wantsColors`, and only for the original copy.
std::unique_ptr<BrushEvaluator> makeAnalyticEvaluator(const SdFunction& shape, bool wantsColors = false);

/// The shape's frame is that of the grid's cells. With a `tint`, in linear light, the stamp's own colours are used.
std::unique_ptr<BrushEvaluator> makeGridEvaluator(const StampDenseGrid& stamp, std::optional<color3> tint);

} // namespace morvane
