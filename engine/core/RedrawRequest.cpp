/*
 * Merges redraw requests into one atomic flag, read and cleared in a single step so that no
 * request slips in between.
 */
#include "engine/core/RedrawRequest.h"

#include <atomic>

namespace morvane {
namespace {

// Starts set, so the first take succeeds with no request made.
std::atomic<bool> gRedrawRequested{true};

} // namespace

void requestRedraw() {
    gRedrawRequested.store(true, std::memory_order_release);
}

bool takeRedrawRequest() {
    return gRedrawRequested.exchange(false, std::memory_order_acq_rel);
}

} // namespace morvane
