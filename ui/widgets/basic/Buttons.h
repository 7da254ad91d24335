#pragma once

#include "ui/widgets/ZoneGui.h"

// Adding a button gives true in the frame in which it triggers; it then also raises its signal. With `closePopup` the
// trigger closes the popover that the button is in.
namespace zgui {

/// The button of toolbars and palettes.
struct ActionButton {
    SvgIcon icon = SvgIcon::None;
    LocString label;
    std::optional<SignalPayload> signal;
    bool selected = false;
    /// No background at rest.
    bool quiet = false;
    /// Selected in the accent colour.
    bool emphasized = false;
    /// No background in any state.
    bool transparent = false;
    bool stretchy = false;
    bool closePopup = false;
    /// Keeps the border and padding of the zone parameters.
    bool customSizing = false;
    /// With any other than Contain, the label stretches.
    Overflow labelOverflow = Overflow::Contain;
    /// With no event, a click (`ZoneGui::clickEvent`).
    TriggerCondition activate;
    ZoneParams zone;

    /// The same tooltip enabled and disabled.
    ActionButton& setTooltip(const Tooltip& shown) {
        zone.setTooltip(shown);
        return *this;
    }
    /// One tooltip while enabled and another while disabled.
    ActionButton& setTooltips(const Tooltip& enabled, const Tooltip& disabled) {
        zone.tooltip = enabled;
        zone.disabledTooltip = disabled;
        return *this;
    }
    ActionButton& setSignal(Signal raised, int32_t payload = 0) {
        signal = SignalPayload{raised, payload};
        return *this;
    }
    /// A popover with the toolkit's defaults around `content`, in place of any earlier one.
    ActionButton& setPopover(std::function<void()> content) {
        zone.popover = Popover{.content = std::move(content)};
        return *this;
    }

    bool addTo(ZoneGui& gui, ZoneId id);
};

/// The pill-shaped button of dialogs and forms.
struct Button {
    enum class Variant { Primary, Secondary, Accent, Negative, StaticWhite, StaticBlack };
    enum class Style { Fill, Outline };

    SvgIcon icon = SvgIcon::None;
    LocString label;
    std::optional<SignalPayload> signal;
    Variant variant = Variant::Primary;
    Style style = Style::Fill;
    /// Kept for the screens that set it; the button draws the same either way.
    bool pending = false;
    bool stretchy = false;
    bool closePopup = false;
    /// With no event, a click (`ZoneGui::clickEvent`).
    TriggerCondition activate;
    ZoneParams zone;

    Button& setSignal(Signal raised, int32_t payload = 0) {
        signal = SignalPayload{raised, payload};
        return *this;
    }

    bool addTo(ZoneGui& gui, ZoneId id);
};

struct CloseButton {
    std::optional<SignalPayload> signal;
    /// White, for a picture or a coloured background; `dark` then makes it hover black.
    bool transparent = false, dark = false;
    bool closePopup = false;
    ZoneParams zone;

    bool addTo(ZoneGui& gui, ZoneId id);
};

/// A square button that shows a material on a sphere, or a model.
struct CustomButton {
    CustomButtonType type = CustomButtonType::Material;
    uint64_t reference = 0;
    bool selected = false;
    /// The colours that a screen file gives the button; its frame takes its background's.
    StateTokens color = kStrongContent;
    /// With no event, a click (`ZoneGui::clickEvent`).
    TriggerCondition activate;
    ZoneParams zone;

    /// The same tooltip enabled and disabled.
    CustomButton& setTooltip(const Tooltip& shown) {
        zone.setTooltip(shown);
        return *this;
    }

    bool addTo(ZoneGui& gui, ZoneId id) const;
};

/// A small text tab, for a second row of tabs. It needs no TabGroup.
struct DetailTab {
    SvgIcon icon = SvgIcon::None;
    LocString label;
    bool selected = false;
    ZoneParams zone;

    bool addTo(ZoneGui& gui, ZoneId id);
};

/// The padding at the ends of an action button without a label.
inline constexpr SizeRow kActionEdgePadding{0, 0, 2, 3, 6, 9, 12};

/// In a compact container, makes the next zone share its borders with its neighbours and be square towards them.
void joinNeighbours(ZoneGui& gui, ZoneStyle& style);

/// Shows the open zone's popups, closes it, and raises the signal if it triggered.
bool finishButton(ZoneGui& gui, const ZoneParams& params, const std::optional<SignalPayload>& signal,
                  bool tooltipBesidePopover = true);

} // namespace zgui
