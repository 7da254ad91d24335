/*
 * Checks the steps by which a brush edits part of a layer: select the blocks whose surface a shape
 * touches, gather their meshes into one, convert that mesh back to distances in a box, and write
 * back what lies within the brush. One test runs the whole cycle fifty times and compares
 * everything beyond the brush with a copy taken beforehand. Selections are held against a plain
 * test of each block, and their key order matters because it fixes the order of the gathered
 * vertices. Erasing takes block keys too but carves shapes directly, so it is checked against
 * distances worked out by hand.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "sculpt/convert/ApplyCompactLevelSet.h"
#include "sculpt/mesher/SurfaceMap.h"
#include "sculpt/mesher/testing/MeshedLayers.h"
#include "sculpt/ops/deform/SurfaceRegion.h"
#include "sculpt/volume/BlockRegion.h"
#include "sculpt/volume/LevelSetDiagnostics.h"

namespace morvane::test {
namespace {

using namespace SurfaceDeformation;

/// The distances of every block that no sphere reaches, bit for bit, with their keys.
std::vector<std::pair<BlockKey, IsoBlock>> blocksBeyond(const SculptLevelSet& levelSet, const Sphere& sphere) {
    std::vector<std::pair<BlockKey, IsoBlock>> found;
    levelSet.blocks().forEachBlock([&](BlockKey key, const SDFBlockReadPtr& block) {
        const Aabb3f box(Vec3(blockOrigin(key)), Vec3(blockOrigin(key) + Vec3i(kBlockSize)));
        // A block that the sphere so much as touches is left out, since a voxel in it may change.
        // What remains must not change at all.
        if (sphere.classifyBox(box) != Containment::Outside) return;
        IsoBlock distances;
        // Copied out, so the record does not depend on the level set, which is about to be edited.
        block.copyDistancesTo(distances);
        found.emplace_back(key, distances);
    });
    // Two records are compared entry by entry, so both are put in key order and do not depend on
    // the order of the walk.
    std::ranges::sort(found, {}, &std::pair<BlockKey, IsoBlock>::first);
    return found;
}

/// Meshes the surface within the sphere's blocks, converts it with the layer's signs around the box and writes it
/// back within the sphere.
bool reconvertRegion(SculptLevelSet& levelSet, const Sphere& sphere) {
    // The sphere's bounds, widened by the narrow band and grown to whole blocks. Voxels near the
    // sphere's rim then still find the triangles just beyond it.
    const Aabb3i region = blockAlignedVoxelBox(sphere.bounds(), kNarrowBand);
    const VoxelBox box{region.min, region.max};
    MeshPosColor mesh;
    appendMeshForBlocks(mesh, *levelSet.state(),
                        blocksInBoxExcept(*levelSet.state(), Aabb3f(Vec3(box.min), Vec3(box.max)), {}));
    const std::unique_ptr<CompactLevelSet> compact = meshToCompactLevelSet(mesh, box, levelSet);
    // A null result is a refusal, and nothing has been written to the layer at this point.
    if (!compact) return false;
    // The converted box counts its voxels from its own corner, so box.min says where it belongs in
    // the layer. The box is larger than the sphere, but only what lies within the sphere is
    // replaced.
    applyWithinSpheres(levelSet, *compact, box.min, ApplyMode::Replace, {sphere});
    // The next cycle reads the mesh again, so it has to follow the new distances.
    levelSet.updateSurface();
    return true;
}

TEST(SurfaceRegion, ReconvertingARegionFiftyTimesKeepsTheLayerWholeAndTheRestUntouched) {
    const RealtimePoolScope workers(3);
    const auto levelSet = makeMeshedLevelSet(analyticSphere(30));
    levelSet->updateSurface();
    const double volume = meshVolume(*levelSet->state());
    // On top, where rays along x pass through the region without meeting the surface.
    const Sphere brush{{2, -3, 28}, 9};
    // Taken once, before the first cycle, so that even a tiny change which grows from cycle to
    // cycle shows up at the end.
    const auto beyond = blocksBeyond(*levelSet, brush);

    for (int cycle = 0; cycle < 50; ++cycle)
        ASSERT_TRUE(reconvertRegion(*levelSet, brush)) << cycle;

    EXPECT_TRUE(levelSet->checkConsistency());
    EXPECT_TRUE(meshTopology(*levelSet->state()).isClosed());
    // The sphere holds about 113,100 cubic voxels, so 0.2% is 226, or fewer than 5 for each of the
    // 50 cycles if the error kept to one side.
    EXPECT_NEAR(meshVolume(*levelSet->state()), volume, 0.002 * volume);
    EXPECT_LT(largestDistanceError(levelSet->blocks(), analyticSphere(30)), 0.15f);
    EXPECT_EQ(blocksBeyond(*levelSet, brush), beyond);
}

/// The blocks' finest meshes one after another, each as the surface holds it.
MeshPosColor blockAfterBlock(const SculptState& state, std::span<const BlockKey> keys) {
    MeshPosColor mesh;
    for (const BlockKey key : keys) {
        // Level 0 is the finest. Each key has to name a block that the surface holds there,
        // because the result is dereferenced directly.
        const MeshBlock& block = *state.surface->findBlock(0, key);
        // A block's indices are 16 bits wide and count from its own first vertex, so they are
        // shifted by the number of vertices already gathered.
        const uint32_t base = uint32_t(mesh.vertices.size());
        // Positions are stored in the block's own units and turned into voxels here, and the
        // colours are made opaque.
        for (const MeshVertex& vertex : block.subMeshVertices(kRegularSubMesh))
            mesh.vertices.push_back({block.toVoxels(vertex.position), vertex.color | kOpaqueBlack});
        for (const uint16_t index : block.subMeshIndices(kRegularSubMesh))
            mesh.indices.push_back(base + index);
    }
    return mesh;
}

// Exact and in order, without a tolerance: the same blocks gathered in another order count as a
// different mesh.
bool meshesAreEqual(const MeshPosColor& a, const MeshPosColor& b) {
    const auto sameVertex = [](const ColoredVertex& p, const ColoredVertex& q) {
        return p.position == q.position && p.color == q.color;
    };
    return a.indices == b.indices && std::ranges::equal(a.vertices, b.vertices, sameVertex);
}

TEST(SurfaceRegion, SelectsTheBlocksWhoseSurfaceTheShapesTouch) {
    const RealtimePoolScope workers(3);
    const auto levelSet = makeMeshedLevelSet(analyticSphere(30));
    levelSet->updateSurface();
    const SculptState& state = *levelSet->state();

    const Sphere brush{{30, 0, 0}, 6};
    const BlocksAndMeshMetaData spheres = blocksTouchingSpheres(state, std::span(&brush, 1));
    // Without a block, the checks on vertices below would pass without testing anything.
    ASSERT_FALSE(spheres.blockKeys.empty());
    MeshPosColor mesh;
    appendMeshForBlocks(mesh, state, spheres);
    // The counts were made during selection, before any mesh was gathered, and must agree with
    // what the append really adds.
    EXPECT_EQ(mesh.vertices.size(), spheres.vertexCount);
    EXPECT_EQ(mesh.indices.size(), spheres.indexCount);
    for (const ColoredVertex& vertex : mesh.vertices)
        EXPECT_NEAR(length(vertex.position), 30, 0.3f);

    // Block after block, in the order of the keys, whatever order the workers took them in: the same dab on the same
    // surface must meet the same mesh.
    const Sphere wide{{30, 0, 0}, 14};
    BlocksAndMeshMetaData many = blocksTouchingSpheres(state, std::span(&wide, 1));
    ASSERT_GT(many.blockKeys.size(), 16u);
    EXPECT_TRUE(std::ranges::is_sorted(many.blockKeys));
    // Reversed keys must give a reversed mesh. This shows that the append follows the list it is
    // given and does not sort for itself.
    for (const bool backwards : {false, true}) {
        if (backwards) std::ranges::reverse(many.blockKeys);
        MeshPosColor gathered;
        appendMeshForBlocks(gathered, state, many);
        EXPECT_TRUE(meshesAreEqual(gathered, blockAfterBlock(state, many.blockKeys))) << backwards;
    }

    // A second append keeps the first.
    const MeshPosColor first = mesh;
    appendMeshForBlocks(mesh, state, spheres);
    EXPECT_TRUE(std::equal(first.indices.begin(), first.indices.end(), mesh.indices.begin()));
    EXPECT_EQ(mesh.indices.size(), 2 * first.indices.size());

    // The same centre and size as the brush sphere, so the sphere shape has to find as many blocks
    // as before, and the cube around it cannot find fewer.
    const Pose pose{Quat(), {30, 0, 0}, 6};
    EXPECT_EQ(blocksForShapes(state, Shape::Sphere, std::span(&pose, 1)).blockKeys.size(), spheres.blockKeys.size());
    EXPECT_GE(blocksForShapes(state, Shape::Cube, std::span(&pose, 1)).blockKeys.size(), spheres.blockKeys.size());
    // A capsule selects nothing, so a stroke with that shape leaves the layer as it is.
    EXPECT_TRUE(blocksForShapes(state, Shape::Capsule, std::span(&pose, 1)).blockKeys.empty());

    const std::unordered_set<BlockKey> excluded(spheres.blockKeys.begin(), spheres.blockKeys.end());
    // The box encloses the brush sphere, so the excluded blocks would be found here if the
    // exclusion did nothing.
    const BlocksAndMeshMetaData rest = blocksInBoxExcept(state, Aabb3f(Vec3(24, -6, -6), Vec3(36, 6, 6)), excluded);
    for (const BlockKey key : rest.blockKeys)
        EXPECT_FALSE(excluded.contains(key));
}

/// Every finest block of the surface, with a surface, whose bounds pass the test, in key order.
template <class Touches>
std::vector<BlockKey> everyBlockTouching(const SculptState& state, Touches&& touches) {
    std::vector<BlockKey> keys;
    // Goes through all chunks without narrowing the search, so it shares no shortcut with the
    // selections it is compared with.
    state.surface->forEachChunk([&](const SurfaceChunk& chunk) {
        for (const auto& [key, block] : chunk.levelMaps[0])
            if (!block->empty() && touches(block->bounds)) keys.push_back(key);
    });
    std::ranges::sort(keys);
    return keys;
}

TEST(SurfaceRegion, SelectionsFindTheSameBlocksAsATestOfEveryBlockInTheOrderOfTheirKeys) {
    const RealtimePoolScope workers(3);
    // Large enough to span chunks, which the shapes straddle at 0 and 64.
    const auto levelSet = makeMeshedLevelSet(analyticSphere(100));
    levelSet->updateSurface();
    const SculptState& state = *levelSet->state();
    // The second straddles the chunk border at 64 in x and y; the last just reaches the surface at
    // its northernmost point, (0, 100, 0).
    const Sphere spheres[] = {{{100, 0, 0}, 6}, {{64, 64, 50}, 20}, {{0, 0, -100}, 9}, {{0, 99.5f, 0}, 0.5f}};
    for (const Sphere& sphere : spheres) {
        const auto expected = everyBlockTouching(
            state, [&](const Aabb3f& box) { return sphere.classifyBox(box) != Containment::Outside; });
        // Two empty lists would also be equal, so the shape must touch something first.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(blocksTouchingSpheres(state, std::span(&sphere, 1)).blockKeys, expected) << sphere.radius;
    }
    // No turn, a quarter turn about z, an eighth about a diagonal, and one about an axis that
    // favours no direction.
    const Quat turns[] = {Quat(), quatFromAxisAngle(Vec3::unitZ(), 1.5708f),
                          quatFromAxisAngle(normalize(Vec3(1, 1, 0)), 0.785f),
                          quatFromAxisAngle(normalize(Vec3(1, 2, 3)), 2.1f)};
    for (const Quat& turn : turns) {
        // The half extents differ along each axis, so mixing up two axes would select other
        // blocks. The centre lies about 100.5 from the origin, right at the surface.
        const OrientedBox3 box{
            .axes = Mat3{turn.xAxis(), turn.yAxis(), turn.zAxis()}, .center = {60, 40, 70}, .halfExtents = {30, 4, 12}};
        const auto expected = everyBlockTouching(
            state, [&](const Aabb3f& other) { return box.intersectsAabb(other) != Containment::Outside; });
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(blocksTouchingBoxes(state, std::span(&box, 1)).blockKeys, expected) << turn.w;
    }
    // The box ends at 0 in x and at 64 in z, on chunk borders, so blocks that merely meet a side
    // have to be decided alike by both.
    const Aabb3f box(Vec3(-64, 60, -10), Vec3(0, 128, 64));
    EXPECT_EQ(blocksInBoxExcept(state, box, {}).blockKeys,
              everyBlockTouching(state, [&](const Aabb3f& other) { return box.intersects(other); }));
}

TEST(SurfaceRegion, ErasingTakesTheUnionOfTheSpheresOrTheBoxOutOfTheBand) {
    const RealtimePoolScope workers(3);
    const auto levelSet = makeMeshedLevelSet(analyticBox(Vec3(20)));
    std::vector<BlockKey> keys;
    // The keys of all the blocks are gathered once and used again for the two later layers, which
    // are built from the same box.
    levelSet->blocks().forEachBlock([&](BlockKey key, const SDFBlockReadPtr&) { keys.push_back(key); });

    // The first two overlap: at (20, 0, 0) the second one's surface is nearer, but the voxel lies deep in the first.
    const Sphere spheres[] = {{{20, 0, 0}, 5}, {{26, 0, 0}, 5}, {{20, 12, 0}, 3}};
    eraseBlocks(*levelSet, keys, spheres, {});
    // Inside a sphere the carved distance is its radius less the distance to its centre. The
    // larger of that and the old value stays, within a band of 2. For (16, 0, 0) the first sphere
    // gives 5 - 4 = 1 and the second 5 - 10 = -5, so 1 remains; (20, 10, 0) gets 3 - 2 = 1 from
    // the third.
    const struct {
        Vec3i voxel;
        float distance;
    } carved[] = {{{20, 0, 0}, 2}, {{16, 0, 0}, 1}, {{14, 0, 0}, -1}, {{12, 0, 0}, -2}, {{20, 10, 0}, 1}};
    for (const auto& [voxel, distance] : carved)
        EXPECT_FLOAT_EQ(levelSet->getDistance(voxel), distance) << voxel.x << " " << voxel.y;
    EXPECT_TRUE(levelSet->checkConsistency());

    const auto boxed = makeMeshedLevelSet(analyticBox(Vec3(20)));
    const OrientedBox3 box{Mat3(), {20, 0, 0}, Vec3(4)};
    eraseBlocks(*boxed, keys, {}, std::span(&box, 1));
    // The box spans 16 to 24 in x. Voxel 19 lies 3 deep and is cut at 2, voxel 16 is on the new
    // face, and voxel 15 is one voxel inside what remains.
    EXPECT_FLOAT_EQ(boxed->getDistance({19, 0, 0}), 2);
    EXPECT_FLOAT_EQ(boxed->getDistance({16, 0, 0}), 0);
    EXPECT_FLOAT_EQ(boxed->getDistance({15, 0, 0}), -1);

    // Symmetric copies: every shape carves, whatever its kind and place in the list.
    const auto both = makeMeshedLevelSet(analyticBox(Vec3(20)));
    const OrientedBox3 mirrored{Mat3(), {-20, 0, 0}, Vec3(4)};
    // One sphere and two boxes in a single call. The box at -20 comes last in its list and has no
    // sphere near it, so it would be missed if one kind of shape, or just the first of each, were
    // used.
    eraseBlocks(*both, keys, std::span(spheres, 1), std::array{box, mirrored});
    EXPECT_FLOAT_EQ(both->getDistance({20, 0, 0}), 2);
    EXPECT_FLOAT_EQ(both->getDistance({-19, 0, 0}), 2);
    // The middle is 15 voxels from the nearest carved surface and keeps its full inside distance.
    EXPECT_FLOAT_EQ(both->getDistance({0, 0, 0}), -2);
    EXPECT_TRUE(both->checkConsistency());
}

TEST(SurfaceRegion, AnEmptyBoxGivesAnEmptyLevelSetAndAHugeOneIsRefused) {
    const RealtimePoolScope workers(3);
    const auto levelSet = makeMeshedLevelSet(analyticSphere(10));
    MeshPosColor none;
    const auto empty = meshToCompactLevelSet(none, {}, *levelSet);
    // An empty box is a valid request and gives an object of size zero; null is kept for a
    // refusal.
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), Vec3i(0));

    MeshPosColor mesh = extractSurfaceMesh(*levelSet->state());
    // 16,384 voxels along each side make about 4.4 trillion, so the request has to be turned down
    // before memory is set aside for it.
    EXPECT_FALSE(meshToCompactLevelSet(mesh, {Vec3i(-8192), Vec3i(8192)}, *levelSet));
}

} // namespace
} // namespace morvane::test
