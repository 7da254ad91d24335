// The installed resampling networks against interpolation, on solids that they were not trained on: each solid is
// evaluated by the layers' CSG at one resolution, resampled, and compared with the same solid evaluated at the higher
// resolution.

#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "engine/core/async/ProcessExecutors.h"
#include "sculpt/ops/csg/CsgTree.h"
#include "sculpt/ops/csg/CsgTreeDiff.h"
#include "sculpt/ops/resolution/ResolutionChange.h"
#include "sculpt/ops/resolution/UpresNetwork.h"
#include "sculpt/volume/testing/AnalyticLayers.h"

namespace morvane::test {
namespace {

// These methods run at a factor of 2. Their position here is also their index in the `doubled`
// errors further down, whose size follows from the array, so a new entry is measured without other
// changes.
constexpr UpresMethod kDoublingMethods[] = {UpresMethod::TinyMLP, UpresMethod::BetterMLP, UpresMethod::BiggerBetterMLP,
                                            UpresMethod::BiggerBetterBlendMLP};
// These run at a factor of 1.5 and are judged against `oneAndAHalfTrilinearError`, since their
// voxels do not line up with those of a doubled solid.
constexpr UpresMethod kOneAndAHalfMethods[] = {UpresMethod::HalfTinyMLP, UpresMethod::HalfBetterMLP};

// Four independent normal draws have no preferred direction in four dimensions, so scaling them to
// length 1 gives turns spread evenly over the rotations. Uniform draws would favour the corners of
// their cube.
Quat randomRotation(std::mt19937& random) {
    std::normal_distribution<float> normal;
    Quat q(normal(random), normal(random), normal(random), normal(random));
    const float norm = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    return Quat(q.w / norm, q.x / norm, q.y / norm, q.z / norm);
}

// The shape is built around its own origin, so the offset of up to `reach` voxels along each axis
// is where its centre lands. The primitive takes the inverse pose, the one that brings a point of
// the solid back into the shape's own frame.
CsgTree placed(const SdFunction& shape, std::mt19937& random, float reach) {
    std::uniform_real_distribution<float> offset(-reach, reach);
    const Pose pose{randomRotation(random), Vec3(offset(random), offset(random), offset(random)), 1};
    return CsgTree::ofPrimitive({shape, 0xff808080, pose.inverse()});
}

/// A box with edges of 6 to 30 voxels, turned at random.
CsgTree rotatedBox(uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> half(3, 15);
    // Half a voxel of reach is enough to vary how the box lies on the lattice while it stays near
    // the origin.
    return placed(SdFunction::makeCuboid(Vec3(half(random), half(random), half(random))), random, 0.5f);
}

/// Two or three shapes of other proportions than the training solids, joined by unions, differences and smooth
/// unions.
CsgTree randomSolid(uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> size(4, 12);
    // Each call draws from the generator shared with `placed`, so the solid depends on the whole
    // sequence of calls and an added draw changes what a seed stands for. The torus gets 8 to 16
    // for its first size and 1.3 to 4 for its second, which is thus at most half the first.
    const auto shape = [&] {
        switch (random() % 4) {
            case 0: return SdFunction::makeSphere(size(random));
            case 1: return SdFunction::makeCuboid(Vec3(size(random), size(random), size(random)), {.fillet = 0.2f});
            case 2: return SdFunction::makeCylinder(Vec3(size(random), size(random), size(random)));
            default: return SdFunction::makeTorus(Vec2(size(random) + 4), size(random) / 3);
        }
    };
    CsgTree tree = placed(shape(), random, 4);
    const CsgBinaryOp ops[] = {CsgBinaryOp::SmoothUnion, CsgBinaryOp::SmoothSubtract, CsgBinaryOp::SmoothUnion};
    // The first shape is already in the tree, so a count of 2 or 3 gives one or two joins.
    for (int i = 0, count = 2 + int(random() % 2); i < count - 1; ++i) {
        const int op = int(random() % 3);
        // Smooth union stands in `ops` twice: index 0 runs it with a width of 0, the plain union,
        // and index 2 with 2.5. Index 1 subtracts, also with a width of 0.
        EXPECT_TRUE(tree.combine(placed(shape(), random, 8), ops[op], op == 2 ? 2.5f : 0.0f, false));
    }
    return tree;
}

// The tree is applied to a fresh, empty level set. At resolution 2 the same solid spans twice as
// many voxels and its distances are counted in those smaller voxels, so a level set resampled from
// 1 to 2 can be compared with it voxel by voxel.
std::unique_ptr<SculptLevelSet> evaluated(const CsgTree& tree, float resolution) {
    auto levelSet =
        std::make_unique<SculptLevelSet>(cow<SculptState>::make(std::make_shared<SculptAllocator>(), resolution));
    CsgTreeDiff diff;
    EXPECT_TRUE(applyCsgTree(*levelSet, diff, tree));
    return levelSet;
}

/// Sums of absolute errors over the new voxels within a voxel of the surface.
struct Error {
    // Sum and count are kept apart so that several solids can be pooled before dividing. A solid
    // with a larger surface then weighs more than a small one.
    double sum = 0;
    size_t count = 0;

