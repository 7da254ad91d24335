#pragma once

#include "ui/widgets/ZoneGui.h"

// Lines, gaps and pictures.
namespace zgui {

/// A line across its container, 1, 2 or 4 thick at the sizes Small, Medium and Large. The start margin across it is
/// used on both sides. Gives true when it is clickable and pressed.
struct Divider {
    /// Otherwise across the container's direction.
    std::optional<Orient> orientation;
    std::optional<ColorToken> color;
    float opacity = 1;
    bool rounded = true;
    bool clickable = false;
    ZoneParams zone;

    bool addTo(ZoneGui& gui, ZoneId id) const;
};

/// Empty space, which can be a drop target.
struct Spacer {
    float size = 0;
    /// Otherwise along the container's direction.
    std::optional<Orient> axis;
    ZoneParams zone;

    ZoneFlags addTo(ZoneGui& gui, ZoneId id) const;
};

struct Icon {
    SvgIcon icon = SvgIcon::None;
    StateTokens color = kNeutralContent;
    ZoneParams zone;

    void addTo(ZoneGui& gui, ZoneId id) const;
};

/// A clickable picture, as large as its zone parameters say.
struct Image {
    Picture picture;
    bool selected = false;
    float rounding = 0;
    /// A picture that only shows, as in a tooltip, lets the pointer through to what lies under it.
    bool hittable = true;
    /// When it triggers: at once on the press for a picture that is grabbed; with no event, on a click
    /// (`ZoneGui::clickEvent`).
    TriggerEvent triggerOn = TriggerEvent::None;
    std::function<void()> onClick, onSingleClick, onDoubleClick, onTripleClick;
    ZoneParams zone;

    ZoneFlags addTo(ZoneGui& gui, ZoneId id) const;
};

/// A chip of a packed sRGB colour. It reacts only by opening its popover.
struct ColorSwatch {
    uint32_t color = 0;
    bool stretchy = false;
    /// A selected chip is ringed in the selection's blue.
    bool selected = false;
    ZoneParams zone;

    void addTo(ZoneGui& gui, ZoneId id);
};

} // namespace zgui
