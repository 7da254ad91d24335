#pragma once

#include "ui/widgets/ZoneGui.h"

// Tabs and the rows of menus. The caller keeps the selection and says each frame which one is selected.
namespace zgui {

/// A strip of tabs, with a bar that marks the selected one.
struct TabGroup {
    Orient orient = Orient::Horizontal;
    Align crossAlign = Align::Start;
    /// No track under the tabs.
    bool quiet = false;
    bool compact = false;
    ZoneParams zone;

    ContainerResult addTo(ZoneGui& gui, ZoneId id) const;
};

/// The track of a tab group, or the marker of its selected tab: a bar along `orient`, placed by its anchor.
struct TabAtom {
    Orient orient = Orient::Horizontal;
    StateTokens color;
    ZoneParams zone;

    void addTo(ZoneGui& gui, ZoneId id) const;
};

struct Tab {
    SvgIcon icon = SvgIcon::None;
    LocString label;
    std::optional<SignalPayload> signal;
    bool selected = false;
    ZoneParams zone;

    /// The same tooltip enabled and disabled.
    Tab& setTooltip(const Tooltip& shown) {
        zone.setTooltip(shown);
        return *this;
    }

    bool addTo(ZoneGui& gui, ZoneId id);
};

/// One row of a menu or a list.
struct Option {
    SvgIcon icon = SvgIcon::None;
    LocString label;
    /// A second text at the far end, such as a shortcut.
    LocString detail;
    std::optional<SignalPayload> signal;
    /// With a value, the row has a column for a check mark.
    std::optional<bool> selected;
    /// Hovers in the accent colour.
    bool emphasized = false;
    bool closePopup = false;
    ZoneParams zone;

    /// The same tooltip enabled and disabled.
    Option& setTooltip(const Tooltip& shown) {
        zone.setTooltip(shown);
        return *this;
    }

    bool addTo(ZoneGui& gui, ZoneId id);
};

} // namespace zgui
