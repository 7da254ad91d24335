#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "libs/usd/Layer.h"
#include "libs/usd/ScenePath.h"
#include "libs/usd/Types.h"

namespace usd::details {

/// Composition arcs nest at most this deep; deeper arcs drop with a diagnostic.
inline constexpr int maxArcDepth = 256;
/// The sites that one composition of a stage takes in at most, across all its prims: about 100 MB of indices. Arcs past
/// it drop with a diagnostic, so that a small hostile file of many deep arcs costs bounded time and memory.
inline constexpr std::size_t maxStageSites = std::size_t{1} << 18;

/// A layer and the offset that maps its times onto the times of the layer stack that holds it.
struct LayerEntry {
    std::shared_ptr<Layer> layer;
    LayerOffset offset;
};

/// A root layer with its sublayers, strongest first.
struct LayerStack {
    std::vector<LayerEntry> layers;

    const std::shared_ptr<Layer>& root() const { return layers.front().layer; }
};

/// The path without its variant selections: "/A{v=x}B" is "/A/B".
ScenePath withoutVariants(const ScenePath& path);

/// Maps paths of one namespace onto another by their longest matching prefix; a path that no prefix matches does not
/// map.
struct PathMap {
    std::vector<std::pair<ScenePath, ScenePath>> pairs;

    /// Empty when the path does not map. Variant selections are ignored on both sides.
    ScenePath map(const ScenePath& path) const;
};

/// Maps a node's namespace to the stage's one arc at a time, the node's own arc first.
struct MapChain {
    PathMap step;
    std::shared_ptr<const MapChain> next;

    ScenePath map(const ScenePath& path) const;
};

/// Through `chain`, or only without variant selections when it is null (the stage's own namespace).
ScenePath mapThrough(const std::shared_ptr<const MapChain>& chain, const ScenePath& path);

enum class ArcType : std::uint8_t { Root, Inherit, Variant, Reference, Payload, Specialize };

/// A site that contributes opinions to a prim: a path in a layer stack, reached through an arc.
struct Node {
    const LayerStack* stack = nullptr;
    ScenePath path;
    ArcType arc = ArcType::Root;
    /// From this node's namespace to the stage's (or, inside a prototype, to the prototype's); null for the identity.
    std::shared_ptr<const MapChain> mapToRoot;
    /// Maps this node's times onto the stage's.
    LayerOffset offset;
    int parent = -1;
    /// The namespace depth of the prim where the arc was authored; deeper arcs of one kind are stronger.
    int introducedAt = 0;
    /// The arcs between the root and this node.
    int arcDepth = 0;
    /// The order of the arc among those of its kind on its site.
    int siblingOrder = 0;
    std::vector<int> children;
};

/// Every site that contributes to one prim, as a tree from the prim's own site, with the order of strength.
struct PrimIndex {
    std::vector<Node> nodes;
    /// Node numbers, strongest first.
    std::vector<int> order;
    /// True when the prim, at that namespace depth, authors an arc of its own, so that it may be an instance.
    bool hasDirectArcs(int namespaceDepth) const {
        for (std::size_t i = 1; i < nodes.size(); ++i)
            if (nodes[i].introducedAt == namespaceDepth) return true;
        return false;
    }
};

} // namespace usd::details
