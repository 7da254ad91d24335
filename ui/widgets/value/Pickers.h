#pragma once

#include <span>

#include "ui/widgets/basic/Choices.h"

namespace zgui {

/// A title of a menu bar. Once one is open, hovering its siblings opens them.
struct Dropdown {
    LocString label;
    /// Adds the menu's options while it is open.
    std::function<void()> content;
    ZoneParams zone;

    void addTo(ZoneGui& gui, ZoneId id);
};

/// Chooses an entry of a list by its index. Adding it gives true when the user chose one.
struct Picker {
    enum class LabelStyle { Top, Side };

    LocString label;
    int32_t* value = nullptr;
    std::span<const LocString> labels;
    /// None, or one for each label.
    std::span<const SvgIcon> icons;
    /// Makes each of `count` entries, in place of the labels and icons.
    std::function<Option(int32_t index)> entry;
    int32_t count = 0;
    bool quiet = false;
    /// The label and the button go to the two ends of a row.
    bool justify = false;
    bool stretchy = false;
    LabelStyle labelStyle = LabelStyle::Top;
    /// A choice also closes the popovers that the picker is in.
    bool closePopups = true;
    ZoneParams zone;

    /// The same tooltip enabled and disabled.
    Picker& setTooltip(const Tooltip& shown) {
        zone.setTooltip(shown);
        return *this;
    }

    bool addTo(ZoneGui& gui, ZoneId id);
};

/// Edits the saturation along x and the value along y.
struct ColorAreaAtom {
    hsvcolor* color = nullptr;
    ZoneParams zone;

    /// `triggered` says that the colour was written.
    ZoneFlags addTo(ZoneGui& gui, ZoneId id) const;
};

// Bars that edit one component of a colour along x; the hue wraps round.
struct HueBarAtom {
    hsvcolor* color = nullptr;
    ZoneParams zone;

    ZoneFlags addTo(ZoneGui& gui, ZoneId id) const;
};

struct SatBarAtom {
    hsvcolor* color = nullptr;
    ZoneParams zone;

    ZoneFlags addTo(ZoneGui& gui, ZoneId id) const;
};

struct ValBarAtom {
    hsvcolor* color = nullptr;
    ZoneParams zone;

    ZoneFlags addTo(ZoneGui& gui, ZoneId id) const;
};

} // namespace zgui
