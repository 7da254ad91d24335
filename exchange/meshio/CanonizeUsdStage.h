#pragma once

#include <memory>
#include <vector>

#include "engine/core/progress/Cancellable.h"
#include "exchange/options/ImportOptions.h"
#include "libs/usd/stage/Stage.h"

namespace meshio {

/// A flattened copy of the stage in the form the import expects: Z up in metres when the options ask (an
/// "AdjustTopLevel" transform op on the default prim or the root prims), broken meshes and prims that cannot be
/// imported removed with their emptied ancestors, colours and materials reduced to the colour source, a default prim,
/// and every bound material inside it. Never edits `stage`. Null when `cancellable` was set at a checkpoint.
std::shared_ptr<usd::Stage> canonizeUsdStage(std::shared_ptr<const usd::Stage> stage, const ImportOptions& options,
                                             const morvane::Cancellable& cancellable = morvane::Cancellable::none());

/// Rotates and scales the stage's top-level prims into Z up and metres, as the axis convention and unit choose.
void adjustUpAxisAndUnits(usd::Stage& stage, AxisConvention axisConvention, Unit unit);
/// Multiplies the matrix into the prim's "AdjustTopLevel" op, made first in its op order when missing, so that it
/// acts after all the prim's own ops. False for a prim that does not transform.
bool applyTopLevelTransform(const usd::Prim& prim, const usd::Matrix4d& matrix);
/// Whether the mesh's topology is sound: faces of at least three distinct points, indices within the points. Removes
/// primvars and normals whose sizes or indices do not fit.
bool isValidMesh(const usd::Prim& prim);
/// The prims below `prim` that the import cannot use, in walk order; also strips colours and bindings that the colour
/// source drops.
void collectPrimsToDelete(const usd::Prim& prim, std::vector<usd::ScenePath>& toDelete, const ImportOptions& options);
/// Gives the stage a default prim, under which every root prim moves when there were several, and moves bound
/// materials outside it into its "material" child.
void fixDefaultPrim(usd::Stage& stage);
/// `path` below `parent`: /root and /A/B give /root/A/B.
usd::ScenePath reparentPath(const usd::ScenePath& parent, const usd::ScenePath& path);

} // namespace meshio
