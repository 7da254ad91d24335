/*
 * Tests the mesher from its case tables up to whole surfaces. The table test compares the derived
 * triangles with the edges whose ends differ. The noise tests mesh random fields and use mesh
 * topology to look for cracks, first within one level and then where blocks of two levels meet in
 * a chequered pattern. The last two call the generator's steps directly, to pin down where an edge
 * is crossed and how a block lays out its sub-meshes.
 */
#include "sculpt/mesher/SculptSurfaceGenerator.h"

#include <gtest/gtest.h>

#include <set>

#include "sculpt/mesher/SurfaceMap.h"
#include "sculpt/mesher/TransvoxelTables.h"
#include "sculpt/mesher/tests/RandomFields.h"

namespace morvane::test {
namespace {

// Comparing sets checks both ways: a crossed edge left out would leave a hole, and an uncrossed
// one would put a corner where there is no surface. `bitOfSample` maps a sample to its bit in the
// case number.
void expectCasesUseCrossedEdges(std::span<const CellCase> cases, std::span<const CellEdge> edges, auto bitOfSample) {
    for (size_t index = 0; index < cases.size(); ++index) {
        std::set<int> crossed;
        for (int edge = 0; edge < std::ssize(edges); ++edge) {
            if ((index >> bitOfSample(edges[edge].from) ^ index >> bitOfSample(edges[edge].to)) & 1)
                crossed.insert(edge);
        }
        const auto used = cases[index].cornerEdges();
        EXPECT_EQ(std::set<int>(used.begin(), used.end()), crossed) << "case " << index;
    }
}

TEST(TransvoxelTables, EveryCaseUsesExactlyItsCrossedEdges) {
    expectCasesUseCrossedEdges(regularCellCases(), kRegularEdges, [](int corner) { return corner; });
    // Coarse samples have no bits of their own and read that of the fine sample at their place.
    // Sample 10 lies at (2, 0) and reads bit 2, so the edge from 9 to 10 is crossed when bits 0
    // and 2 differ.
    expectCasesUseCrossedEdges(transitionCellCases(), kTransitionEdges, [](int sample) {
        return kTransitionSamples[sample].x + 3 * kTransitionSamples[sample].y;
    });
}

TEST(BlockMesher, NoiseGivesAClosedManifoldAtEveryLevel) {
    SculptLevelSet levelSet = makeMeshedLevelSet();
    // The box straddles the origin, where eight chunks meet, so the seams between chunks are
    // tested as well.
    fillVoxels(levelSet, {Vec3i(-24), Vec3i(23)}, whiteNoise(1));
    levelSet.updateSurface();
    for (int level = 0; level < kLevelCount; ++level) {
        const MeshPosColor mesh = extractSurfaceMesh(*levelSet.state(), level);
        const MeshTopology topology = meshTopology(mesh);
        EXPECT_GT(meshVolume(mesh), 0) << level;
        EXPECT_EQ(topology.unmatchedEdges, 0) << level;
        EXPECT_EQ(topology.nonManifoldEdges, 0) << level;
    }
}

// Indices count from the sub-mesh's own first vertex. They must be appended before the vertices,
// while the size of `mesh.vertices` is still the offset to add. Positions become voxels so that
// blocks of different levels can be welded.
void appendSubMesh(MeshPosColor& mesh, const MeshBlock& block, int subMesh) {
    for (const uint16_t index : block.subMeshIndices(subMesh))
        mesh.indices.push_back(static_cast<uint32_t>(mesh.vertices.size()) + index);
    for (const MeshVertex& vertex : block.subMeshVertices(subMesh))
        mesh.vertices.push_back({block.toVoxels(vertex.position), vertex.color});
}

/// What a renderer draws that shows the blocks of `level` for which `isRefined(origin)` holds one level finer.
MeshPosColor mixLevels(const SurfaceMap& surface, int level, auto isRefined, bool withTransitions) {
    const int size = meshBlockSize(level);
    MeshPosColor mesh;
    surface.forEachChunk([&](const SurfaceChunk& chunk) {
        for (const auto& [key, block] : chunk.levelMaps[level - 1]) {
            // The mask rounds a finer block's origin down to that of the block of `level` around
            // it, for negative ones too: with size 16, 24 gives 16 and -8 gives -16.
            if (isRefined(blockOrigin(key) & -size)) appendSubMesh(mesh, *block, kRegularSubMesh);
        }
        for (const auto& [key, block] : chunk.levelMaps[level]) {
            if (isRefined(blockOrigin(key))) continue;
            appendSubMesh(mesh, *block, kRegularSubMesh);
            // Faces 0 to 2 look along +x, +y and +z, and 3 to 5 the opposite ways; face 4 steps by
            // -size in y. The coarser block is the one that draws the transition.
            for (int face = 0; face < 6 && withTransitions; ++face) {
                Vec3i neighbour = blockOrigin(key);
                neighbour[face % 3] += face < 3 ? size : -size;
                if (isRefined(neighbour)) appendSubMesh(mesh, *block, 1 + face);
            }
        }
    });
    return mesh;
}

void expectClosedAcrossLevelChanges(auto makeNoise) {
    for (int level = 1; level < kLevelCount; ++level) {
        // The noise reaches far enough into each block that it touches for the block's own samples to meet it.
        const int size = meshBlockSize(level);
        // Every coordinate is a multiple of 64, so blocks of each tested level meet at this corner
        // and the noise around it reaches eight of them.
        const Vec3i corner(-640, 1280, -64);
        SculptLevelSet levelSet = makeMeshedLevelSet();
        const int reach = level == kCoarsestLevel ? 32 : size + size / 2;
        fillVoxels(levelSet, {corner - Vec3i(reach), corner + Vec3i(reach - 1)}, makeNoise(level));
        levelSet.updateSurface();

        // A step across a face changes the parity, so a block shown coarse has refined neighbours
        // on its six faces. Running both parities swaps the roles, and each shared face is tested
        // with the coarse block on either side.
        for (int parity = 0; parity < 2; ++parity) {
            const auto chequered = [&](const Vec3i& origin) {
                return ((origin.x + origin.y + origin.z) / size & 1) == parity;
            };
            const SurfaceMap& surface = *levelSet.state()->surface;
            EXPECT_EQ(meshTopology(mixLevels(surface, level, chequered, true)).unmatchedEdges, 0) << level;
            // Without transitions there must be cracks; otherwise the check above would pass even
            // if it had nothing to close.
            EXPECT_GT(meshTopology(mixLevels(surface, level, chequered, false)).unmatchedEdges, 0) << level;
        }
    }
}

TEST(BlockMesher, TransitionsCloseEveryLevelChangeOnEveryFace) {
    expectClosedAcrossLevelChanges(whiteNoise);
}

TEST(BlockMesher, ZerosOfBothSignsOpenNoCracks) {
    expectClosedAcrossLevelChanges(steppedNoise);
}

TEST(BlockMesher, ACoarseEdgeFindsTheCrossingOfTheFinestVoxels) {
    constexpr float kRow[] = {-1, -0.6f, -0.2f, 0, 0.2f, 0.4f, 0.6f, 0.8f};
    SculptLevelSet levelSet = makeLevelSet();
    fillVoxels(levelSet, voxelCube({}, kBlockSize), [&](const Vec3i& voxel) { return kRow[voxel.x]; });
    const MeshingScratch grid =
        SculptSurfaceGenerator::gatherNeighbourhood(levelSet.blocks(), chunkKeyOfBlock(blockKeyOf({})), kOpaqueBlack);

    // The row reaches zero at voxel 3, and the colour comes from voxel 2, the last one before it.
    // A straight line between the two ends of the edge would not see the values between them.
    const EdgeCrossing crossing = SculptSurfaceGenerator::edgeCrossing<0>(grid, {}, 8);
    EXPECT_EQ(crossing.offset, 3);
    EXPECT_EQ(crossing.color, voxelIndex({2, 0, 0}));
    EXPECT_NEAR(SculptSurfaceGenerator::edgeCrossing<1>(grid, {0, 7, 0}, 1).offset, 1.0 / 3, 1e-5)
        << "a missing block is outside";
}

TEST(BlockMesher, SubMeshesFollowOneAnotherAndLieInTheirFaces) {
    SculptLevelSet levelSet = makeLevelSet();
    // Noise 40 voxels wide reaches past the far faces of the 32-voxel block, where its outermost
    // cells take samples.
    fillVoxels(levelSet, voxelCube({}, 40), whiteNoise(2));
    const BlockKey key = blockKeyOf({});
    const MeshBlock block = SculptSurfaceGenerator::meshBlock(
        SculptSurfaceGenerator::gatherNeighbourhood(levelSet.blocks(), chunkKeyOfBlock(key), kOpaqueBlack), key, 2);

    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    for (int subMesh = 0; subMesh < kSubMeshCount; ++subMesh) {
        const auto& [range, cullData] = block.subMeshes[subMesh];
        // `std::exchange` hands back the total so far and then adds this sub-mesh's count. Counts
        // of 5 and 3 require starts of 0 and 5, and the next start at 8.
        EXPECT_EQ(range.vertexStart, std::exchange(vertexCount, vertexCount + range.vertexCount));
        EXPECT_EQ(range.indexStart, std::exchange(indexCount, indexCount + range.indexCount));
        EXPECT_LT(std::ranges::max(block.subMeshIndices(subMesh)), range.vertexCount);
        EXPECT_NE(cullData, SubMeshCullData{});
        if (subMesh == kRegularSubMesh) continue;
        // Sub-meshes 1 to 3 lie on the far faces, at 8 in block units, and 4 to 6 on the near
        // ones, at 0. Sub-mesh 5 gives axis (5 - 1) % 3 = 1, so its y is 0.
        for (const MeshVertex& vertex : block.subMeshVertices(subMesh))
            EXPECT_EQ(vertex.position[(subMesh - 1) % 3], subMesh <= 3 ? 8 : 0);
    }
    EXPECT_EQ(block.vertices.size(), vertexCount);
    // The index list is padded to a multiple of 8: 13 indices take 16 places. The ranges count
    // just the 13.
    EXPECT_EQ(block.indices.size(), (indexCount + 7) / 8 * 8);
    EXPECT_EQ(block.bounds, (Aabb3f{Vec3(0), Vec3(32)}));
}

} // namespace
} // namespace morvane::test
