#pragma once

// How long the user spends in each application mode and with each way of placing the brush, as timed analytics
// events that the analytics system sends with their time so far whenever it flushes them.

#include <array>
#include <memory>
#include <optional>

#include "ui/signals/Payloads.h"

namespace morvane::analytics {
struct AggregateTimedEvent;
}

namespace zq {

class ModeUsage {
public:
    ModeUsage();
    ~ModeUsage();
    ModeUsage(const ModeUsage&) = delete;
    ModeUsage& operator=(const ModeUsage&) = delete;

    /// Adds the time from the start of the frame before to `frameStartSeconds` to this frame's mode, and to its
    /// placement mode: the one in force for the input in use, none without a brush. The first frame, which follows
    /// none, adds nothing. On the desktop free placement counts nowhere; in the headset no brush counts as free. The
    /// events are made at the first call and kept until the object goes. Main thread.
    void add(double frameStartSeconds, AppMode mode, std::optional<PlacementMode> placement, bool headsetViewLive);

    static constexpr std::size_t kEventCount = 8;

private:
    std::array<std::shared_ptr<morvane::analytics::AggregateTimedEvent>, kEventCount> m_events;
    std::optional<double> m_lastFrameStart;
};

} // namespace zq
