#pragma once

#include "editor/document/stores/ModelBigData.h"
#include "engine/core/Result.h"
#include "engine/core/async/Future.h"
#include "engine/core/async/ThreadPoolExecutor.h"
#include "exchange/options/ImportOptions.h"

#include <memory>
#include <string>
#include <vector>

namespace usd {
class Stage;
} // namespace usd

namespace zq {

/// A mesh loaded from a file, before it becomes a model.
struct ImportedMeshAndUsdz {
    std::string name;
    std::shared_ptr<const Mesh> mesh;
    /// One per placement of the mesh in the file's scene.
    std::vector<Pose> instances;
    /// Empty when no copy was written.
    Path usdzPath;
    /// What the mesh's submeshes draw with, held as long as the model lives.
    std::shared_ptr<const ModelMaterials> materials;
    /// The stage that the mesh was converted from, when it is not the file's piece as it stands: a placement that a
    /// pose cannot express put its stretch or shear above the piece's top level.
    std::shared_ptr<usd::Stage> placedStage;
};

/// A model made from a file, and where the file's scene shows it.
struct ModelAndInstances {
    std::string name;
    ModelHandle model;
    std::vector<Pose> instances;
};

using ImportedModels = ResultOf<std::vector<ModelAndInstances>>;

/// Opens the options' file as a stage, brings it into canonical form, splits or merges it into meshes with their
/// placements, and writes a package of each mesh's stage when the options keep one. Touches no store, so it may run
/// on any thread. Creates a tracker when none is given.
ResultOf<std::vector<ImportedMeshAndUsdz>> loadImportedMeshes(
    const meshio::ImportOptions& options, std::shared_ptr<meshio::ImportProgressTracker> tracker = {});

/// A model for each loaded mesh, in order. Main thread only.
ImportedModels createImportedModels(ResultOf<std::vector<ImportedMeshAndUsdz>> loaded);

/// Loads on `executor` and makes the models on the main thread.
Future<ImportedModels> importModelsAsync(ThreadPoolExecutor& executor, meshio::ImportOptions options,
                                         std::shared_ptr<meshio::ImportProgressTracker> tracker);

} // namespace zq
