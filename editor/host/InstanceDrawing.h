#pragma once

#include <vector>

#include "engine/core/Namespaces.h"
#include "engine/math/Pose.h"
#include "sculpt/render/SculptLayerInstance.h"

namespace zq {

class Editor;

/// Lists what the sculpted-surface renderer draws this frame: each visible occurrence of a layer, with its material
/// and its highlight flags. With the move tool, the selection and what is out of scope are shown as such.
void drawInstances(const Editor& editor, const Pose& scenePose, bool moveToolActive,
                   std::vector<SculptLayerInstance>& layers);

} // namespace zq
