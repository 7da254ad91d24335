#pragma once

#include <string_view>
#include <variant>
#include <vector>

#include "ui/units/FloatFunctor.h"
#include "ui/units/FormatFloat.h"
#include "ui/widgets/ZoneGui.h"

namespace zgui {

/// A number between a minus and a plus button; clicking it opens a popover to type another. Adding it gives true when a
/// button was pressed or a typed value was stored.
struct NumericInput {
    LocString label;
    std::variant<std::monostate, int32_t*, float*> value;
    double min = 0, max = 0;
    /// 0 leaves the buttons out.
    double step = 1;
    /// The only values allowed, and nothing can be typed. The buttons move the place in this list by the step, and
    /// min and max then bound the place, not the value. A value that is not listed moves to its neighbour in value,
    /// which needs the list in ascending order.
    std::vector<double> list;
    /// The buttons double and halve.
    bool logarithmic = false;
    /// The label is the tooltip instead of standing above.
    bool compact = false;
    bool stretchy = true, stretchySteps = false;
    const FormatFloat* formatter = nullptr;
    const FormatFloat* popoverFormatter = nullptr;
    /// In place of the label.
    LocString popoverTitle;
    const ParseFloat* parser = nullptr;
    /// For typed values, after clamping.
    const FloatFunctor* entryFilter = nullptr;
    ZoneParams zone;

    /// The same tooltip whether the input is enabled or not.
    NumericInput& setTooltips(const Tooltip& shown) {
        zone.setTooltip(shown);
        return *this;
    }

    bool addTo(ZoneGui& gui, ZoneId id) const;
};

/// Installs in the zone GUI the popup in which numeric fields are typed: a field that takes the keys, or without a
/// keyboard a keypad, with Cancel and OK. Once, at start.
void installNumericInputPopup();

/// Stores a typed number into the field whose popup is open: read by its parser, held within its limits, filtered, and
/// cut toward zero for a whole number. False, with the value untouched, when the text reads as no number or no popup
/// is open.
bool commitNumericText(std::string_view text);

} // namespace zgui
