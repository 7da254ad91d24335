#pragma once

#include <memory>

#include "engine/core/Path.h"
#include "engine/core/Result.h"
#include "exchange/meshio/MeshFromUsdStage.h"
#include "exchange/options/ImportOptions.h"
#include "libs/usd/stage/Stage.h"

namespace meshio {

/// The stage of a USD file, or of any file whose format the registry reads (mesh files among them), whose arcs and
/// asset paths reach only inside the file's folder, or its package; what it leaves out is logged as warnings naming
/// the paths. When a mesh file's reader fails on it: "Error.ImportFormat_ss" with the format and the reason,
/// "Error.ImportReader_s" with a reader that is missing or does not run, or else "Error.Import"; "Error.CannotRead_s"
/// with the path for anything else.
morvane::ResultOf<std::shared_ptr<usd::Stage>> openUsdStage(const morvane::Path& path);

/// Whether the file says how long its unit is, so that it comes in at its own size with the unit "Auto": FBX and glTF
/// always do, OBJ and STL never, a stage when its root layer holds metres per unit. Reads a stage's root layer.
bool fileStatesItsUnit(const morvane::Path& path);

/// The file at the options' path as one engine mesh: opened, brought into canonical form when the options ask, and
/// converted, with the tracker's stages Load, Canonize and ConvertToGpu. Creates a tracker when none is given.
morvane::ResultOf<ImportedMesh> importMesh(const ImportOptions& options,
                                           std::shared_ptr<ImportProgressTracker> tracker = nullptr);

/// The resource loader of mesh files, registered for the mesh and USD formats but STL: the file imported with the
/// default options, holding its materials; null, with a log line, on failure.
std::shared_ptr<morvane::Mesh> loadMeshResource(const morvane::Path& path);

} // namespace meshio
