#pragma once

#include <utility>

#include "sculpt/mesher/SurfaceChunk.h"

namespace morvane {

/// The chunks of a state that have a surface. They are grouped by node, and copies share the nodes and the chunks, so
/// that an edit of a large layer neither copies nor sums up all its chunks.
class SurfaceMap {
    struct Node;

public:
    /// One node's chunks, as maps share them: a holder sees whether a later map still has that very node, whose
    /// chunks are then the very same.
    class NodeRef {
    public:
        /// Null where the node has no chunk with a surface.
        const cow<SurfaceChunk>& chunk(int indexInNode) const;
        friend bool operator==(const NodeRef&, const NodeRef&) = default;

    private:
        friend SurfaceMap;
        cow<Node> m_node;
    };

    /// Null when the chunk has no surface.
    const SurfaceChunk* findChunk(ChunkKey key) const {
        const cow<Node>* node = m_nodes.find(topLevelKeyOfChunk(key));
        return node ? (*node)->chunks[chunkIndexInNode(key)].get() : nullptr;
    }

    const MeshBlock* findBlock(int level, BlockKey key) const {
        const SurfaceChunk* chunk = findChunk(chunkKeyOfBlock(key));
        return chunk ? chunk->findBlock(level, key) : nullptr;
    }

    /// Calls `visit(const SurfaceChunk&)`.
    void forEachChunk(auto&& visit) const {
        forEachChunkHolder([&](const cow<SurfaceChunk>& chunk) { visit(*chunk); });
    }

    /// Calls `visit(const cow<SurfaceChunk>&)`, in the order of `forEachChunk`: a holder that keeps a chunk sees
    /// whether a later map still has that very chunk.
    void forEachChunkHolder(auto&& visit) const {
        for (const auto& [nodeKey, node] : m_nodes) {
            for (const cow<SurfaceChunk>& chunk : node->chunks) {
                if (chunk) visit(chunk);
            }
        }
    }

    size_t chunkCount() const { return m_summary.chunkCount; }
    const Aabb3f& bounds() const { return m_summary.bounds; }
    const SurfaceStatistics& statistics() const { return m_summary.statistics; }

    /// Calls `visit(NodeKey, const NodeRef&)` for each node, in the order of `forEachChunk`.
    void forEachNode(auto&& visit) const {
        for (const auto& [nodeKey, node] : m_nodes) {
            NodeRef ref;
            ref.m_node = node;
            visit(nodeKey, std::as_const(ref));
        }
    }

    /// Each chunk takes the place of the one with its key; an empty one only removes that.
    void replaceChunks(std::span<const cow<SurfaceChunk>> chunks);

private:
    struct Summary {
        size_t chunkCount = 0;
        Aabb3f bounds;
        SurfaceStatistics statistics;

        void add(const Summary& other);
    };

    struct Node {
        Summary summary;
        std::array<cow<SurfaceChunk>, kChunksPerNode> chunks;
    };

    void summariseNode(NodeKey key);

    OpenAddressingMap<NodeKey, cow<Node>> m_nodes;
    Summary m_summary;
};

inline const cow<SurfaceChunk>& SurfaceMap::NodeRef::chunk(int indexInNode) const {
    return m_node->chunks[indexInNode];
}

} // namespace morvane
