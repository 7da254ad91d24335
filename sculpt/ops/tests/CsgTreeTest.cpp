#include <random>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/core/async/ProcessExecutors.h"
#include "sculpt/ops/csg/CsgBounds.h"
#include "sculpt/ops/csg/CsgOutline.h"
#include "sculpt/ops/csg/CsgTree.h"
#include "sculpt/ops/csg/CsgTreeDiff.h"
#include "sculpt/ops/csg/CsgTreeJson.h"
#include "sculpt/volume/SculptLevelSet.h"
#include "sculpt/volume/testing/AnalyticLayers.h"

namespace morvane::test {
namespace {

using Type = CsgElementType;

CsgPrimitive sphereAt(Vec3 centre, float radius, uint32_t color = 0xff3366cc) {
    return {SdFunction::makeSphere(radius), color, Pose::fromPosition(-centre)};
}

cow<SculptState> emptyState() {
    return cow<SculptState>::make(std::make_shared<SculptAllocator>(), 1.0f);
}

CsgTree sphereTree(Vec3 centre, float radius) {
    return CsgTree::ofPrimitive(sphereAt(centre, radius));
}

std::vector<Type> types(const CsgTree& tree) {
    std::vector<Type> found;
    for (const CsgElement& element : tree.elements)
        found.push_back(element.type);
    return found;
}

TEST(CsgTree, BuildersAppendTheirElementsInOrderAndKeepIndicesRight) {
    CsgTree tree = sphereTree({}, 4);
    const CsgTree before = tree;
    EXPECT_TRUE(tree.combineDepthLimited(sphereTree({3, 0, 0}, 2), 0, 1, 1, false));
    EXPECT_EQ(tree, before);
    EXPECT_TRUE(tree.combineDepthLimited(sphereTree({3, 0, 0}, 2), 0.5f, 1, 1, true));
    EXPECT_EQ(types(tree), (std::vector{Type::Primitive, Type::Store, Type::Load, Type::UnaryOp, Type::Load,
                                        Type::Primitive, Type::BinaryOp, Type::BinaryOp}));
    EXPECT_EQ(tree.elements[6].binaryOp(), CsgBinaryOp::ChamferUnion);
    EXPECT_EQ(tree.elements[7].binaryOp(), CsgBinaryOp::ChamferIntersect);
    EXPECT_EQ(tree.elements[5].primIndex(), 1);
    EXPECT_TRUE(tree.validate());

    // Loads of an appended tree follow its elements; primitives follow its primitives.
    CsgTree host = sphereTree({}, 1);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(host.combine(sphereTree({float(i), 0, 0}, 1), CsgBinaryOp::SmoothUnion, 0, false));
    const size_t elements = host.elements.size(), primitives = host.primitives.size();
    ASSERT_TRUE(host.append(tree));
    EXPECT_EQ(host.elements[elements + 2].storeIndex(), tree.elements[2].storeIndex() + elements);
    EXPECT_EQ(host.elements[elements + 5].primIndex(), 1 + primitives);

    // A groove of one primitive by a union of two reaches a depth of four.
    CsgTree groove = sphereTree({}, 4);
    CsgTree tool = sphereTree({4, 0, 0}, 1);
    ASSERT_TRUE(tool.combine(sphereTree({4, 1, 0}, 1), CsgBinaryOp::SmoothUnion, 0, false));
    ASSERT_TRUE(groove.combineSurfaceBand(tool, 0.5f, 0.3f, 0.1f, 0.1f, false));
    EXPECT_EQ(types(groove),
              (std::vector{Type::Primitive, Type::Store, Type::Load, Type::Load, Type::UnaryOp, Type::Primitive,
                           Type::Primitive, Type::BinaryOp, Type::UnaryOp, Type::BinaryOp, Type::BinaryOp}));
    EXPECT_EQ(groove.maxStackDepth(), 4);
    EXPECT_EQ(sphereTree({}, 1).maxStackDepth(), 1);
}

TEST(CsgTree, RefusesMorePrimitivesThanAnElementCanName) {
    CsgTree big;
    big.primitives.assign(CsgTree::kMaxPrimitives, sphereAt({}, 1));
    big.elements.push_back(CsgElement::primitive(0));
    CsgTree tree = sphereTree({}, 1);
    const CsgTree before = tree;
    EXPECT_FALSE(tree.append(big));
    EXPECT_FALSE(tree.combine(big, CsgBinaryOp::SmoothUnion, 0, false));
    EXPECT_EQ(tree, before);
}

TEST(CsgTree, MalformedTreesAreRefusedBeforeAnyKernelSeesThem) {
    const auto with = [](std::vector<CsgElement> elements) {
        CsgTree tree = sphereTree({}, 1);
        tree.elements = std::move(elements);
        return tree;
    };
    const CsgElement sphere = CsgElement::primitive(0);
    const CsgTree malformed[] = {
        with({CsgElement::primitive(3)}),
        with({sphere, sphere}),
        with({sphere, CsgElement::binary(CsgBinaryOp::SmoothUnion, 0)}),
        with({CsgElement::load(0), sphere, CsgElement::binary(CsgBinaryOp::SmoothUnion, 0)}),
        with({sphere, CsgElement::binary(CsgBinaryOp(9), 0), sphere}),
        with({sphere, CsgElement::unary(CsgUnaryOp::Offset, std::numeric_limits<float>::quiet_NaN())}),
    };
    for (const CsgTree& tree : malformed) {
        EXPECT_FALSE(tree.validate()) << nlohmann::json(tree).dump();
        const nlohmann::json json = tree;
        CsgTree read = sphereTree({5, 5, 5}, 2);
        const CsgTree kept = read;
        EXPECT_ANY_THROW(json.get_to(read));
        EXPECT_EQ(read, kept);
    }
}

TEST(CsgTree, JsonKeepsEveryFieldAndFillsWhatIsLeftOut) {
    CsgTree tree = sphereTree({1, 2, 3}, 4);
    ASSERT_TRUE(tree.combineAvoiding(sphereTree({4, 0, 0}, 2), 0.5f, false));
    tree.elements[0].sign = 1;
    const nlohmann::json json = tree;
    EXPECT_EQ(json["elements"][0]["opRadius"], 0.0);
    EXPECT_EQ(json["elements"][0]["primIndex"], 0);
    EXPECT_EQ(json.get<CsgTree>(), tree);

    nlohmann::json sparse = json;
    for (nlohmann::json& element : sparse["elements"])
        if (element["type"] == int(Type::BinaryOp)) element.erase("opRadius");
    sparse["primitives"][1].erase("color");
    const CsgTree read = sparse.get<CsgTree>();
    EXPECT_EQ(read.primitives[1].color, 0u);
    for (const CsgElement& element : read.elements)
        if (element.type == Type::BinaryOp) EXPECT_EQ(element.opRadius(), 0);
}

TEST(CsgTree, BoundsHoldTheSolidAndTheOutlineLiesOnItsSurface) {
    const Vec3 centre(1, 2, 3);
    CsgTree tree = sphereTree(centre, 5);
    ASSERT_TRUE(tree.combine(sphereTree(centre + Vec3(4, 0, 0), 3), CsgBinaryOp::SmoothSubtract, 0, false));
    const Aabb3f bounds = csgTreeBounds(tree).box.bounds();
    EXPECT_TRUE(bounds.contains(centre + Vec3(-4.9f, 0, 0)));
    EXPECT_TRUE(bounds.contains(centre + Vec3(0, 4.9f, 4.9f) * 0.7f));

    const std::vector<CsgOutlineVertex> outline = csgTreeOutline(sphereTree(centre, 5));
    ASSERT_FALSE(outline.empty());
    EXPECT_EQ(outline.size() % 2, 0u);
    for (const CsgOutlineVertex& vertex : outline) {
        EXPECT_NEAR(length(vertex.position - centre), 5, 0.1f);
        const Vec3 offset = abs(vertex.position - centre);
        EXPECT_LT(minComponent(offset), 1e-4f);
    }

    // Nested the other way round, a tree grows as deep as it is long: the outline still evaluates it.
    CsgTree deep = sphereTree({}, 2);
    for (int i = 1; i <= 40; ++i) {
        CsgTree outer = sphereTree({float(i), 0, 0}, 2);
        ASSERT_TRUE(outer.combine(deep, CsgBinaryOp::SmoothUnion, 0, false));
        deep = std::move(outer);
    }
    EXPECT_GT(deep.maxStackDepth(), 32);
    const std::vector<CsgOutlineVertex> chain = csgTreeOutline(deep);
    ASSERT_FALSE(chain.empty());
    for (const CsgOutlineVertex& vertex : chain)
        EXPECT_GT(vertex.position.x, -2.1f);
}

/// Spheres and boxes scattered through a cube, united, with a few cut away.
CsgTree scattered(std::span<const Vec3> centres) {
    CsgTree tree;
    for (size_t i = 0; i < centres.size(); ++i) {
        const CsgTree shape =
            i % 3 == 2
                ? CsgTree::ofPrimitive({SdFunction::makeCuboid(Vec3(3)), 0xff20a040, Pose::fromPosition(-centres[i])})
                : sphereTree(centres[i], 4);
        if (tree.empty())
            tree = shape;
        else
            EXPECT_TRUE(tree.combine(shape, i % 7 == 6 ? CsgBinaryOp::SmoothSubtract : CsgBinaryOp::SmoothUnion,
                                     i % 2 ? 1.0f : 0.0f, false));
    }
    return tree;
}

TEST(CsgTreeDiff, IncrementalUpdatesMatchAFreshEvaluationAfterRandomMoves) {
    const RealtimePoolScope workers(3);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(-40, 40);
    std::vector<Vec3> centres(24);
    for (Vec3& centre : centres)
        centre = {place(random), place(random), place(random)};

    SculptLevelSet incremental(emptyState());
    CsgTreeDiff diff;
    ASSERT_TRUE(applyCsgTree(incremental, diff, scattered(centres)));
    for (int edit = 0; edit < 12; ++edit) {
        centres[random() % centres.size()] = {place(random), place(random), place(random)};
        const CsgTree tree = scattered(centres);
        ASSERT_TRUE(applyCsgTree(incremental, diff, tree));
        SculptLevelSet fresh(emptyState());
        CsgTreeDiff freshDiff;
        ASSERT_TRUE(applyCsgTree(fresh, freshDiff, tree));
        ASSERT_TRUE(sameDistances(incremental.blocks(), fresh.blocks())) << edit;
    }

    // Applying the same tree again computes nothing.
    CsgTreeDiff again = diff;
    const ResultOf<CsgTreeDiff::UpdateCmd> update = again.apply(scattered(centres));
    ASSERT_TRUE(update.ok());
    EXPECT_TRUE(update.value().compute.empty());
    EXPECT_TRUE(update.value().erase.empty());
}

TEST(CsgTreeDiff, AUnionOfSpheresMatchesTheirDistancesAndAMoveRecomputesOnlyItsSurroundings) {
    const RealtimePoolScope workers(3);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> place(-400, 400);
    std::vector<Vec3> centres(200);
    for (Vec3& centre : centres)
        centre = {place(random), place(random), place(random)};
    CsgTree tree;
    for (const Vec3& centre : centres) {
        if (tree.empty())
            tree = sphereTree(centre, 6);
        else
            ASSERT_TRUE(tree.combine(sphereTree(centre, 6), CsgBinaryOp::SmoothUnion, 0, false));
    }
    SculptLevelSet levelSet(emptyState());
    CsgTreeDiff diff;
    ASSERT_TRUE(applyCsgTree(levelSet, diff, tree));
    for (int probe = 0; probe < 5; ++probe) {
        const Vec3i voxel =
            Vec3i(int(centres[size_t(probe)].x), int(centres[size_t(probe)].y), int(centres[size_t(probe)].z)) +
            Vec3i(probe + 3, 0, 0);
        float nearest = kInfinity;
        for (const Vec3& centre : centres)
            nearest = std::min(nearest, length(Vec3(voxel) - centre) - 6);
        EXPECT_NEAR(levelSet.getDistance(voxel), std::clamp(nearest, -2.0f, 2.0f), 1e-3f);
    }

    const Vec3 from = centres[17], to = from + Vec3(5, 0, 0);
    tree.primitives[17].originFromSpace = Pose::fromPosition(-to);
    const ResultOf<CsgTreeDiff::UpdateCmd> update = diff.apply(tree);
    ASSERT_TRUE(update.ok());
    EXPECT_FALSE(update.value().compute.empty());
    for (const BlockKey key : update.value().compute) {
        const Vec3 middle = Vec3(blockOrigin(key) + Vec3i(kBlockSize / 2));
        EXPECT_LT(std::min(length(middle - from), length(middle - to)), 6 + 2 * kBlockSize);
    }
}

} // namespace
} // namespace morvane::test
