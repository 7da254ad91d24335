#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "sculpt/mesher/SurfaceChunk.h"

namespace morvane::test {
namespace {

constexpr int32_t kNone = FlatOctreeNode::kNoMeshDesc;

HeapAllocation rangeAt(uint64_t offset, uint64_t size) {
    return std::make_shared<const ChunkAllocator::Handle>(ChunkAllocator::Handle{offset, size});
}

/// A block with one triangle in each of the given sub-meshes, placed in the heaps at `vertexOffset` and `indexOffset`
/// bytes, its first vertex and index 5 and 8 past them.
std::shared_ptr<MeshBlock> blockWith(const Vec3i& origin, int level, std::initializer_list<int> subMeshes,
                                     uint64_t vertexOffset, uint64_t indexOffset, const Aabb3f& bounds) {
    auto block = std::make_shared<MeshBlock>(blockKeyOf(origin), level);
    for (const int subMesh : subMeshes) {
        const auto vertexStart = static_cast<uint32_t>(block->vertices.size());
        const auto indexStart = static_cast<uint32_t>(block->indices.size());
        block->subMeshes[subMesh].range = {
            .vertexCount = 3, .vertexStart = vertexStart, .indexCount = 3, .indexStart = indexStart};
        for (int corner = 0; corner < 3; ++corner) {
            block->vertices.push_back({Vec3(float(corner), float(subMesh), 1), 0xff000000});
            block->indices.push_back(static_cast<uint16_t>(corner));
        }
    }
    block->indices.resize((block->indices.size() + kIndexPadding - 1) / kIndexPadding * kIndexPadding, 0);
    block->bounds = bounds;
    block->vertexAllocation = rangeAt(vertexOffset, 1024);
    block->firstVertex = 5;
    block->indexAllocation = rangeAt(indexOffset, 1024);
    block->firstIndex = 8;
    block->vertexHeapIndex = 2;
    block->indexHeapIndex = 1;
    return block;
}

std::shared_ptr<MeshBlock> emptyBlock(const Vec3i& origin, int level) {
    return std::make_shared<MeshBlock>(blockKeyOf(origin), level);
}

TEST(SurfaceChunk, TheOctreeReachesEachBlockThroughItsParentsAndEmptiedBlocksTakeTheirParentsAlong) {
    // One finest block with triangles under a level-1 block whose -x transition has triangles and whose +x has none;
    // the two coarser blocks above them have no triangles of their own.
    const Aabb3f middleBounds{Vec3(32, 16, 0), Vec3(48, 32, 16)};
    const Aabb3f finestBounds{Vec3(40, 16, 8), Vec3(44, 20, 12)};
    SurfaceChunk chunk(chunkKeyOfBlock(blockKeyOf(Vec3i(0))));
    chunk.applyMeshBlocks({emptyBlock(Vec3i(0), 3), emptyBlock({32, 0, 0}, 2),
                           blockWith({32, 16, 0}, 1, {kRegularSubMesh, 4}, 120, 64, middleBounds),
                           blockWith({40, 16, 8}, 0, {kRegularSubMesh}, 240, 128, finestBounds)});
    chunk.buildFlatOctree();

    const std::array<int32_t, kSubMeshCount> noDescriptors{kNone, kNone, kNone, kNone, kNone, kNone, kNone};
    const struct {
        Vec3i origin;
        uint32_t childCount;
        uint32_t firstChildOffset;
        std::array<int32_t, kSubMeshCount> descriptors;
    } nodes[] = {{Vec3i(0), 1, 1, noDescriptors},
                 {{32, 0, 0}, 1, 1, noDescriptors},
                 {{32, 16, 0}, 1, 1, {0, kNone, kNone, kNone, 1, kNone, kNone}},
                 // A finest node has no children; its offset points past the end of the list.
                 {{40, 16, 8}, 0, 1, {2, kNone, kNone, kNone, kNone, kNone, kNone}}};
    ASSERT_EQ(chunk.flatOctreeNodes.size(), std::size(nodes));
    for (size_t i = 0; i < std::size(nodes); ++i) {
        SCOPED_TRACE(i);
        const FlatOctreeNode& node = chunk.flatOctreeNodes[i];
        EXPECT_EQ(node.key, blockKeyOf(nodes[i].origin));
        EXPECT_EQ(node.children, nodes[i].childCount << 28 | nodes[i].firstChildOffset);
        EXPECT_EQ(node.meshDescIndex, nodes[i].descriptors);
    }

    ASSERT_EQ(chunk.meshDescs.size(), 3u);
    const MeshDesc& regular = chunk.meshDescs[0];
    const MeshDesc& transition = chunk.meshDescs[1];
    const MeshDesc& finest = chunk.meshDescs[2];
    EXPECT_EQ(regular.countAndLevel, 3u | 1u << 16);
    EXPECT_EQ(transition.countAndLevel, 3u | 1u << 16 | 1u << 24);
    EXPECT_EQ(finest.countAndLevel, 3u);
    // Heap positions: the allocation's offset in elements, then the block's first element, then the sub-mesh's.
    EXPECT_EQ(transition.firstVertex, 120 / kHeapVertexBytes + 5 + 3);
    EXPECT_EQ(transition.firstIndex, 64 / 2 + 8 + 3);
    EXPECT_EQ(finest.firstVertex, 240 / kHeapVertexBytes + 5);
    EXPECT_EQ(finest.firstIndex, 128 / 2 + 8);
    EXPECT_EQ(transition.vertexHeapIndex, 2u);
    EXPECT_EQ(transition.indexHeapIndex, 1u);
    EXPECT_EQ(transition.key, blockKeyOf({32, 16, 0}));
    EXPECT_EQ(finest.bounds.min, finestBounds.min);
    EXPECT_EQ(finest.bounds.max, finestBounds.max);

    EXPECT_EQ(chunk.statistics.indexCount, 9u);
    EXPECT_EQ(chunk.statistics.vertexCount, 9u);
    EXPECT_EQ(chunk.statistics.indexCountLevel0, 3u);
    EXPECT_EQ(chunk.statistics.vertexCountLevel0, 3u);
    EXPECT_EQ(chunk.bounds.min, middleBounds.min);
    EXPECT_EQ(chunk.bounds.max, middleBounds.max);

    // A copy whose finest block empties, and whose level-1 block loses its triangles: both go, and with them the two
    // empty blocks above, which have no child left. The original keeps all it had.
    SurfaceChunk emptied = chunk;
    emptied.applyMeshBlocks({emptyBlock({40, 16, 8}, 0), emptyBlock({32, 16, 0}, 1)});
    emptied.buildFlatOctree();
    EXPECT_TRUE(emptied.empty());
    for (const MeshBlockMap& map : emptied.levelMaps)
        EXPECT_EQ(map.size(), 0u);
    EXPECT_TRUE(emptied.flatOctreeNodes.empty());
    EXPECT_TRUE(emptied.meshDescs.empty());
    EXPECT_EQ(emptied.statistics.indexCount, 0u);
    EXPECT_TRUE(emptied.bounds.isEmpty());

    for (const MeshBlockMap& map : chunk.levelMaps)
        EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(chunk.flatOctreeNodes.size(), 4u);
    EXPECT_EQ(chunk.meshDescs.size(), 3u);

    // An empty level-1 block that keeps its finest child stays as an inner node without descriptors.
    SurfaceChunk hollowed = chunk;
    hollowed.applyMeshBlocks({emptyBlock({32, 16, 0}, 1)});
    hollowed.buildFlatOctree();
    ASSERT_EQ(hollowed.flatOctreeNodes.size(), 4u);
    EXPECT_EQ(hollowed.flatOctreeNodes[2].meshDescIndex, noDescriptors);
    EXPECT_EQ(hollowed.flatOctreeNodes[3].meshDescIndex[kRegularSubMesh], 0);
    EXPECT_EQ(hollowed.meshDescs.size(), 1u);
}

TEST(SurfaceChunk, BlocksWhoseTrianglesWereDroppedCountAsEmpty) {
    // The upload sink drops the triangles of blocks that it cannot place: their index counts become 0, while the
    // vertices and indices stay. Such a block draws nothing, and the chunk keeps it no more than an empty one.
    const auto dropped = [](const Vec3i& origin, int level) {
        std::shared_ptr<MeshBlock> block = blockWith(origin, level, {kRegularSubMesh}, 0, 0, {Vec3(0), Vec3(8)});
        for (SubMesh& subMesh : block->subMeshes)
            subMesh.range.indexCount = 0;
        return block;
    };
    SurfaceChunk chunk(chunkKeyOfBlock(blockKeyOf(Vec3i(0))));
    chunk.applyMeshBlocks({emptyBlock(Vec3i(0), 3), emptyBlock(Vec3i(0), 2), dropped(Vec3i(0), 1),
                           emptyBlock({16, 0, 0}, 1),
                           blockWith({16, 0, 0}, 0, {kRegularSubMesh}, 0, 0, {Vec3(16, 0, 0), Vec3(24, 8, 8)})});
    // Without a child, the dropped coarser block goes.
    ASSERT_EQ(chunk.levelMaps[1].size(), 1u);
    EXPECT_EQ(chunk.findBlock(1, blockKeyOf(Vec3i(0))), nullptr);
    ASSERT_EQ(chunk.levelMaps[0].size(), 1u);

    // A dropped finest block takes its key out of the map, and the empty blocks above go with it.
    chunk.applyMeshBlocks({dropped({16, 0, 0}, 0)});
    chunk.buildFlatOctree();
    for (const MeshBlockMap& map : chunk.levelMaps)
        EXPECT_EQ(map.size(), 0u);
    EXPECT_TRUE(chunk.empty());
    EXPECT_TRUE(chunk.flatOctreeNodes.empty());
}

} // namespace
} // namespace morvane::test
