#pragma once

#include "ui/widgets/ZoneGui.h"

// On/off widgets. The whole row is the target; adding one gives true in the frame in which it flips its value.
namespace zgui {

/// The box of a checkbox, which may also stand alone: a click on it flips the value. Its mark eases to the value.
struct CheckboxAtom {
    bool* value = nullptr;
    StateTokens fill, outline;
    /// Shows the half mark; a click then stores false.
    bool indeterminate = false;
    ZoneParams zone;

    /// True when the box itself was clicked.
    bool addTo(ZoneGui& gui, ZoneId id) const;
};

/// The track of a switch, which may also stand alone: a click on it flips the value, and its knob slides there.
struct SwitchAtom {
    bool* value = nullptr;
    StateTokens track, trackOutline, knob;
    ZoneParams zone;

    void addTo(ZoneGui& gui, ZoneId id) const;
};

struct Checkbox {
    LocString label;
    bool* value = nullptr;
    /// On in the accent colour.
    bool emphasized = false;
    /// Shows the half mark; a click then stores false.
    bool indeterminate = false;
    /// Kept for the screens that set it; a checkbox keeps its own width.
    bool stretchy = false;
    ZoneParams zone;

    bool addTo(ZoneGui& gui, ZoneId id) const;
};

struct Switch {
    LocString label;
    bool* value = nullptr;
    /// Fills the width, with the label first and the track at the far end.
    bool stretchy = false;
    bool emphasized = false;
    ZoneParams zone;

    /// The same tooltip enabled and disabled.
    Switch& setTooltip(const Tooltip& shown) {
        zone.setTooltip(shown);
        return *this;
    }

    bool addTo(ZoneGui& gui, ZoneId id) const;
};

} // namespace zgui
