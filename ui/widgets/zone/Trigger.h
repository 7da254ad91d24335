/*
 * Decides whether what happened to a zone in a frame should trigger, open or close it. A
 * `TriggerOccurrence` records events, click count, pointer location and zone state;
 * `TriggerCondition::matches` holds it against what is wanted, and all four tests must pass. The
 * enums are bit flags, so one condition can accept several events, places or states.
 */
#pragma once

#include <cstdint>

#include "engine/core/EnumFlags.h"

namespace zgui {

enum class TriggerEvent : uint8_t {
    None = 0,
    /// The caller asks for another open state than the zone has.
    Manual = 1 << 0,
    ChildTriggeredOrCanceled = 1 << 1,
    OnPrimaryPress = 1 << 2,
    OnPrimaryRelease = 1 << 3,
    OnSecondaryPress = 1 << 5,
    OnSecondaryRelease = 1 << 6,
    // Inside the braces the enumerators still have the underlying integer type, so these unions
    // need no operators of the enum itself.
    OnPrimaryOrSecondaryPress = OnPrimaryPress | OnSecondaryPress,
    OnPrimaryOrSecondaryRelease = OnPrimaryRelease | OnSecondaryRelease,
    OnPrimaryPressOrRelease = OnPrimaryPress | OnPrimaryRelease,
    OnSecondaryPressOrRelease = OnSecondaryPress | OnSecondaryRelease,
    OnPrimaryOrSecondaryPressOrRelease = OnPrimaryPressOrRelease | OnSecondaryPressOrRelease,
};
MORVANE_ENUM_FLAGS(TriggerEvent);

/// Where the pointer was, relative to the zone.
enum class TriggerLocation : uint8_t {
    None = 0,
    Self = 1,
    Descendent = 2,
    Outside = 4,
    Inside = Self | Descendent,
    Anywhere = Inside | Outside
};
MORVANE_ENUM_FLAGS(TriggerLocation);

enum class TriggerZoneState : uint8_t {
    None = 0,
    OnDisabled = 1,
    OnOpened = 2,
    OnClosed = 4,
    OnEnabled = OnOpened | OnClosed,
    OnAnyState = OnDisabled | OnEnabled
};
MORVANE_ENUM_FLAGS(TriggerZoneState);

/// What happened to one zone in one frame.
struct TriggerOccurrence {
    TriggerEvent events = TriggerEvent::None;
    int clickCount = 0;
    TriggerLocation location = TriggerLocation::None;
    TriggerZoneState zoneState = TriggerZoneState::None;
};

/// When a zone is to trigger, open or close.
struct TriggerCondition {
    static constexpr int kAnyCount = -1;

    // Left at None, the condition never matches.
    TriggerEvent event = TriggerEvent::None;
    /// 2 for a double click.
    int pressCount = kAnyCount;
    /// With a cycle of 2, the fourth quick press counts as the second.
    int pressCycle = 0;
    TriggerLocation location = TriggerLocation::Self;
    TriggerZoneState zoneState = TriggerZoneState::OnAnyState;

    constexpr bool matches(const TriggerOccurrence& occurred) const {
        const TriggerEvent common = event & occurred.events;
        // With a cycle of 3, a fifth click gives (5 - 1) % 3 + 1 = 2. A count of 0 is kept as it
        // is; a cycle of 1 would turn it into 1.
        const int count = pressCycle > 0 && occurred.clickCount > 0 ? (occurred.clickCount - 1) % pressCycle + 1
                                                                    : occurred.clickCount;
        // A manual request skips the count, but only if no other event came with it.
        const bool countFits =
            pressCount == kAnyCount || pressCount == count || occurred.events == TriggerEvent::Manual;
        // Manual and child events pass wherever the pointer is, provided that the condition asks
        // for them.
        const bool locationFits = hasAny(common, TriggerEvent::Manual | TriggerEvent::ChildTriggeredOrCanceled) ||
                                  hasAny(location, occurred.location);
        return common != TriggerEvent::None && countFits && locationFits && hasAny(zoneState, occurred.zoneState);
    }
};

// An open zone does not match, so repeating the event has no effect on it.
constexpr TriggerCondition opensOn(TriggerEvent event) {
    return {.event = event, .zoneState = TriggerZoneState::OnClosed};
}

// With Outside as the location, a press elsewhere closes an open zone.
constexpr TriggerCondition closesOn(TriggerEvent event, TriggerLocation location = TriggerLocation::Self) {
    return {.event = event, .location = location, .zoneState = TriggerZoneState::OnOpened};
}

} // namespace zgui
