#pragma once

#include <vector>

#include "engine/core/Namespaces.h"
#include "engine/math/Pose.h"
#include "sculpt/render/SculptLayerInstance.h"
#include "sculpt/render/SculptOverlapPairs.h"

namespace morvane {
class PrimitiveDraw;
}

namespace zq {

class Editor;
struct MovePreview;
class ZqMeshRenderer;

/// Lists what the sculpted-surface renderer draws this frame: each visible occurrence of a layer, with its material,
/// its highlight flags and the deformation that `preview` shows on it. With the move tool, the selection and what is
/// out of scope are shown as such, and with the live boolean preview on, the layers marked to subtract or intersect are
/// paired in `overlaps` with what they overlap. Each visible occurrence of an imported model goes to `meshes` for this
/// frame, tinted while the move tool has it selected; without a renderer, models are not drawn and each says so.
/// With the developer switch "show instance bounds", each shown instance's bounds and axes go to `lines`.
void drawInstances(const Editor& editor, const Pose& scenePose, bool moveToolActive, const MovePreview& preview,
                   std::vector<SculptLayerInstance>& layers, SculptOverlapPairs& overlaps,
                   ZqMeshRenderer* meshes = nullptr, PrimitiveDraw* lines = nullptr);

} // namespace zq
