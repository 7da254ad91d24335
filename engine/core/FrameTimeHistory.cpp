#include "engine/core/FrameTimeHistory.h"

#include <mutex>

namespace morvane {
namespace {

struct History {
    std::mutex mutex;
    std::deque<float> milliseconds;
};

History& history() {
    static History history;
    return history;
}

} // namespace

void recordFrameTime(float milliseconds) {
    History& shared = history();
    const std::lock_guard lock(shared.mutex);
    shared.milliseconds.push_back(milliseconds);
    while (shared.milliseconds.size() > kFrameTimeHistoryLength)
        shared.milliseconds.pop_front();
}

std::deque<float> frameTimeHistory() {
    History& shared = history();
    const std::lock_guard lock(shared.mutex);
    return shared.milliseconds;
}

} // namespace morvane
