#pragma once

#include <memory>

#include "engine/core/Namespaces.h"
#include "sculpt/ops/deform/AveragePlane.h"

namespace zq {

class Editor;

/// Has the sculpt thread measure the surface under `query.brushPose` over every shown instance of every layer, or only
/// over the active ones, and write the plane, or nothing where no surface is near, into `result`. Jobs queued after
/// this one see the plane; nothing waits for it. With `useQueuedStates` the layers are measured as the main thread sees
/// them now, before the edits still queued for them; otherwise as the jobs queued before this one leave them. Main
/// thread only.
void queueSurfaceDeformation(const Editor& editor, const SurfaceDeformation::AveragePlaneQuery& query, bool activeOnly,
                             bool useQueuedStates, std::shared_ptr<SurfaceDeformation::AveragePlaneSlot> result);

} // namespace zq
