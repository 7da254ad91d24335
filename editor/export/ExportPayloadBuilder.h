#pragma once

#include "editor/document/graph/NodeRef.h"
#include "editor/export/MeshingTask.h"

#include "exchange/options/ExportOptions.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace morvane {
class SculptLayer;
}

namespace zq {

class NodeGraph;
class InstanceCache;

namespace exporter {

/// Model files by root and case-insensitive text, so that the same file is written once.
struct ModelPathKey {
    size_t operator()(const Path& path) const;
    bool operator()(const Path& a, const Path& b) const;
};
using StaticMeshLeaves = std::unordered_map<Path, meshio::StaticMeshPayload*, ModelPathKey, ModelPathKey>;

/// Turns the scene's visible instances into a payload tree whose instances share meshes as the options say, then
/// meshes the layers on the async pool. The graph, the cache and the layers are read on the calling thread, which the
/// sculpt thread must have left idle. An empty `tracker` is given a new one.
Future<PayloadResult> buildExportPayload(const NodeGraph& graph, const InstanceCache& cache,
                                         const meshio::ExportOptions& options,
                                         std::shared_ptr<ProgressTracker>& tracker);

/// The scene pose of the eligible instance of the layer with the largest scale, whose mesh the others share.
Pose referencePoseOfLayer(const SculptLayer& layer, const InstanceCache& cache, const meshio::ExportOptions& options);

meshio::StaticMeshPayload& addStaticMeshLeaf(const Path& model, meshio::Payload& payload, std::string name);
meshio::StaticMeshPayload& findOrAddStaticMeshLeaf(const Path& model, StaticMeshLeaves& leaves,
                                                   meshio::Payload& payload, std::string name);

/// The node's name as one line of text, whatever a document put in it.
std::string exportName(const NodeGraph& graph, NodeRef node);

} // namespace exporter
} // namespace zq
