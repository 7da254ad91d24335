/*
 * Turns frame start times into seconds per mode by adding the gap between two calls to timed
 * analytics events. One table describes the events, and a row's index is also the index of its
 * event in the object. A frame can count twice, once for its application mode and once for its
 * placement: mode index 0 with the desktop gizmo adds the same seconds to rows 0 and 3.
 */
#include "editor/panels/ModeUsage.h"

#include <algorithm>
#include <utility>

#include "engine/analytics/AnalyticsSystem.h"
#include "engine/core/Assert.h"

namespace zq {
namespace {

namespace analytics = morvane::analytics;

struct ModeEvent {
    const char* workflow;
    const char* subcategory;
    const char* subtype;
    /// For the placement modes: the mode's name, and whether it is the headset's.
    const char* placement = nullptr;
    bool headset = false;
};

/// The application modes first, in the order of `AppMode`; then the desktop's gizmo and surface placement, and the
/// headset's free, gizmo and surface placement.
constexpr ModeEvent kEvents[] = {
    {"APP", "Mode", "modeling"},
    {"APP", "Mode", "rendering"},
    {"APP", "Mode", "export"},
    {"AUTHORING", "Tools", "placement-mode", "Gizmo", false},
    {"AUTHORING", "Tools", "placement-mode", "Surface", false},
    {"AUTHORING", "Tools", "placement-mode", "Free", true},
    {"AUTHORING", "Tools", "placement-mode", "Gizmo", true},
    {"AUTHORING", "Tools", "placement-mode", "Surface", true},
};
// Indices into the table above: three application modes come first, so rows 3 and 4 are the
// desktop's and 5 to 7 the headset's. Inserting or moving a row means changing these too.
constexpr std::size_t kFirstDesktopPlacement = 3, kFirstHeadsetPlacement = 5;

analytics::Event makeEvent(const ModeEvent& row) {
    analytics::Event event(row.workflow, row.subcategory, "info", row.subtype);
    // Application mode rows leave the placement null and so carry neither of the two dimensions.
    if (row.placement) {
        event.add("x4r.placement_mode", std::optional<std::string_view>(row.placement), analytics::kDimensionsScope);
        event.add("x4r.vr_mode", std::optional<bool>(row.headset), analytics::kDimensionsScope);
    }
    return event;
}

/// The event of the placement mode, or none when the time counts nowhere.
std::optional<std::size_t> placementEvent(std::optional<PlacementMode> placement, bool headset) {
    // After this line an absent placement is possible only on the desktop.
    if (headset) placement = placement.value_or(PlacementMode::Free);
    if (!placement) return std::nullopt;
    switch (*placement) {
        case PlacementMode::Free:
            if (!headset) return std::nullopt;
            return kFirstHeadsetPlacement;
        // Surface gives 5 + 2 = 7 in the headset and 3 + 1 = 4 on the desktop.
        case PlacementMode::Gizmo: return headset ? kFirstHeadsetPlacement + 1 : kFirstDesktopPlacement;
        case PlacementMode::Surface: return headset ? kFirstHeadsetPlacement + 2 : kFirstDesktopPlacement + 1;
        default: MORVANE_FAIL("Invalid placement mode"); return std::nullopt;
    }
}

} // namespace

static_assert(std::size(kEvents) == ModeUsage::kEventCount);

ModeUsage::ModeUsage() = default;
ModeUsage::~ModeUsage() = default;

void ModeUsage::add(double frameStartSeconds, AppMode mode, std::optional<PlacementMode> placement,
                    bool headsetViewLive) {
    // The new start is stored while the old one is taken out, so each gap is counted once.
    const std::optional<double> lastFrameStart = std::exchange(m_lastFrameStart, frameStartSeconds);
    // A start time earlier than the last one counts as zero, so a total never shrinks.
    const double seconds = lastFrameStart ? std::max(0.0, frameStartSeconds - *lastFrameStart) : 0;
    // All eight events are made together, so the first one stands for the whole array.
    if (!m_events[0])
        for (std::size_t index = 0; index < kEventCount; ++index)
            m_events[index] = analytics::beginTimedAnalyticsEvent(makeEvent(kEvents[index]));
    const auto modeIndex = static_cast<std::size_t>(mode);
    // An index of 3 or more would add application time to a placement row.
    if (MORVANE_VERIFY(modeIndex < kFirstDesktopPlacement, "Invalid app mode"))
        m_events[modeIndex]->accumulatedSeconds += seconds;
    if (const std::optional<std::size_t> index = placementEvent(placement, headsetViewLive))
        m_events[*index]->accumulatedSeconds += seconds;
}

} // namespace zq
