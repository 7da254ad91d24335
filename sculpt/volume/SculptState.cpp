#include "sculpt/volume/SculptState.h"

#include "sculpt/volume/runtime/LockedFifoQueue.h"
#include "sculpt/volume/runtime/SculptThread.h"

namespace morvane {

SculptState::SculptState(std::shared_ptr<SculptAllocator> pools, float resolution,
                         std::shared_ptr<LockedFifoQueue> releaseQueue)
    : blocks(std::move(pools)), resolution(resolution), m_releaseQueue(std::move(releaseQueue)) {}

SculptState::~SculptState() {
    if (!m_releaseQueue || isSculptThread()) return;
    // Freeing a large volume would cost the main thread a frame, and the GPU heaps belong to the sculpt thread.
    m_releaseQueue->push([blocks = std::move(blocks), surface = std::move(surface), gpu = std::move(gpu)] {});
}

cow<SculptState> SculptState::makeEmpty(float resolution) const {
    return cow<SculptState>::make(blocks.sharedPools(), resolution, m_releaseQueue);
}

} // namespace morvane
