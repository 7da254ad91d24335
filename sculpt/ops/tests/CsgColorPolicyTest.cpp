/*
 * Checks how applyCsgTree colours the blocks it writes under each colour policy, and how
 * CsgUpdateHistory sums up the figures of such updates. The colour tests build trees of separate
 * or overlapping spheres, apply them to a level set, and reduce the stored blocks to one colour
 * each, so that whole sets of colours can be compared. A level set and its CsgTreeDiff stay
 * together through successive applications, since the later ones are judged by what they changed
 * after the earlier ones. The history is filled past its capacity with figures whose averages can
 * be worked out by hand, then cleared.
 */
#include <cmath>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "engine/core/async/ProcessExecutors.h"
#include "engine/math/TurboColormap.h"
#include "sculpt/kernels/VoxelColor.h"
#include "sculpt/ops/csg/CsgTreeDiff.h"
#include "sculpt/ops/csg/CsgUpdateHistory.h"
#include "sculpt/volume/SculptLevelSet.h"

namespace morvane::test {
namespace {

constexpr uint32_t kSphereColor = 0xff3366cc;

CsgTree sphereAt(Vec3 centre, float radius) {
    // The pose leads from the layer's space into the sphere's own, hence the minus sign: for a
    // centre at x 60 it carries the point at x 60 to the origin, where the sphere stands.
    return CsgTree::ofPrimitive({SdFunction::makeSphere(radius), kSphereColor, Pose::fromPosition(-centre)});
}

CsgTree unionOf(std::initializer_list<Vec3> centres, float radius) {
    CsgTree tree;
    for (const Vec3& centre : centres) {
        // The first sphere becomes the tree itself and only the later ones are combined with it.
        // An empty list returns an empty tree.
        if (tree.empty())
            tree = sphereAt(centre, radius);
        else
            EXPECT_TRUE(tree.combine(sphereAt(centre, radius), CsgBinaryOp::SmoothUnion, 0, false));
    }
    return tree;
}

cow<SculptState> emptyState() {
    // Every call makes an allocator of its own, so two level sets made this way do not share one.
    return cow<SculptState>::make(std::make_shared<SculptAllocator>(), 1.0f);
}

uint32_t turboVoxelColor(float t) {
    const auto [red, green, blue] = turboColor(t);
    return packVoxelColor({red, green, blue});
}

/// The one colour of each stored block that has colours of its own; a block of several colours fails the test.
std::map<BlockKey, uint32_t> blockColors(const SculptLevelSet& levelSet) {
    std::map<BlockKey, uint32_t> colors;
    levelSet.blocks().forEachBlock([&](BlockKey key, const SDFBlockReadPtr& block) {
        // Blocks without colour data are left out, so a caller that finds no colours learns that
        // no block stored any.
        if (!block.colorData()) return;
        const ColorBlock& voxels = *block.colorData();
        EXPECT_TRUE(std::ranges::all_of(voxels, [&](uint32_t color) { return color == voxels[0]; }));
        colors[key] = voxels[0];
    });
    return colors;
}

uint32_t alphaOf(uint32_t color) {
    return color >> 24;
}

// A size of 1 means that all coloured blocks agree. It also rules out that there were none, which
// the tests need before they dereference begin().
std::set<uint32_t> distinct(const std::map<BlockKey, uint32_t>& colors) {
    std::set<uint32_t> found;
    for (const auto& [key, color] : colors)
        found.insert(color);
    return found;
}

TEST(CsgColorPolicy, PruneRateShowsTheShareOfPrimitivesThatEachBlockKeepsAndAChangedPolicyRecolours) {
    // The pool has to outlive the applications below, so it is declared first and lasts until the
    // test ends.
    const RealtimePoolScope workers(3);
    // Two spheres overlap on the left; a third stands alone on the right.
    const CsgTree tree = unionOf({{-60, 0, 0}, {-52, 0, 0}, {60, 0, 0}}, 10);
    SculptLevelSet levelSet(emptyState());
    CsgTreeDiff diff;
    ASSERT_TRUE(applyCsgTree(levelSet, diff, tree));
    const std::set<uint32_t> uniform = distinct(blockColors(levelSet));
    ASSERT_EQ(uniform.size(), 1u);
    // The tree's own colours are stored as the kernel gives them; the policies' colours are opaque.
    EXPECT_EQ(alphaOf(*uniform.begin()), 0u);

    ApplyCsgDebugData debug;
    // Neither the tree nor the level set has changed since the last call; only the policy has, and
    // that alone must bring about new colours.
    ASSERT_TRUE(applyCsgTree(levelSet, diff, tree, nullptr, CsgColorPolicy::PruneRate, &debug));
    // A block that keeps one primitive of three gets the start of the colour map, and one that
    // keeps two gets its middle, which fits (kept - 1) / (3 - 1): 0 / 2 and 1 / 2.
    const uint32_t alone = turboVoxelColor(0), both = turboVoxelColor(0.5f);
    const std::map<BlockKey, uint32_t> colors = blockColors(levelSet);
    ASSERT_FALSE(colors.empty());
    bool sawBoth = false;
    for (const auto& [key, color] : colors) {
        if (blockOrigin(key).x > 0) EXPECT_EQ(color, alone);
        EXPECT_TRUE(color == alone || color == both) << std::hex << color;
        sawBoth |= color == both;
    }
    // Without this the loop would also pass if every block had been coloured as keeping a single
    // sphere.
    EXPECT_TRUE(sawBoth);
    // The rate is the share dropped, not the share kept: a block that keeps two of three drops
    // 1/3, and one that keeps a single sphere drops 2/3. Both kinds occur, so the average lies
    // strictly between.
    EXPECT_DOUBLE_EQ(debug.minPruneRate, 1.0 / 3);
    EXPECT_DOUBLE_EQ(debug.maxPruneRate, 2.0 / 3);
    EXPECT_GT(debug.avgPruneRate, 1.0 / 3);
    EXPECT_LT(debug.avgPruneRate, 2.0 / 3);
    // Not an equality, because a computed block need not end up storing colours.
    EXPECT_GE(debug.compute.size(), colors.size());
    EXPECT_GT(debug.totalTicks, 0);
    EXPECT_LE(debug.pruneTicks, debug.totalTicks);

    // Back to the default policy, which has to restore the very colours of the first application.
    ASSERT_TRUE(applyCsgTree(levelSet, diff, tree));
    EXPECT_EQ(distinct(blockColors(levelSet)), uniform);
}

TEST(CsgColorPolicy, MaskMapGivesTheBlocksThatEachApplicationWroteAColourOfTheirOwn) {
    const RealtimePoolScope workers(3);
    SculptLevelSet levelSet(emptyState());
    CsgTreeDiff diff;
    ASSERT_TRUE(applyCsgTree(levelSet, diff, unionOf({{-60, 0, 0}, {60, 0, 0}}, 10), nullptr, CsgColorPolicy::MaskMap));
    const std::set<uint32_t> first = distinct(blockColors(levelSet));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(alphaOf(*first.begin()), 0xFFu);

    ApplyCsgDebugData debug;
    ASSERT_TRUE(
        applyCsgTree(levelSet, diff, unionOf({{-60, 0, 0}, {64, 0, 0}}, 10), nullptr, CsgColorPolicy::MaskMap, &debug));
    // The spheres reach from x -70 to -50 and from 54 to 74, so the sign of a block's origin tells
    // which sphere it belongs to.
    std::set<uint32_t> left, right;
    for (const auto& [key, color] : blockColors(levelSet))
        (blockOrigin(key).x < 0 ? left : right).insert(color);
    // The left sphere is the same in both trees, so its blocks are not written again and keep the
    // first application's colour. The right one moved by 4, and all its blocks must carry the new
    // colour with none of the old left over.
    EXPECT_EQ(left, first);
    ASSERT_EQ(right.size(), 1u);
    EXPECT_NE(*right.begin(), *first.begin());
    // Only the moved sphere's surroundings were written, and it left blocks behind.
    EXPECT_FALSE(debug.compute.empty());
    EXPECT_FALSE(debug.erase.empty());
    for (const BlockKey key : debug.compute)
        EXPECT_GT(blockOrigin(key).x, 0);
}

TEST(CsgColorPolicy, MinTreeHashColoursBlocksAlikeExactlyWhereTheyKeepTheSameShapes) {
    const RealtimePoolScope workers(3);
    SculptLevelSet levelSet(emptyState());
    CsgTreeDiff diff;
    ASSERT_TRUE(
        applyCsgTree(levelSet, diff, unionOf({{-60, 0, 0}, {60, 0, 0}}, 10), nullptr, CsgColorPolicy::MinTreeHash));
    std::set<uint32_t> left, right;
    for (const auto& [key, color] : blockColors(levelSet))
        (blockOrigin(key).x < 0 ? left : right).insert(color);
    // Every block around one sphere keeps just that sphere, so each side comes down to a single
    // colour.
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(alphaOf(*left.begin()), 0xFFu);
    EXPECT_EQ(alphaOf(*right.begin()), 0xFFu);
    // A second level set with its own diff takes the same tree under the default policy, to show
    // that the policy's colour is not simply the tree's own.
    SculptLevelSet uniform(emptyState());
    CsgTreeDiff uniformDiff;
    ASSERT_TRUE(applyCsgTree(uniform, uniformDiff, unionOf({{-60, 0, 0}, {60, 0, 0}}, 10)));
    EXPECT_NE(distinct(blockColors(uniform)), left);
}

TEST(CsgUpdateHistory, KeepsTheLastUpdatesNewestFirstAndAveragesNothingOfAnEmptyOne) {
    CsgUpdateHistory history;
    // Captures the history by reference, so the same checks serve again after clear() below.
    const auto expectNoAverages = [&] {
        const CsgUpdateHistory::Summary none = history.summary();
        EXPECT_TRUE(std::isnan(none.averageMs) && std::isnan(none.averagePruneMs) && std::isnan(none.averagePruneRate));
        EXPECT_EQ(none.maxMs, 0);
    };
    expectNoAverages();
    const CsgUpdateHistory::Plots empty = history.plots();
    EXPECT_TRUE(std::ranges::all_of(empty.pruneRates, [](float v) { return v == 0; }));
    // The plotted durations are fractions of the longest one. An empty history has no longest, so
    // they come out as not finite, whereas the prune rates are plotted as they are and read 0.
    const auto noValue = [](float v) { return !std::isfinite(v); };
    EXPECT_TRUE(std::ranges::all_of(empty.durations, noValue));
    EXPECT_TRUE(std::ranges::all_of(empty.pruneDurations, noValue));

    constexpr int kUpdates = 40;
    constexpr int64_t kNanosecondsPerMillisecond = 1'000'000;
    for (int update = 1; update <= kUpdates; ++update)
        history.append({.avgPruneRate = update / 100.0,
                        .totalTicks = update * kNanosecondsPerMillisecond,
                        .pruneTicks = update * kNanosecondsPerMillisecond / 2,
                        .compute = {BlockKey(update)}});
    EXPECT_EQ(history.count(), CsgUpdateHistory::kCapacity);
    const CsgUpdateHistory::Plots plots = history.plots();
    // Index 0 is the newest update, number 40, and index 31 the oldest one kept, number 9.
    // Durations are divided by the longest, 40 ms: 40 / 40, 20 / 40 for the pruning, and 9 / 40 at
    // the far end.
    EXPECT_FLOAT_EQ(plots.pruneRates[0], 0.40f);
    EXPECT_FLOAT_EQ(plots.durations[0], 1);
    EXPECT_FLOAT_EQ(plots.pruneDurations[0], 0.5f);
    EXPECT_FLOAT_EQ(plots.durations[31], 9.f / 40);
    const CsgUpdateHistory::Summary summary = history.summary();
    // Updates 9 to 40 are kept.
    EXPECT_DOUBLE_EQ(summary.averageMs, 24.5);
    EXPECT_DOUBLE_EQ(summary.maxMs, 40);
    EXPECT_DOUBLE_EQ(summary.averagePruneMs, 12.25);
    EXPECT_NEAR(summary.averagePruneRate, 0.245, 1e-12);
    history.readNewest([](const CsgUpdateStats& newest) { EXPECT_EQ(newest.computed, std::vector{BlockKey(40)}); });

    history.clear();
    EXPECT_EQ(history.count(), 0u);
    expectNoAverages();
    EXPECT_TRUE(std::ranges::all_of(history.plots().durations, noValue));
}

} // namespace
} // namespace morvane::test
