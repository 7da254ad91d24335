/*
 * Tests the conversion of triangle meshes into a compact level set, which holds distances and
 * colours in blocks and the inside as runs of voxels along x, one column per (y, z). Most tests
 * build a small mesh, convert it in a 16-voxel box and compare runs, signs or distances with
 * values worked out by hand or by brute force. Others call the distance stage or the run clipping
 * alone, so that a failure points to one stage. Tests that convert or compute distances first open
 * a worker pool scope and keep it until they end; the clipping test needs none.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <numbers>

#include <gtest/gtest.h>

#include "engine/core/async/ProcessExecutors.h"
#include "engine/core/progress/ProgressTracker.h"
#include "sculpt/convert/ApplyCompactLevelSet.h"
#include "sculpt/convert/MeshToSdf.h"
#include "sculpt/convert/MeshToSdfProfile.h"
#include "sculpt/convert/details/AxisSpans.h"
#include "sculpt/convert/details/TriangleDistances.h"
#include "sculpt/convert/tests/ConversionMeshes.h"
#include "sculpt/volume/LevelSetDiagnostics.h"
#include "sculpt/volume/testing/SculptRuntime.h"
#include "tests/support/LogCapture.h"

namespace morvane::test {
namespace {

using CompactLevelSetDetails::appendClippedSpan;

// The two differ in their low three bytes, so they stay distinguishable after the masks with
// 0x00ffffff further down clear the top byte.
constexpr uint32_t kRed = 0xff0000ff, kBlue = 0xffff0000;

/// A level set of `size` converted from one mesh, or null when the conversion fails.
std::unique_ptr<CompactLevelSet> convert(MeshPosColor mesh, const Vec3i& size, const SignSource* signSource = nullptr) {
    // The mesh comes by value because convertMeshes writes snapped positions back through the
    // pointer it gets. Callers can thus pass a const mesh, or convert the same one twice from
    // equal input.
    auto levelSet = std::make_unique<CompactLevelSet>(size);
    if (!levelSet->convertMeshes({&mesh}, signSource)) return nullptr;
    return levelSet;
}

/// A level set that holds the meshes where they are, converted at their own place.
struct PlacedConversion {
    std::unique_ptr<CompactLevelSet> levelSet;
    VoxelBox box;
};

// Measures the mesh, shifts its copy so that the lower corner of the box becomes the origin, and
// converts it in a level set of exactly that size. The shift must come before the conversion, and
// the box goes back to the caller because its min is needed to put the result in its old place.
PlacedConversion convertInPlace(MeshPosColor mesh) {
    const VoxelBox box = computeMeshVoxelBounds(std::vector<const MeshPosColor*>{&mesh});
    translateMeshes({&mesh}, box.min);
    auto levelSet = std::make_unique<CompactLevelSet>(box.size());
    // EXPECT rather than ASSERT, since ASSERT returns without a value and so compiles only in
    // functions that return void.
    EXPECT_TRUE(levelSet->convertMeshes({&mesh}));
    return {std::move(levelSet), box};
}

// The zero colours are placeholders: sameRuns looks at start and length only.
CompactLevelSet::Span spanOf(int start, int length) {
    return {start, length, 0, 0};
}

// Order counts, colours do not. The size check comes first so that the loop can index both lists.
bool sameRuns(const CompactLevelSet::Column& column, const std::vector<CompactLevelSet::Span>& expected) {
    if (column.size() != expected.size()) return false;
    for (size_t i = 0; i < column.size(); ++i)
        if (column[i].start != expected[i].start || column[i].length != expected[i].length) return false;
    return true;
}

// Both ends are inclusive when a face lies on a voxel centre: 2 to 10 gives 9 voxels. From 2.5 to
// 10.5 the centres 3 to 10 remain, which is 8; between 3.2 and 3.8 there is none, so no run at
// all. From -5 to 2.5 the run is cut at the box and keeps 0, 1 and 2.
TEST(MeshToSdf, BoxesBecomeRunsOfTheVoxelCentresThatTheyEnclose) {
    const RealtimePoolScope workers(3);
    const struct {
        const char* name;
        MeshPosColor mesh;
        std::vector<CompactLevelSet::Span> runs;
    } cases[] = {
        {"on voxel centres", boxMesh(Vec3(2), Vec3(10)), {spanOf(2, 9)}},
        {"between them", boxMesh({2.5f, 2, 2}, {10.5f, 10, 10}), {spanOf(3, 8)}},
        {"thinner than a voxel", boxMesh({3.2f, 2, 2}, {3.8f, 10, 10}), {}},
        {"past the box", boxMesh({-5, 2, 2}, {2.5f, 10, 10}), {spanOf(0, 3)}},
    };
    for (const auto& [name, mesh, runs] : cases) {
        const auto levelSet = convert(mesh, Vec3i(16));
        ASSERT_TRUE(levelSet) << name;
        EXPECT_TRUE(sameRuns(levelSet->column(5, 5), runs)) << name;
        // Columns are addressed by (y, z), so this one has y = 1, just below each box, which
        // starts at y = 2.
        EXPECT_TRUE(levelSet->column(1, 5).empty()) << name;
    }
}

// Surfaces inside another mesh must not switch the ray back to outside. The first pair spans x = 2
// to 10 and 6 to 14, hence one solid from 2 to 14.
TEST(MeshToSdf, OverlappingAndNestedMeshesGiveTheirUnion) {
    const RealtimePoolScope workers(3);
    MeshPosColor overlapping = boxMesh(Vec3(2), Vec3(10));
    appendMesh(overlapping, boxMesh({6, 2, 2}, {14, 10, 10}));
    const auto union_ = convert(overlapping, Vec3i(16));
    ASSERT_TRUE(union_);
    CompactLevelSet::Block cell;
    for (int x = 0; x < 16; ++x) {
        // Clearing the low three bits of x gives the corner of its block of 8, so x = 13 reads the
        // block at 8. In y and z the block at 0 already holds the 5 that is tested.
        union_->extractBlock(cell, {x & ~7, 0, 0});
        // The sign bit is tested instead of a comparison with zero, because the voxels x = 2 and x
        // = 14 lie on a face: their distance is zero, and only a negative zero marks them as
        // inside.
        const bool inside = std::signbit(cell.distance[voxelIndex({x, 5, 5})]);
        EXPECT_EQ(inside, x >= 2 && x <= 14) << x;
    }

    MeshPosColor nested = boxMesh(Vec3(2), Vec3(13));
    appendMesh(nested, boxMesh(Vec3(5), Vec3(9)));
    const auto outer = convert(nested, Vec3i(16));
    ASSERT_TRUE(outer);
    // Runs inside nested shells touch or overlap by the voxel on a crossing.
    ASSERT_FALSE(outer->column(7, 7).empty());
    // The end of the runs seen so far, one past the last voxel. Each run must start no later than
    // this, or there is a gap in the solid. Runs of 2 to 5, 5 to 9 and 9 to 13, for example, move
    // it to 6, 10 and 14. The final 14 is the outer face at 13 plus one.
    int covered = 2;
    for (const CompactLevelSet::Span& span : outer->column(7, 7)) {
        EXPECT_LE(span.start, covered);
        covered = span.start + span.length;
    }
    EXPECT_EQ(outer->column(7, 7).front().start, 2);
    EXPECT_EQ(covered, 14);
}

// Checks the stored distances against the triangles first, then the applied result against the
// ideal sphere. The centre has fractional coordinates, so the surface does not line up with voxel
// centres.
TEST(MeshToSdf, ASphereMeshBecomesTheSphereWithExactDistancesNearItsTriangles) {
    const RealtimePoolScope workers(3);
    constexpr float kRadius = 20;
    const MeshPosColor mesh = sphereMesh(kRadius, {3.3f, -7.1f, 0.4f});
    PlacedConversion converted = convertInPlace(mesh);

    // Band voxels against every triangle, at the snapped positions the conversion used.
    MeshPosColor snapped = mesh;
    // convertInPlace worked on its own copy, so its shift and snapping are repeated here, in the
    // same order. Comparing with the unsnapped mesh would add the snapping error to the measured
    // difference.
    translateMeshes({&snapped}, converted.box.min);
    for (ColoredVertex& vertex : snapped.vertices)
        vertex.position = mapComponents(vertex.position, snapToConversionGrid);
    const CompactLevelSet& levelSet = *converted.levelSet;
    CompactLevelSet::Block cell;
    int checked = 0;
    for (int z = 0; z < levelSet.size().z; z += 8)
        for (int y = 0; y < levelSet.size().y; y += 8)
            for (int x = 0; x < levelSet.size().x; x += 8) {
                const uint32_t block = levelSet.blockIndexOf(levelSet.cellIndexOf({x, y, z}));
                // Regions without a block have no distances to compare. Of the rest only block
                // indices divisible by 29 are taken, as each voxel is measured against the whole
                // mesh.
                if (block == CompactLevelSet::kNoBlock || block % 29 != 0) continue;
                levelSet.extractBlock(cell, {x, y, z});
                for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
                    const float expected = bruteForceDistance(snapped, Vec3(Vec3i(x, y, z) + voxelOffset(voxel)));
                    // The comparison covers the narrow band only; farther out the stored value
                    // need not be the distance to a triangle.
                    if (expected > kNarrowBand) continue;
                    // The brute force distance has no sign, while the stored one carries inside or
                    // outside in its sign.
                    EXPECT_NEAR(std::abs(cell.distance[voxel]), expected, 2e-3);
                    ++checked;
                }
            }
    // Without this count the test would also pass if the sampling had skipped every voxel.
    EXPECT_GT(checked, 500);

    SculptLevelSet layer = makeLevelSet();
    // Applying at box.min undoes the shift of convertInPlace, so the sphere is compared at its
    // original centre.
    ASSERT_TRUE(apply(layer, *converted.levelSet, converted.box.min, ApplyMode::Union));
    const double expected = 4.0 / 3 * std::numbers::pi * kRadius * kRadius * kRadius;
    // The ideal volume is about 33510 voxels, so the result may be off by about 335.
    EXPECT_NEAR(voxelVolume(layer.blocks()), expected, 0.01 * expected);
    // This limit is wider than the 2e-3 above because the reference is now the round sphere, from
    // which the flat triangles themselves deviate.
    EXPECT_LT(largestDistanceError(layer.blocks(), analyticSphere(kRadius, {3.3f, -7.1f, 0.4f})), 0.1f);
    EXPECT_TRUE(layer.checkConsistency());
    EXPECT_TRUE(converted.levelSet->verifyDistanceBounds());
}

TEST(MeshToSdf, RefusesMeshesThatAreNotFiniteOrNameMissingVertices) {
    const RealtimePoolScope workers(3);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Starts from a fresh valid box each time, so each case differs from a convertible mesh in a
    // single respect.
    const auto broken = [](auto change) {
        MeshPosColor mesh = boxMesh(Vec3(2), Vec3(10));
        change(mesh);
        return mesh;
    };
    // The value 1e9 is finite but still refused, so a check for NaN and infinity alone is not
    // enough. Removing one index leaves a count that is not a multiple of three.
    const struct {
        const char* name;
        MeshPosColor mesh;
    } cases[] = {
        {"NaN", broken([&](MeshPosColor& mesh) { mesh.vertices[3].position.y = nan; })},
        {"infinite", broken([](MeshPosColor& mesh) { mesh.vertices[5].position.z = kInfinity; })},
        {"beyond the domain", broken([](MeshPosColor& mesh) { mesh.vertices[0].position.x = 1e9f; })},
        {"missing vertex", broken([](MeshPosColor& mesh) { mesh.indices[7] = 8; })},
        {"part of a triangle", broken([](MeshPosColor& mesh) { mesh.indices.pop_back(); })},
    };
    for (const auto& [name, mesh] : cases) {
        EXPECT_FALSE(convert(mesh, Vec3i(16))) << name;
    }
}

// Covers three ways to have no area: two corners in one place, three distinct points on one line,
// and one vertex used three times. All lie inside the box, where counting them as surface would
// pull nearby distances towards zero.
TEST(MeshToSdf, IgnoresTrianglesWithoutArea) {
    const RealtimePoolScope workers(3);
    MeshPosColor mesh = boxMesh(Vec3(2), Vec3(10));
    // Must be read before the insertion, since the new indices count from the old end of the
    // vertex list.
    const uint32_t base = uint32_t(mesh.vertices.size());
    mesh.vertices.insert(mesh.vertices.end(), {{{5, 5, 5}}, {{5, 5, 5}}, {{7, 7, 7}}, {{9, 9, 9}}});
    mesh.indices.insert(mesh.indices.end(),
                        {base, base + 1, base, base, base + 2, base + 3, base + 1, base + 1, base + 1});
    const auto withSlivers = convert(mesh, Vec3i(16));
    const auto plain = convert(boxMesh(Vec3(2), Vec3(10)), Vec3i(16));
    ASSERT_TRUE(withSlivers && plain);
    // Blocks are compared by their position in the list, so the extra triangles must change
    // neither their number nor their order.
    EXPECT_EQ(withSlivers->blocks().size(), plain->blocks().size());
    for (size_t block = 0; block < plain->blocks().size(); ++block)
        EXPECT_EQ(withSlivers->blocks()[block].distance, plain->blocks()[block].distance);
    for (int z = 0; z < 16; ++z)
        for (int y = 0; y < 16; ++y)
            EXPECT_TRUE(sameRuns(withSlivers->column(y, z), plain->column(y, z)));
}

/// One triangle of one colour, wide in x and y, in the plane z = `z` from `low` to `high`.
MeshPosColor flatTriangle(float z, float low, float high, uint32_t color = kRed) {
    // The right angle is at (low, low) and the long side runs along x + y = low + high. With 1 and
    // 14, a voxel such as (4, 4) is over the triangle since 8 is below 15, and its distance is
    // then simply the distance in z.
    MeshPosColor mesh;
    mesh.vertices = {{{low, low, z}, color}, {{high, low, z}, color}, {{low, high, z}, color}};
    mesh.indices = {0, 1, 2};
    return mesh;
}

// The band reaches two voxels to each side. From z = -1 it covers the layers 0 and 1, and in x and
// y it spans both blocks of 8 each way, which gives 2 * 2 * 1 = 4 blocks.
TEST(TriangleDistances, OnlyTrianglesWhoseBandReachesTwoVoxelLayersOfTheBoxMakeBlocks) {
    const RealtimePoolScope workers(3);
    const struct {
        const char* name;
        MeshPosColor mesh;
        size_t blocks;
    } cases[] = {
        // Clamped to the box, the band of a triangle in z = -2 is the one layer z = 0: too thin to count.
        {"two voxels below the box", flatTriangle(-2, 1, 14), 0},
        {"one voxel below the box", flatTriangle(-1, 1, 14), 4},
        {"far beyond the box", flatTriangle(1e10f, 1e10f, 2e10f), 0},
        {"far before the box", flatTriangle(-1e10f, -2e10f, -1e10f), 0},
        {"no triangles", MeshPosColor{}, 0},
    };
    // The far cases have coordinates of 1e10, beyond the range of a 32-bit integer, so bounds have
    // to be limited to the box before they become voxel indices. Here such meshes succeed with no
    // blocks, whereas convertMeshes refuses a vertex at 1e9.
    for (const auto& [name, mesh, blocks] : cases) {
        CompactLevelSet levelSet(Vec3i(16));
        CollectionProgressTracker progress(7);
        ASSERT_TRUE(CompactLevelSetDetails::calcDistanceToTriangles(levelSet, mesh, &progress)) << name;
        EXPECT_EQ(levelSet.blocks().size(), blocks) << name;
        // Each block counts as two steps, so 4 blocks give 8. With no blocks the total is 1, and
        // it must still be reached for the progress to end as complete.
        EXPECT_EQ(progress.total(), std::max<uint64_t>(2 * blocks, 1)) << name;
        EXPECT_EQ(progress.done(), progress.total()) << name;
    }

    CompactLevelSet levelSet(Vec3i(16));
    ASSERT_TRUE(CompactLevelSetDetails::calcDistanceToTriangles(levelSet, flatTriangle(-1, 1, 14)));
    const CompactLevelSet::Block& block = *levelSet.getBlock(Vec3i(4, 4, 0));
    // The plane is at z = -1, so layer 0 is at distance 1 and layer 1 at distance 2, which is
    // still in the band. Layer 2 would be at 3 and is left untouched.
    EXPECT_EQ(block.distance[voxelIndex(Vec3i(4, 4, 0))], 1);
    EXPECT_EQ(block.distance[voxelIndex(Vec3i(4, 4, 1))], 2);
    EXPECT_EQ(block.color[voxelIndex(Vec3i(4, 4, 1))], kRed & 0x00ffffff);
    // Beyond the band a voxel keeps what a new block holds.
    EXPECT_EQ(block.distance[voxelIndex(Vec3i(4, 4, 2))], FLT_MAX);
    EXPECT_EQ(block.color[voxelIndex(Vec3i(4, 4, 2))], 0x00ffffffu);
}

TEST(TriangleDistances, EachVoxelKeepsTheNearestOfSeveralMeshesAndItsColour) {
    const RealtimePoolScope workers(3);
    CompactLevelSet levelSet(Vec3i(16));
    ASSERT_TRUE(CompactLevelSetDetails::calcDistanceToTriangles(levelSet, flatTriangle(4, 1, 14, kRed)));
    const size_t blocks = levelSet.blocks().size();
    // A second call adds to the same level set instead of replacing it. Both bands stay within the
    // lower layer of blocks, so no new block appears.
    ASSERT_TRUE(CompactLevelSetDetails::calcDistanceToTriangles(levelSet, flatTriangle(5.5f, 1, 14, kBlue)));
    EXPECT_EQ(levelSet.blocks().size(), blocks);
    const auto at = [&](int z) {
        const Vec3i voxel(3, 3, z);
        const CompactLevelSet::Block& block = *levelSet.getBlock(voxel);
        return std::pair{block.distance[voxelIndex(voxel)], block.color[voxelIndex(voxel)]};
    };
    // With planes at 4 and 5.5, the voxel z = 4 has distances 0 and 1.5 and stays red, while z = 6
    // has 2 and 0.5 and turns blue. At z = 2 the values are 2 and 3.5, so the later mesh must not
    // overwrite the nearer one. Distance and colour are compared as a pair because they must come
    // from the same triangle.
    EXPECT_EQ(at(4), std::pair(0.0f, kRed & 0x00ffffff));
    EXPECT_EQ(at(6), std::pair(0.5f, kBlue & 0x00ffffff));
    EXPECT_EQ(at(7), std::pair(1.5f, kBlue & 0x00ffffff));
    EXPECT_EQ(at(2), std::pair(2.0f, kRed & 0x00ffffff));
}

// Both meshes have the same corners and vertex colours, so any difference in the stored colour
// comes from the vertex type alone. The plain mesh ends with a top byte of zero, the textured one
// with 0xff.
TEST(TriangleDistances, ATexturedMeshWithoutPictureTakesBothRoundingsAndIsOpaqueWhereAPlainOneKeepsItsBytes) {
    const RealtimePoolScope workers(3);
    // One grey triangle in the plane z = 4; the voxel (5, 5, 4) lies on it, well inside.
    constexpr uint32_t kGrey = 0xff808080;
    const Vec3 corners[] = {{1, 1, 4}, {12, 1, 4}, {1, 12, 4}};
    MeshPosColor plain;
    MeshPosColorUVWithTexture textured;
    for (const Vec3& corner : corners) {
        plain.vertices.push_back({corner, kGrey});
        textured.vertices.push_back({corner, kGrey, {0.5f, 0.5f}});
    }
    plain.indices = textured.indices = {0, 1, 2};
    const Vec3i onTriangle(5, 5, 4);
    const struct {
        const char* mesh;
        // The wrapper lets one table hold calls with two different mesh types.
        std::function<bool(CompactLevelSet&)> fill;
        uint32_t color;
    } cases[] = {
        {"plain", [&](CompactLevelSet& set) { return CompactLevelSetDetails::calcDistanceToTriangles(set, plain); },
         0x00808080},
        // The kernel's half step and the texture's rounding both apply: 128 becomes 129.
        {"textured",
         [&](CompactLevelSet& set) { return CompactLevelSetDetails::calcDistanceToTriangles(set, textured); },
         0xff818181},
    };
    for (const auto& [mesh, fill, color] : cases) {
        CompactLevelSet levelSet(Vec3i(16));
        ASSERT_TRUE(fill(levelSet)) << mesh;
        const CompactLevelSet::Block* block = levelSet.getBlock(onTriangle);
        // getBlock gives null where no block exists, so this has to stop the test before the reads
        // below.
        ASSERT_TRUE(block) << mesh;
        EXPECT_EQ(block->distance[voxelIndex(onTriangle)], 0) << mesh;
        EXPECT_EQ(block->color[voxelIndex(onTriangle)], color)
            << mesh << std::hex << " 0x" << block->color[voxelIndex(onTriangle)];
    }
}

TEST(MeshToSdf, AHoleAcrossTheRaysLeavesSignsThatContradictTheDistances) {
    const RealtimePoolScope workers(3);
    MeshPosColor open = boxMesh(Vec3(2), Vec3(10));
    // Drops the two triangles of the face x = 10.
    open.indices.erase(open.indices.begin() + 6, open.indices.begin() + 12);
    // Rays along x now cross the surface at x = 2 but have nothing at x = 10 to leave through. The
    // conversion still succeeds; only the separate check of signs against distances notices the
    // hole, as the closed box below confirms by passing it.
    const auto levelSet = convert(open, Vec3i(16));
    ASSERT_TRUE(levelSet);
    EXPECT_FALSE(levelSet->verifyDistanceBounds());
    EXPECT_TRUE(convert(boxMesh(Vec3(2), Vec3(10)), Vec3i(16))->verifyDistanceBounds());
}

TEST(MeshToSdf, AnEmptyListGivesAnEmptyLevelSet) {
    const RealtimePoolScope workers(3);
    CompactLevelSet levelSet(Vec3i(16));
    // No meshes is a valid input: the call reports success and creates no blocks.
    ASSERT_TRUE(levelSet.convertMeshes({}));
    EXPECT_TRUE(levelSet.blocks().empty());
    EXPECT_TRUE(levelSet.isRegionEmpty({8, 8, 8}));
}

// The results fit a grid with a step of 1/2048. The first value is about a fifth of a step and
// goes to 0; the second is exactly half a step above 1 and goes up to the next grid point. The
// positions are read from the mesh itself, so the call is made directly, without the copy that
// convert takes.
TEST(MeshToSdf, SnapsTheCallersVerticesToTheConversionGrid) {
    const RealtimePoolScope workers(3);
    MeshPosColor mesh = boxMesh(Vec3(2), Vec3(10));
    mesh.vertices[0].position.x = 0.0001f;
    mesh.vertices[1].position.x = 1 + 1.0f / 4096;
    CompactLevelSet levelSet(Vec3i(16));
    ASSERT_TRUE(levelSet.convertMeshes({&mesh}));
    EXPECT_EQ(mesh.vertices[0].position.x, 0.0f);
    EXPECT_EQ(mesh.vertices[1].position.x, 1 + 2.0f / 4096);
}

TEST(MeshToSdf, RaysThatStartOnTheLayersSurfaceAreDecidedAlongAnotherAxis) {
    // The passes along the other two axes run side by side, also with a single worker.
    for (const uint32_t workerCount : {1u, 3u}) {
        const RealtimePoolScope workers(workerCount);
        // The layer's surface passes through the centres of some voxels on the face x = 0 of the box, and nowhere near
        // the faces y = 0 and z = 0.
        const auto layer = makeShapeLevelSet(analyticBox({5, 4, 4}, {-5, 8, 8}));
        // Makes sure of the premise: the ray along x through y = 8, z = 8 starts at distance zero,
        // where the layer cannot say inside or outside.
        ASSERT_EQ(layer->getDistance({0, 8, 8}), 0.0f);
        const SignSource around{layer.get(), {}};
        // Its faces lie between voxel centres, where every axis sees them alike.
        const MeshPosColor inner = boxMesh(Vec3(3.5f), Vec3(12.5f, 9.5f, 10.5f));
        // The layer fills x from -10 to 0 and y and z from 4 to 12. Rays along y or z start at
        // least 4 voxels away from it and get a clear answer, so the runs must equal those of the
        // conversion without a layer.
        const auto fromSides = convert(inner, Vec3i(16), &around);
        const auto alongX = convert(inner, Vec3i(16));
        ASSERT_TRUE(fromSides && alongX);
        for (int z = 0; z < 16; ++z)
            for (int y = 0; y < 16; ++y)
                EXPECT_TRUE(sameRuns(fromSides->column(y, z), alongX->column(y, z))) << y << " " << z;

        // Through the corner of the box the surface meets all three near faces.
        const auto everywhere = makeShapeLevelSet(analyticBox(Vec3(10), {-10, -10, -10}));
        const SignSource corner{everywhere.get(), {}};
        // The layer's corner is at the origin, and the voxel (0, 0, 0) starts a ray along each of
        // the three axes. With no axis left to decide, the conversion fails rather than guess a
        // sign.
        EXPECT_FALSE(convert(inner, Vec3i(16), &corner));
    }
}

TEST(MeshToSdf, ShowsTheCrossingsAndRunsOfThePassItKept) {
    const RealtimePoolScope workers(3);
    const color4 entering{0, 1, 0, 1}, leaving{0, 0.25f, 0, 1}, run{1, 0, 1, 1}, undecided{0, 0, 0, 1};
    // Crossings lie where the rasteriser puts them, within its rounding.
    const auto hasPoint = [](const std::vector<DebugPoint>& points, Vec3 at, color4 color) {
        return std::ranges::any_of(
            points, [&](const DebugPoint& p) { return length(p.position - at) < 1e-4f && p.color == color; });
    };
    const auto hasLine = [](const std::vector<DebugLine>& lines, Vec3 from, Vec3 to, color4 color) {
        return std::ranges::any_of(
            lines, [&](const DebugLine& l) { return l.from == from && l.to == to && l.color == color; });
    };

    // Without a layer around, the rays along x cross the cube where it enters and leaves, and each run ends on the
    // last voxel centre inside.
    std::vector<DebugPoint> points;
    std::vector<DebugLine> lines;
    const MeshToSdfDebug both{&points, &lines};
    MeshPosColor cube = boxMesh(Vec3(2), Vec3(10));
    CompactLevelSet levelSet(Vec3i(16));
    ASSERT_TRUE(levelSet.convertMeshes({&cube}, nullptr, nullptr, &both));
    EXPECT_TRUE(hasPoint(points, {2, 5, 5}, entering));
    EXPECT_TRUE(hasPoint(points, {10, 5, 5}, leaving));
    EXPECT_TRUE(hasLine(lines, {2, 5, 5}, {10, 5, 5}, run));
    // A line for each run that the level set keeps, and a point where each of those rays enters and leaves.
    size_t runs = 0;
    for (int z = 0; z < 16; ++z)
        for (int y = 0; y < 16; ++y)
            for (const CompactLevelSet::Span& span : levelSet.column(y, z)) {
                ++runs;
                // The line ends on the last voxel, not one past it: a run with start 2 and length
                // 9 ends at 10.
                EXPECT_TRUE(hasLine(lines, Vec3(span.start, y, z), Vec3(span.start + span.length - 1, y, z), run));
            }
    EXPECT_GT(runs, 0u);
    // Equal counts rule out extra entries, which the searches above would not notice.
    EXPECT_EQ(lines.size(), runs);
    EXPECT_EQ(points.size(), 2 * runs);

    // Only the lists asked for are filled.
    std::vector<DebugLine> linesOnly;
    // A null pointer leaves out that list, and the other one must come out as long as before.
    const MeshToSdfDebug justLines{nullptr, &linesOnly};
    MeshPosColor again = boxMesh(Vec3(2), Vec3(10));
    CompactLevelSet second(Vec3i(16));
    ASSERT_TRUE(second.convertMeshes({&again}, nullptr, nullptr, &justLines));
    EXPECT_EQ(linesOnly.size(), lines.size());

    // Where the layer's surface meets the face x = 0, the rays along z are kept: their sampled ends show the layer's
    // answer, and none of the undecided rays along x reach the lists.
    const auto layer = makeShapeLevelSet(analyticBox({5, 4, 4}, {-5, 8, 8}));
    const SignSource around{layer.get(), {}};
    std::vector<DebugPoint> sidePoints;
    std::vector<DebugLine> sideLines;
    const MeshToSdfDebug sides{&sidePoints, &sideLines};
    MeshPosColor inner = boxMesh(Vec3(3.5f), Vec3(12.5f, 9.5f, 10.5f));
    CompactLevelSet fromSides(Vec3i(16));
    ASSERT_TRUE(fromSides.convertMeshes({&inner}, &around, nullptr, &sides));
    EXPECT_EQ(std::ranges::count(sideLines, undecided, &DebugLine::color), 0);
    // The inner box spans z from 3.5 to 10.5, so the run covers the centres 4 to 10 while its
    // entering point stays on the face at 3.5.
    EXPECT_TRUE(hasLine(sideLines, {5, 5, 4}, {5, 5, 10}, run));
    EXPECT_TRUE(hasPoint(sidePoints, {5, 5, 3.5f}, entering));
    // Each ray along z asked the layer at depth 0, which lies outside its box there.
    const color4 outside{0, 0, 1, 1};
    EXPECT_EQ(
        std::ranges::count_if(sidePoints, [&](const DebugPoint& p) { return p.position.z == 0 && p.color == outside; }),
        16 * 16);
}

TEST(MeshToSdf, WithProfilingOnTheStagesAreTimedAndARayCutOpenAtBothEndsIsLogged) {
    const RealtimePoolScope workers(3);
    // A layer far from the box tells every ray that it starts outside.
    const auto layer = makeShapeLevelSet(analyticBox(Vec3(4), Vec3(100)));
    const SignSource around{layer.get(), {}};
    for (const bool profiling : {false, true}) {
        // The switch is global, so it is turned off again right after the conversion and before
        // the ASSERT, which could leave the test early and keep it on for later tests.
        meshToSdfProfiling = profiling;
        const LogCapture log;
        // Cut open at x = 0 and at x = 16, the near and the far face of the rays along x.
        const auto levelSet = convert(boxMesh({0, 2, 2}, {16, 10, 10}), Vec3i(16), &around);
        meshToSdfProfiling = false;
        ASSERT_TRUE(levelSet) << profiling;
        EXPECT_EQ(log.contains("Time to alloc blocks = "), profiling);
        EXPECT_EQ(log.contains("Time to calc distances = "), profiling);
        // The box reaches from x = 0 to x = 16, so a ray through it has both its crossings on the
        // limits of the box, which is the case this message reports.
        EXPECT_EQ(log.contains("both left and right are snapped to the near/far plane"), profiling);
        // One line for a quick conversion, a breakdown by stage for a slow one.
        EXPECT_EQ(log.contains("CompactLevelSet Mesh->SDF Total time: ") ||
                      log.contains("---------- Mesh->SDF Profiling (CompactLevelSet) ----------"),
                  profiling);
        if (!profiling) EXPECT_TRUE(log.lines().empty());
    }
}

// The crossings may come in either order: 9 and 2 give the run 2 to 9, 8 voxels long. The limit 16
// is itself a possible position, so 14.5 to 40 keeps 15 and 16, a length of 2. Two crossings on
// the same centre leave one voxel.
TEST(MeshToSdf, ClipsRunsToTheVoxelCentresBetweenTwoCrossings) {
    const struct {
        float a, b;
        std::vector<CompactLevelSet::Span> runs;
    } cases[] = {
        {3.2f, 3.8f, {}},           {3, 3, {{3, 1, kBlue, kBlue}}},
        {-5, 2.5f, {spanOf(0, 3)}}, {14.5f, 40, {spanOf(15, 2)}},
        {9, 2, {spanOf(2, 8)}},
    };
    for (const auto& [a, b, runs] : cases) {
        CompactLevelSet::Column spans;
        appendClippedSpan(a, b, kRed, kBlue, 16, spans);
        EXPECT_TRUE(sameRuns(spans, runs)) << a << " to " << b;
        // When both crossings coincide, the colour of the second one is taken.
        if (!runs.empty() && a == b) EXPECT_EQ(spans[0].colorStart, kBlue);
    }
    CompactLevelSet::Column spans;
    appendClippedSpan(2, 10, kRed, kBlue, 16, spans);
    EXPECT_EQ(spans[0].colorStart, kRed);
    EXPECT_EQ(spans[0].colorEnd, kBlue);
    // The function appends, so without clearing spans[0] would still be the run from the call
    // before.
    spans.clear();
    appendClippedSpan(10, 2, kRed, kBlue, 16, spans);
    // Colours follow their crossings when the ends are swapped: the run starts at 2, whose colour
    // was passed second.
    EXPECT_EQ(spans[0].colorStart, kBlue);
}

} // namespace
} // namespace morvane::test
