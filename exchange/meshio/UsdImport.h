#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Path.h"
#include "engine/core/Result.h"
#include "exchange/meshio/CanonizeUsdStage.h"
#include "exchange/meshio/MeshFromUsdStage.h"
#include "exchange/options/ImportOptions.h"
#include "libs/usd/stage/Stage.h"

namespace meshio {

/// The stage of a USD file, or of any file whose format the registry reads (mesh files among them), whose arcs and
/// asset paths reach only inside the file's folder, or its package; what it leaves out is logged as warnings naming
/// the paths. When a mesh file's reader fails on it: "Error.ImportFormat_ss" with the format and the reason,
/// "Error.ImportReader_s" with a reader that is missing or does not run, or else "Error.Import"; "Error.CannotRead_s"
/// with the path for a file that is not there; for a stage file that is, "Error.ImportFormat_ss" with its extension and
/// the reason.
morvane::ResultOf<std::shared_ptr<usd::Stage>> openUsdStage(const morvane::Path& path);

/// The files that the stage names and did not read because they lie outside the file's folder, as it names them: the
/// layers that its arcs bring in, or else its other assets, such as textures.
std::vector<std::string> leftOutFiles(const usd::Stage& stage, bool layers);

/// Gives the tracker, as warnings, what the reader of the stage's file could not bring in ("File.ImportReadNote_s"),
/// that composition left out what its file brings in past the stage's limits ("File.ImportPastLimits"), and what
/// canonicalisation took out of its meshes ("File.ImportFacesDropped_s", "File.ImportPlacementsDropped_s").
void noteImportWarnings(ImportProgressTracker& tracker, const usd::Stage& opened, const CanonizeReport& report);

/// Gives the tracker the meshes of the file that could not be read and were left out, by name and each once, as the
/// warning "File.ImportMeshesLeftOut_s": those that canonicalisation removed and those that the conversion could not
/// make a mesh of. Nothing when there are none.
void noteMeshesLeftOut(ImportProgressTracker& tracker, const CanonizeReport& report,
                       const std::vector<std::string>& unconverted);

/// "Error.NothingToImport" told why, from the stage as it was opened: as "Error.NothingToImportOutside_s" when the file
/// takes layers from outside its folder, which may hold its meshes, as "Error.NothingToImportPastLimits" when
/// composition left out what the file brings in past the stage's limits, or else as "Error.NothingToImportTypes_s"
/// with the kinds of prim that it holds instead of meshes; any other error as it is.
morvane::LocId explainedFailure(const morvane::LocId& error, const usd::Stage& opened,
                                const CanonizeReport& report = {});

/// Whether the file says how long its unit is, so that it comes in at its own size with the unit "Auto": FBX and glTF
/// always do, OBJ and STL never, a stage when its root layer holds metres per unit. Reads a stage's root layer.
bool fileStatesItsUnit(const morvane::Path& path);

/// The file at the options' path as one engine mesh: opened, brought into canonical form when the options ask, and
/// converted, with the tracker's stages Load, Canonize and ConvertToGpu. Creates a tracker when none is given. The
/// tracker keeps the textures that the file names outside its folder, and the meshes that could not be read.
morvane::ResultOf<ImportedMesh> importMesh(const ImportOptions& options,
                                           std::shared_ptr<ImportProgressTracker> tracker = nullptr);

/// The resource loader of mesh files, registered for the mesh and USD formats but STL: the file imported with the
/// default options, holding its materials; null, with a log line, on failure.
std::shared_ptr<morvane::Mesh> loadMeshResource(const morvane::Path& path);

} // namespace meshio
