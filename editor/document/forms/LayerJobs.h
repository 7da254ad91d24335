#pragma once

#include "engine/core/Namespaces.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"

namespace zq {

/// Queues `job(SculptLevelSet&)` for the sculpt thread. It runs even if the layer's form is freed meanwhile, because a
/// copy of the form that is queued behind it needs its result.
template <class Job>
auto submitToLayer(const std::shared_ptr<SculptLayer>& layer, Job job) {
    return layer->manager().submit(
        layer, [keptAlive = layer, job = std::move(job)](SculptLevelSet& levelSet) mutable { return job(levelSet); });
}

} // namespace zq
