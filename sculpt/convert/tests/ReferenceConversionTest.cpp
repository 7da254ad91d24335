/*
 * Converts the bunny mesh to a level set and holds the result against the one OpenVDB builds from
 * the same vertices. Both tests scale the mesh, move it to the level set's origin, convert it and
 * hand the moved mesh to compareWithPeer, which gathers voxel statistics. Where the two disagree,
 * a brute-force distance to the mesh decides. The first test also repeats the conversion with
 * another worker count and expects equal blocks; the second takes the voting conversion and
 * compares the enclosed volume as well.
 */
#include <gtest/gtest.h>
#include <openvdb/tools/MeshToVolume.h>

#include "engine/core/async/ProcessExecutors.h"
#include "sculpt/convert/MeshToSdf.h"
#include "sculpt/convert/tests/ConversionMeshes.h"
#include "sculpt/convert/voting/VotingConversion.h"

// OpenVDB shares its work through oneTBB, which is built without the thread sanitizer's instrumentation; it sees races
// in their hand-offs that are not there. Our own code in this program stays checked.
extern "C" const char* __tsan_default_suppressions() {
    // The sanitizer's runtime finds this function by its unmangled name, hence the C linkage. Each
    // line drops race reports whose stacks match that pattern.
    return "race:openvdb\nrace:tbb\n";
}

