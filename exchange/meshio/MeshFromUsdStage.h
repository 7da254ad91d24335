#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Result.h"
#include "engine/core/progress/ProgressTracker.h"
#include "engine/math/Pose.h"
#include "engine/mesh/Mesh.h"
#include "engine/render/mesh/Material.h"
#include "exchange/options/ImportOptions.h"
#include "libs/usd/stage/Stage.h"

namespace meshio {

/// A stage converted to one mesh, with the materials that its submeshes name, which live as long as this record.
struct ImportedMesh {
    std::string name;
    std::shared_ptr<morvane::Mesh> mesh;
    std::vector<morvane::Pose> instancePoses;
    std::vector<morvane::ResRef<morvane::Material>> materials;
    /// The names of the Mesh prims that could not be converted and were left out, each once.
    std::vector<std::string> leftOut;
};

struct ImportedMeshData {
    morvane::MeshData data;
    std::vector<morvane::Pose> instancePoses;
    std::vector<morvane::ResRef<morvane::Material>> materials;
    std::vector<std::string> leftOut;
};

/// Scale factors along x, y and z baked into the vertices.
using ExtraScale = std::optional<morvane::Vec3>;

/// Every Mesh prim at or below the stage's default prim (or its pseudo-root) in world space, triangulated, as one
/// submesh with its bound material; childless Xform prims become locators. Creates a tracker when `tracker` is empty.
/// Clears the stage's instanceable flags, so that instances import as ordinary prims. "Error.NothingToImport" when no
/// triangle results; a prim that fails is logged and left out, and a Mesh prim so left out is named in `leftOut`.
morvane::ResultOf<ImportedMesh> meshFromUsdStage(std::shared_ptr<usd::Stage> stage, const ImportOptions& options,
                                                 std::shared_ptr<morvane::ProgressTracker>& tracker,
                                                 ExtraScale extraScale = std::nullopt);
morvane::ResultOf<ImportedMeshData> meshDataFromStage(std::shared_ptr<usd::Stage> stage, const ImportOptions& options,
                                                      std::shared_ptr<morvane::ProgressTracker> tracker,
                                                      ExtraScale extraScale = std::nullopt);

/// The prim's local transformation times its parent's world matrix, or the local one alone when the prim resets the
/// transform stack; row vectors, as USD multiplies.
usd::Matrix4d primWorldTransform(const usd::Prim& prim, const usd::Matrix4d& parentWorld);

/// The USD matrix (row vectors, translation in the last row) as the engine's matrix of column vectors.
morvane::Mat4 toEngineMatrix(const usd::Matrix4d& matrix);

/// The IEEE half float nearest to `value`.
uint16_t halfFromFloat(float value);

} // namespace meshio
