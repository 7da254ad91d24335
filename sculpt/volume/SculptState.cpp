#include "sculpt/volume/SculptState.h"

#include "sculpt/volume/runtime/LockedFifoQueue.h"
#include "sculpt/volume/runtime/SculptThread.h"

namespace morvane {

SculptState::SculptState(std::shared_ptr<SculptAllocator> pools, float resolution,
                         std::shared_ptr<LockedFifoQueue> releaseQueue)
    : blocks(std::move(pools)), resolution(resolution), m_releaseQueue(std::move(releaseQueue)) {}

SculptState::~SculptState() {
    if (!m_releaseQueue || isSculptThread()) return;
    // Freeing a large volume would cost the main thread a frame, and the GPU heaps belong to the sculpt thread. The
    // ray-tracing data holds the chunks that it was built from.
    m_releaseQueue->push([blocks = std::move(blocks), surface = std::move(surface), gpu = std::move(gpu),
                          raytrace = std::move(raytrace)] {});
}

cow<SculptState> SculptState::makeEmpty(float resolution) const {
    return cow<SculptState>::make(blocks.sharedPools(), resolution, m_releaseQueue);
}

} // namespace morvane