namespace morvane::test {
namespace {

using CompactLevelSetDetails::CompactLevelSetInternal::convertNonwatertightMeshesToSDF;

// compared and meanDifference cover just the voxels less than 1.5 from the surface by our
// distance; those further out go into signMismatches.
struct Comparison {
    size_t compared = 0;
    double meanDifference = 0;
    /// Beyond the band, where only the sign counts.
    size_t signMismatches = 0;
    /// Where the two differ by more than a twentieth of a voxel, some of the places: the peer's distances are not all
    /// exact.
    std::vector<std::pair<Vec3i, float>> disagreements;
};

// The mesh must already be moved to the level set's origin, since voxel coordinates are used
// unchanged to read the peer.
Comparison compareWithPeer(const CompactLevelSet& levelSet, const MeshPosColor& mesh) {
    std::vector<openvdb::Vec3s> points;
    std::vector<openvdb::Vec3I> triangles;
    for (const ColoredVertex& vertex : mesh.vertices)
        points.emplace_back(vertex.position.x, vertex.position.y, vertex.position.z);
    for (size_t first = 0; first < mesh.indices.size(); first += 3)
        triangles.emplace_back(mesh.indices[first], mesh.indices[first + 1], mesh.indices[first + 2]);
    // With a voxel size of 1, the peer's index space and the mesh's coordinates coincide. Its band
    // of 3 voxels is wider than the 1.5 compared below, so the values compared there are distances
    // and not the constant background.
    const auto transform = openvdb::math::Transform::createLinearTransform(1.0);
    const openvdb::FloatGrid::Ptr peer =
        openvdb::tools::meshToLevelSet<openvdb::FloatGrid>(*transform, points, triangles, 3.0f);
    const openvdb::FloatGrid::ConstAccessor peerValues = peer->getConstAccessor();

    Comparison comparison;
    double sum = 0;
    size_t disagreements = 0;
    CompactLevelSet::Block cell;
    const Vec3i size = levelSet.size();
    for (int z = 0; z < size.z; z += kBlockSize)
        for (int y = 0; y < size.y; y += kBlockSize)
            for (int x = 0; x < size.x; x += kBlockSize) {
                // Empty regions are passed over, so a block that the conversion failed to create
                // does not show up here as a mismatch; the callers' lower limits on compared guard
                // against too few.
                if (levelSet.isRegionEmpty({x, y, z})) continue;
                levelSet.extractBlock(cell, {x, y, z});
                for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
                    const Vec3i at = Vec3i(x, y, z) + voxelOffset(voxel);
                    const float ours = cell.distance[voxel], theirs = peerValues.getValue({at.x, at.y, at.z});
                    if (std::abs(ours) >= 1.5f) {
                        comparison.signMismatches += (ours < 0) != (theirs < 0);
                        continue;
                    }
                    sum += std::abs(ours - theirs);
                    ++comparison.compared;
                    // The counter advances only for differences above 0.05, because && stops early
                    // otherwise. The 1st, 17th, 33rd and so on are kept, which limits the costly
                    // brute-force checks.
                    if (std::abs(ours - theirs) > 0.05f && disagreements++ % 16 == 0)
                        comparison.disagreements.emplace_back(at, ours);
                }
            }
    // With nothing compared the mean is 0 and looks perfect, so callers must check compared too.
    comparison.meanDifference = sum / double(std::max<size_t>(comparison.compared, 1));
    return comparison;
}

TEST(ReferenceConversion, TheBunnyMatchesOpenVdbsLevelSetAndIsExactWhereTheyDiffer) {
    constexpr float kScale = 60;
    const MeshPosColor bunny = readObj("/usr/share/glmark2/models/bunny.obj", kScale);
    // Pins the model: the limits below on voxel counts and differences hold for this mesh.
    ASSERT_EQ(bunny.triangleCount(), 69666u);
    openvdb::initialize();

    // Empty until the first pass has stored its blocks, which is how the loop tells the passes
    // apart.
    std::vector<CompactLevelSet::Block> firstBlocks;
    for (const uint32_t workers : {1u, 7u}) {
        const RealtimePoolScope pool(workers);
        // A fresh copy for each pass, because translateMeshes changes the vertices and the second
        // pass must start from the same ones.
        MeshPosColor mesh = bunny;
        const VoxelBox box = computeMeshVoxelBounds(std::vector<const MeshPosColor*>{&mesh});
        translateMeshes({&mesh}, box.min);
        CompactLevelSet levelSet(box.size());
        ASSERT_TRUE(levelSet.convertMeshes({&mesh}));

        // The peer gets the vertices as they were converted.
        const Comparison comparison = compareWithPeer(levelSet, mesh);
        EXPECT_GT(comparison.compared, 100'000u);
        EXPECT_LT(comparison.meanDifference, 0.01) << workers << " workers";
        EXPECT_EQ(comparison.signMismatches, 0u) << workers << " workers";
        for (const auto& [voxel, distance] : comparison.disagreements)
            ASSERT_NEAR(std::abs(distance), bruteForceDistance(mesh, Vec3(voxel)), 2e-3) << workers << " workers";

        // The distances do not depend on how the work was shared.
        if (firstBlocks.empty()) {
            firstBlocks = levelSet.blocks();
            continue;
        }
        // Blocks are matched by index, so their order too must be the same for 1 and 7 workers,
        // and the distances must be equal to the bit pattern's value, without tolerance.
        ASSERT_EQ(levelSet.blocks().size(), firstBlocks.size());
        for (size_t block = 0; block < firstBlocks.size(); ++block)
            ASSERT_EQ(levelSet.blocks()[block].distance, firstBlocks[block].distance);
    }
}

TEST(ReferenceConversion, TheVoteGivesTheBunnyAtItsFullSizeTheSameSurfaceAndVolumeAsOpenVdb) {
    openvdb::initialize();
    const RealtimePoolScope pool(3);
    MeshPosColor mesh = readObj("/usr/share/glmark2/models/bunny.obj", 1);
    Aabb3f bounds;
    for (const ColoredVertex& vertex : mesh.vertices)
        bounds.extend(vertex.position);
    // 256 voxels across its largest side.
    constexpr float kVoxelsAcross = 256;
    // A largest side of 0.5, for example, gives a scale of 512. The voxel bounds must be computed
    // after the scaling.
    const float scale = kVoxelsAcross / maxComponent(bounds.size());
    for (ColoredVertex& vertex : mesh.vertices)
        vertex.position = vertex.position * scale;
    const VoxelBox box = computeMeshVoxelBounds(std::vector<const MeshPosColor*>{&mesh});
    translateMeshes({&mesh}, box.min);
    CompactLevelSet levelSet(box.size());
    // The strict policy that a conversion into a layer tries first: the bunny is watertight, so no vote splits.
    ASSERT_TRUE(convertNonwatertightMeshesToSDF(levelSet, std::vector{&mesh}, ConversionErrorPolicy::Fail));

    const Comparison comparison = compareWithPeer(levelSet, mesh);
    EXPECT_GT(comparison.compared, 400'000u);
    EXPECT_LT(comparison.meanDifference, 0.01);
    EXPECT_EQ(comparison.signMismatches, 0u);
    for (const auto& [voxel, distance] : comparison.disagreements)
        ASSERT_NEAR(std::abs(distance), bruteForceDistance(mesh, Vec3(voxel)), 2e-3);

    // The volume, as the voxels inside: ours from the runs, the peer's from its signs, flooded through its inside.
    std::vector<openvdb::Vec3s> points;
    std::vector<openvdb::Vec3I> triangles;
    for (const ColoredVertex& vertex : mesh.vertices)
        points.emplace_back(vertex.position.x, vertex.position.y, vertex.position.z);
    for (size_t first = 0; first < mesh.indices.size(); first += 3)
        triangles.emplace_back(mesh.indices[first], mesh.indices[first + 1], mesh.indices[first + 2]);
    // A band of 2 is enough here, as only the signs are read.
    const openvdb::FloatGrid::Ptr peer = openvdb::tools::meshToLevelSet<openvdb::FloatGrid>(
        *openvdb::math::Transform::createLinearTransform(1.0), points, triangles, 2.0f);
    const openvdb::FloatGrid::ConstAccessor peerValues = peer->getConstAccessor();
    int64_t ours = 0, theirs = 0;
    // Each span is a run of inside voxels, so the sum of the lengths is the volume in voxels.
    for (const CompactLevelSet::Column& column : levelSet.columns())
        for (const CompactLevelSet::Span& span : column)
            ours += span.length;
    const Vec3i size = levelSet.size();
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
                theirs += peerValues.getValue({x, y, z}) < 0;
    // One percent of leeway, since voxels almost on the surface may fall to either side.
    EXPECT_NEAR(double(ours), double(theirs), 0.01 * double(theirs));
}

} // namespace
} // namespace morvane::test
