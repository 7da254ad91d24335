#pragma once

#include <memory>
#include <vector>

#include "engine/core/progress/Cancellable.h"
#include "exchange/options/ImportOptions.h"
#include "libs/usd/stage/Stage.h"

namespace meshio {

/// What canonicalisation took out of the file's meshes that the user should hear of.
struct CanonizeReport {
    /// Polygons left out because they name one point more than once, even once their repeated corners are dropped.
    size_t droppedFaces = 0;
    /// The placements of point instancers whose prototype could not be copied.
    size_t droppedPlacements = 0;
    /// The type names of the prims removed because no import reads them, such as "Sphere", each once, in walk order.
    std::vector<std::string> droppedTypes;
    /// The names of the meshes removed because they cannot be read, each once, in walk order.
    std::vector<std::string> brokenMeshes;
};

/// A flattened copy of the stage in the form the import expects: Z up in metres when the options ask (an
/// "AdjustTopLevel" transform op on the default prim or the root prims), broken meshes and prims that cannot be
/// imported removed with their emptied ancestors, each placement of a point instancer a copy of its prototype, colours
/// and materials reduced to the colour source, a default prim, and every bound material inside it. Never edits `stage`.
/// Null when `cancellable` was set at a checkpoint. Fills `report`, when given, with what was lost.
std::shared_ptr<usd::Stage> canonizeUsdStage(std::shared_ptr<const usd::Stage> stage, const ImportOptions& options,
                                             const morvane::Cancellable& cancellable = morvane::Cancellable::none(),
                                             CanonizeReport* report = nullptr);

/// Rotates and scales the stage's top-level prims into Z up and metres, as the axis convention and unit choose.
void adjustUpAxisAndUnits(usd::Stage& stage, AxisConvention axisConvention, Unit unit);
/// Multiplies the matrix into the prim's "AdjustTopLevel" op, made first in its op order when missing, so that it
/// acts after all the prim's own ops. False for a prim that does not transform.
bool applyTopLevelTransform(const usd::Prim& prim, const usd::Matrix4d& matrix);
/// Whether the mesh's topology is sound: faces of at least three points, indices within the points. A polygon of more
/// than three corners that names a point twice loses the corners that repeat the one before, or else is dropped whole,
/// with its face-varying and uniform values; the faces dropped are added to `droppedFaces`. False when no face is
/// left. Removes primvars and normals whose sizes or indices do not fit.
bool isValidMesh(const usd::Prim& prim, size_t* droppedFaces = nullptr);
/// The prims below `prim` that the import cannot use, in walk order; also strips colours and bindings that the colour
/// source drops.
void collectPrimsToDelete(const usd::Prim& prim, std::vector<usd::ScenePath>& toDelete, const ImportOptions& options,
                          CanonizeReport* report = nullptr);
/// Gives the stage a default prim, under which every root prim moves when there were several, and moves bound
/// materials outside it into its "material" child.
void fixDefaultPrim(usd::Stage& stage);
/// `path` below `parent`: /root and /A/B give /root/A/B.
usd::ScenePath reparentPath(const usd::ScenePath& parent, const usd::ScenePath& path);

} // namespace meshio