    double mean() const { return count ? sum / double(count) : 0; }
};

/// Over the voxels of the reference with |d| < 1, whatever `value` gives there.
void addErrors(Error& error, const SculptLevelSet& reference, const std::function<float(const Vec3i&)>& value) {
    // The reference decides which voxels count. Blocks that exist in the resampled level set alone
    // are not visited, and a wrong value at a visited voxel counts in full: 0.9 where 0.4 is
    // expected adds 0.5.
    reference.blocks().forEachBlock([&](BlockKey key, const SDFBlockReadPtr&) {
        for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
            const Vec3i at = blockOrigin(key) + voxelOffset(voxel);
            const float expected = reference.getDistance(at);
            if (std::abs(expected) < 1) {
                error.sum += std::abs(value(at) - expected);
                ++error.count;
            }
        }
    });
}

Error resampledError(const CsgTree& solid, UpresMethod method, float factor) {
    const auto coarse = evaluated(solid, 1), fine = evaluated(solid, factor);
    // The level set is handed its own state as the source, so after this call `coarse` holds the
    // resampled solid. The growth comes from the method, not from the function's name: 1.5 for the
    // two in `kOneAndAHalfMethods`.
    EXPECT_TRUE(upscale2x(*coarse, coarse->state(), method)) << int(method);
    // The errors compare equal voxel coordinates, which mean the same place only if both level
    // sets have the same resolution.
    EXPECT_EQ(coarse->resolution(), factor);
    Error error;
    addErrors(error, *fine, [&](const Vec3i& at) { return coarse->getDistance(at); });
    return error;
}

/// One and a half times the trilinear distance at two thirds of each new voxel's coordinates, which is what the
/// one-and-a-half methods write where their network does not run.
Error oneAndAHalfTrilinearError(const CsgTree& solid) {
    const auto coarse = evaluated(solid, 1), fine = evaluated(solid, 1.5f);
    Error error;
    addErrors(error, *fine, [&](const Vec3i& at) {
        const Vec3 source = Vec3(at) * (2.0f / 3);
        // Flooring matters for negative coordinates. New voxel -1 lies at -0.667, which floors to
        // -1 with a fraction of 0.333; a plain cast would give 0 and a negative weight.
        const Vec3i first(int(std::floor(source.x)), int(std::floor(source.y)), int(std::floor(source.z)));
        const Vec3 t = source - Vec3(first);
        float sum = 0;
        for (int c = 0; c < 8; ++c) {
            // The bits of `c` pick the corner, x from the highest: 5 is binary 101 and gives (1,
            // 0, 1). The eight weights add up to 1.
            const Vec3i corner(c >> 2, c >> 1 & 1, c & 1);
            const float weight = (corner.x ? t.x : 1 - t.x) * (corner.y ? t.y : 1 - t.y) * (corner.z ? t.z : 1 - t.z);
            sum += weight * coarse->getDistance(first + corner);
        }
        // The factor turns coarse voxels into new ones and can carry a distance near the end of
        // the band past it, so the result is clamped as stored distances are.
        return std::clamp(1.5f * sum, kInsideDistance, kOutsideDistance);
    });
    return error;
}

class InstalledNetworks : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in `SetUp` keeps the test body from running, so a missing model is
        // reported as such and not as a poor error.
        for (int model = 0; model < 6; ++model)
            ASSERT_TRUE(installedUpresNetwork(model)) << "model " << model << " is not installed";
    }

    // As a member it spans `SetUp` and the body of each test.
    const RealtimePoolScope workers{4};
};

