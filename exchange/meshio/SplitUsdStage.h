#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Result.h"
#include "engine/math/Mat.h"
#include "exchange/options/ImportOptions.h"
#include "libs/usd/stage/Stage.h"

namespace meshio {

/// One mesh of a split scene: a stage of its own holding the mesh (/N/N below the Xform default prim /N) and a copy
/// of its bound material (/N/material/<name>), and each place where the scene shows the mesh.
struct SplitStage {
    /// The mesh's display name, or its prim name when it has none.
    std::string name;
    std::shared_ptr<usd::Stage> stage;
    /// World matrices of column vectors, one per placement.
    std::vector<morvane::Mat4> instanceTransforms;
};

/// Splits a flattened copy of the stage into one stage per mesh. A mesh reached through instancing makes one piece,
/// placed once per instance. "Error.NothingToImport" without meshes, "Error.Aborted" once the tracker is cancelled.
morvane::ResultOf<std::vector<SplitStage>> importUsdScene(std::shared_ptr<const usd::Stage> stage,
                                                          std::shared_ptr<ImportProgressTracker> tracker);

} // namespace meshio
