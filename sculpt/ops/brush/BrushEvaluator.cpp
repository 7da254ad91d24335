/*
 * Measures a brush shape, placed in a layer's voxel space, as signed distances in voxels, with
 * colours where the shape brings its own. `BrushCopy::place` comes first: it inverts the pose, so
 * that the evaluators can carry voxel positions into the shape's frame and divide the result by
 * the inverse's scale. The copy's box then lets callers drop blocks or whole level sets before
 * `sampleBlock` runs. The evaluators hold references to the shape or grid, which must outlive
 * them.
 */
#include "sculpt/ops/brush/BrushEvaluator.h"

#include "sculpt/kernels/Kernels.h"
#include "sculpt/kernels/StampGrid.h"
#include "sculpt/kernels/VoxelColor.h"
#include "sculpt/volume/BlockRegion.h"
#include "sculpt/volume/SculptLevelSet.h"

namespace morvane {
namespace {

class PrimitiveEvaluator final : public BrushEvaluator {
public:
    explicit PrimitiveEvaluator(const SdShape& shape) : m_shape(shape) {}

    float distanceAt(const BrushCopy& copy, const Vec3& point) const override {
        return m_shape.signedDistanceAt(copy.shapeFromVoxel, point);
    }

    bool sampleBlock(const BrushCopy& copy, const Vec3i& origin, IsoBlock& distances, ColorBlock&) const override {
        simdStampPrimitiveBlock(distances, origin, m_shape, copy.shapeFromVoxelMatrix, absScale(copy.shapeFromVoxel));
        return false;
    }

private:
    const SdShape& m_shape;
};

class FormulaEvaluator final : public BrushEvaluator {
public:
    // A formula scale of zero turns colours off, because `coloredDistanceAt` divides by it.
    FormulaEvaluator(const SdFunction& shape, bool wantsColors)
        : m_shape(shape),
          m_hasColors(wantsColors && shape.formula && shape.formula->hasColors() && formulaScale() != 0) {}

    float distanceAt(const BrushCopy& copy, const Vec3& point) const override {
        return m_shape.signedDistanceAt(copy.shapeFromVoxel, point);
    }

    bool sampleBlock(const BrushCopy& copy, const Vec3i& origin, IsoBlock& distances,
                     ColorBlock& colors) const override {
        const bool colored = m_hasColors && copy.isOriginal;
        for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
            const Vec3 point(origin + voxelOffset(voxel));
            distances[voxel] = colored ? coloredDistanceAt(copy, point, colors[voxel]) : distanceAt(copy, point);
        }
        return colored;
    }

private:
    float formulaScale() const { return m_shape.params[0]; }

    // The position is divided by the formula's scale and the distance multiplied back by it. With
    // a formula scale of 2 and a brush enlarged four times (inverse scale 0.25), a result of 0.5
    // becomes 0.5 * 2 / 0.25 = 4 voxels.
    float coloredDistanceAt(const BrushCopy& copy, const Vec3& point, uint32_t& packedColor) const {
        color3 srgb;
        const float distance = m_shape.formula->coloredSignedDistance(
            copy.shapeFromVoxel.transformPoint(point) / formulaScale(), m_shape.formulaParameters(), srgb);
        packedColor = packVoxelColor(srgbToLinear(srgb));
        return distance * formulaScale() / absScale(copy.shapeFromVoxel);
    }

    // Must stay declared ahead of `m_hasColors`, whose initialiser reads the formula scale through
    // it.
    const SdFunction& m_shape;
    bool m_hasColors;
};

class GridEvaluator final : public BrushEvaluator {
public:
    GridEvaluator(const StampDenseGrid& stamp, std::optional<color3> tint) : m_stamp(stamp), m_tint(tint) {}

    float distanceAt(const BrushCopy& copy, const Vec3& point) const override {
        return m_stamp.grid.sampleTrilinear(copy.shapeFromVoxel.transformPoint(point)) / absScale(copy.shapeFromVoxel);
    }

    bool sampleBlock(const BrushCopy& copy, const Vec3i& origin, IsoBlock& distances,
                     ColorBlock& colors) const override {
        const Mat4& gridFromVoxel = copy.shapeFromVoxelMatrix;
        simdSampleStampDistanceBlock(distances, origin, m_stamp.grid, gridFromVoxel, absScale(copy.shapeFromVoxel));
        // Without a tint or stored colours the colour block is left unwritten, and false says so.
        const bool colored = m_tint && !m_stamp.colors.empty();
        if (colored) simdSampleStampColorBlock(colors, origin, m_stamp, gridFromVoxel, *m_tint);
        return colored;
    }

private:
    const StampDenseGrid& m_stamp;
    std::optional<color3> m_tint;
};

} // namespace

std::optional<BrushCopy> BrushCopy::place(const Pose& voxelFromShape, const Aabb3f& bound) {
    if (bound.isEmpty()) return std::nullopt;
    const Pose inverse = voxelFromShape.inverse();
    const OrientedBox3 box = OrientedBox3::fit(voxelFromShape, bound);
    // A zero scale leaves the box finite and shows up as an inverse scale that is not.
    if (!isFinite(box.center) || !isFinite(box.halfExtents) || !std::isfinite(inverse.scale)) return std::nullopt;

    const Aabb3i region = blockAlignedVoxelBox(box.bounds(), kNarrowBand);
    if (region.isEmpty()) return std::nullopt;
    // The region's maximum is exclusive: 0 to 16 becomes voxels 0 to 15. `isOriginal` keeps its
    // default of true, so code that places symmetric copies has to clear it.
    return BrushCopy{inverse, inverse.toMatrix(), box, {region.min, region.max - Vec3i(1)}};
}

// Tests the box and not the shape, so a block can pass that the shape itself does not reach.
bool BrushCopy::touchesBlock(const Vec3i& origin) const {
    const Aabb3f block{Vec3(origin), Vec3(origin + Vec3i(kBlockSize))};
    return box.intersectsAabb(block.expanded(kNarrowBand)) != Containment::Outside;
}

// False can also mean that nothing is known, in which case the blocks still have to be examined.
bool BrushCopy::misses(const SculptLevelSet& levelSet) const {
    // A level set without an updater never has bounds.
    if (!levelSet.isClean() || !levelSet.surfaceUpdater()) return false;
    const Aabb3f& bounds = levelSet.state()->bounds;
    return bounds.isEmpty() || box.intersectsAabb(bounds) == Containment::Outside;
}

std::unique_ptr<BrushEvaluator> makeAnalyticEvaluator(const SdFunction& shape, bool wantsColors) {
    if (shape.func == SdFuncType::ParametricStamp) return std::make_unique<FormulaEvaluator>(shape, wantsColors);
    return std::make_unique<PrimitiveEvaluator>(shape);
}

std::unique_ptr<BrushEvaluator> makeGridEvaluator(const StampDenseGrid& stamp, std::optional<color3> tint) {
    return std::make_unique<GridEvaluator>(stamp, tint);
}

} // namespace morvane