TEST_F(InstalledNetworks, SmartKeepsTheEdgesOfTurnedBoxesSharperThanInterpolation) {
    // Seeds far from those of the training solids, and boxes, which those are only in part.
    Error smart, cubic, linear;
    for (uint32_t seed = 700; seed < 720; ++seed) {
        const CsgTree box = rotatedBox(seed);
        const auto add = [](Error& total, const Error& one) {
            total.sum += one.sum;
            total.count += one.count;
        };
        // The three methods are measured on the same boxes over the same reference voxels, so
        // their counts agree and the means differ by the sums alone.
        add(smart, resampledError(box, UpresMethod::BiggerBetterMLP, 2));
        add(cubic, resampledError(box, UpresMethod::Cubic, 2));
        add(linear, resampledError(box, UpresMethod::Linear, 2));
    }
    // Both bounds have to hold. With a cubic mean of 0.10 and a linear one of 0.06, say, the first
    // allows 0.05 and the second 0.051.
    EXPECT_LE(smart.mean(), 0.5 * cubic.mean()) << smart.mean() << " against cubic " << cubic.mean();
    EXPECT_LE(smart.mean(), 0.85 * linear.mean()) << smart.mean() << " against linear " << linear.mean();
}

TEST_F(InstalledNetworks, EveryLearnedMethodDoesAtLeastAsWellAsInterpolationOnSolidsItHasNotSeen) {
    const uint32_t seeds[] = {31, 32, 33, 34, 35, 36};
    Error linear, cubic, oneAndAHalf;
    std::vector<Error> doubled(std::size(kDoublingMethods)), grown(std::size(kOneAndAHalfMethods));
    for (const uint32_t seed : seeds) {
        const CsgTree solid = randomSolid(seed);
        const auto add = [](Error& total, const Error& one) {
            total.sum += one.sum;
            total.count += one.count;
        };
        add(linear, resampledError(solid, UpresMethod::Linear, 2));
        add(cubic, resampledError(solid, UpresMethod::Cubic, 2));
        for (size_t m = 0; m < doubled.size(); ++m)
            add(doubled[m], resampledError(solid, kDoublingMethods[m], 2));
        // Growth by one and a half needs a baseline at that size; the linear and cubic errors
        // above come from doubled solids.
        add(oneAndAHalf, oneAndAHalfTrilinearError(solid));
        for (size_t m = 0; m < grown.size(); ++m)
            add(grown[m], resampledError(solid, kOneAndAHalfMethods[m], 1.5f));
    }
    for (size_t m = 0; m < doubled.size(); ++m) {
        // The blend resamples smooth stretches of the surface by cubic B-splines, which round them, so it is held
        // to cubic resampling rather than to trilinear.
        const bool blends = kDoublingMethods[m] == UpresMethod::BiggerBetterBlendMLP;
        const double bar = blends ? 0.85 * cubic.mean() : linear.mean();
        EXPECT_LE(doubled[m].mean(), bar)
            << "method " << int(kDoublingMethods[m]) << ": " << doubled[m].mean() << " against " << bar << " (linear "
            << linear.mean() << ", cubic " << cubic.mean() << ")";
    }
    for (size_t m = 0; m < grown.size(); ++m)
        EXPECT_LE(grown[m].mean(), 0.9 * oneAndAHalf.mean())
            << "method " << int(kOneAndAHalfMethods[m]) << ": " << grown[m].mean() << " against " << oneAndAHalf.mean();
}

TEST_F(InstalledNetworks, EveryLearnedMethodGrowsASphereToItsNewRadiusWithDistancesInTheBand) {
    for (const UpresMethod method :
         {UpresMethod::TinyMLP, UpresMethod::BetterMLP, UpresMethod::BiggerBetterMLP, UpresMethod::BiggerBetterBlendMLP,
          UpresMethod::HalfTinyMLP, UpresMethod::HalfBetterMLP}) {
        SculptLevelSet levelSet(cow<SculptState>::make(std::make_shared<SculptAllocator>(), 1.0f));
        addShape(levelSet, analyticSphere(40));
        ASSERT_TRUE(upscale2x(levelSet, levelSet.state(), method));
        // This relies on the order of the enumerators: of the methods listed here, those from
        // `HalfTinyMLP` on grow by one and a half. The sphere of 40 becomes one of 60 or 80.
        const float factor = method >= UpresMethod::HalfTinyMLP ? 1.5f : 2.0f;
        EXPECT_EQ(levelSet.resolution(), factor);
        EXPECT_LT(largestDistanceError(levelSet.blocks(), analyticSphere(40 * factor)), 0.15f) << int(method);
        // One flag gathers the voxels, so a method that leaves the band fails once and not once
        // for each voxel.
        bool inBand = true;
        levelSet.blocks().forEachBlock([&](BlockKey key, const SDFBlockReadPtr&) {
            for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
                const float d = levelSet.getDistance(blockOrigin(key) + voxelOffset(voxel));
                inBand = inBand && std::isfinite(d) && d >= kInsideDistance && d <= kOutsideDistance;
            }
        });
        EXPECT_TRUE(inBand) << int(method);
    }
}

} // namespace
} // namespace morvane::test
