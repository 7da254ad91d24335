#pragma once

#include "exchange/options/ExportOptions.h"
#include "exchange/payload/Payload.h"

#include "engine/core/Namespaces.h"
#include "engine/core/Result.h"
#include "engine/core/async/Future.h"
#include "engine/core/progress/ProgressTracker.h"

#include <memory>
#include <vector>

namespace morvane {
class Executor;
}

namespace zq::exporter {

using PayloadResult = ResultOf<std::unique_ptr<meshio::Payload>>;

/// What the meshing of one export needs once the payload is built. Move-only.
struct MeshingTask {
    meshio::ExportOptions options;
    std::unique_ptr<meshio::Payload> payload;
    /// One for each mesh job: its settled state, its reference pose and the index of its leaf.
    std::vector<SculptStateRef> states;
    std::vector<Pose> poses;
    std::vector<uint64_t> leafIndices;
    std::shared_ptr<ProgressTracker> tracker;
};

/// Runs the task on the executor.
Future<PayloadResult> launchMeshingTask(Executor& executor, MeshingTask task);
/// Meshes the layers into their leaves (a volume export attaches the states instead), then drops the empty leaves,
/// the groups left empty and the nodes that fell out of the tree.
PayloadResult runMeshingTask(MeshingTask task);

} // namespace zq::exporter
