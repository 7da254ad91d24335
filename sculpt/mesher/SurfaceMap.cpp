/*
 * Replaces chunks in a map whose nodes may be shared with other maps, and keeps the totals right.
 * replaceChunks detaches just the nodes it touches, has summariseNode add up their chunks again,
 * and then sums the node summaries.
 */
#include "sculpt/mesher/SurfaceMap.h"

namespace morvane {

void SurfaceMap::Summary::add(const Summary& other) {
    chunkCount += other.chunkCount;
    bounds.extend(other.bounds);
    statistics.indexCount += other.statistics.indexCount;
    statistics.indexCountLevel0 += other.statistics.indexCountLevel0;
    statistics.vertexCount += other.statistics.vertexCount;
    statistics.vertexCountLevel0 += other.statistics.vertexCountLevel0;
}

void SurfaceMap::replaceChunks(std::span<const cow<SurfaceChunk>> chunks) {
    // A set, so that a node with several changed chunks is summarised once.
    OpenAddressingSet<NodeKey> changedNodes;
    for (const cow<SurfaceChunk>& chunk : chunks) {
        const NodeKey nodeKey = topLevelKeyOfChunk(chunk->key);
        cow<Node>& node = m_nodes[nodeKey];
        if (!node) node = cow<Node>::make();
        node.write().chunks[chunkIndexInNode(chunk->key)] = chunk->empty() ? nullptr : chunk;
        changedNodes.insert(nodeKey);
    }
    for (const NodeKey key : changedNodes)
        summariseNode(key);

    m_summary = {};
    for (const auto& [key, node] : m_nodes)
        m_summary.add(node->summary);
}

void SurfaceMap::summariseNode(NodeKey key) {
    Node& node = m_nodes[key].write();
    node.summary = {};
    for (const cow<SurfaceChunk>& chunk : node.chunks) {
        if (chunk) node.summary.add({1, chunk->bounds, chunk->statistics});
    }
    // Must come last, as it ends the life of `node`. It also removes a node that was created above
    // only to take an empty chunk.
    if (node.summary.chunkCount == 0) m_nodes.erase(key);
}

} // namespace morvane
