#pragma once

#include "editor/document/checkpoint/NodeGraphCheckpoint.h"

#include <nlohmann/json_fwd.hpp>

#include <vector>

namespace morvane {
class SculptLayerManager;
}

namespace zq {

/// What the nodes of a document refer to by position.
struct NodeReferences {
    std::vector<FormHandle> forms;
    /// An empty handle for a model that could not be read.
    std::vector<ModelHandle> models;
};

/// Fills `slot` of a snapshot that has been sized for all nodes, from one entry of "nodes". Indices are checked
/// against the snapshot, so that no value of the file can reach outside it. The error is a short internal message.
Result _nodeFromJson(int schema, const nlohmann::json& node, NodeGraphCheckpoint& snapshot, uint32_t slot,
                     const NodeReferences& references, SculptLayerManager& layers);

/// What `check` leaves to others and a file can still break: that every child has one parent, and that links and
/// repetitions expand to a bounded number of instances. The error is a short internal message.
Result checkLoadedStructure(const NodeGraphCheckpoint& snapshot);

} // namespace zq
