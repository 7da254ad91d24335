#pragma once

#include <functional>
#include <utility>

#include "ui/signals/Signal.h"
#include "ui/widgets/Metrics.h"
#include "ui/widgets/zone/Zone.h"

namespace zgui {

/// Where a popover or a tooltip stands, relative to its owner.
enum class Placement {
    Left,
    Right,
    Below,
    Above,
    BelowStart,
    AboveStart,
    AtDwellPoint,
    AtPointer,
    AtSecondaryClick,
    AtPrimaryPress
};

/// The widest that a tooltip's title runs before it wraps, in interface units.
inline constexpr float kTooltipWrapWidth = 320;

struct Tooltip {
    /// Wraps at `kTooltipWrapWidth`.
    LocString title;
    /// Adds the content, in place of the title.
    std::function<void()> body;
    /// The command whose shortcut is shown after the title.
    std::optional<SignalPayload> shortcut;
    Placement placement = Placement::AtDwellPoint;
    double delaySeconds = 0.5;
    ColorToken color = ColorToken::background_elevated;
    ColorToken textColor = ColorToken::gray_800;
};

/// A floating panel. By default a secondary click on its owner opens it, and it closes on a press on the owner or
/// outside, or when something inside it propagates a trigger.
struct Popover {
    std::function<void()> content;
    Placement placement = Placement::AtSecondaryClick;
    TriggerCondition open = opensOn(TriggerEvent::OnSecondaryRelease);
    TriggerCondition close = closesOn(TriggerEvent::ChildTriggeredOrCanceled | TriggerEvent::OnPrimaryOrSecondaryPress,
                                      TriggerLocation::Self | TriggerLocation::Outside);
    ColorToken color = ColorToken::background_elevated;
    float spacing = 8;
    Insets margin, padding = Insets::all(8);
    bool rounded = true;
    /// Its panel's tail points at the owner, from the side of its placement.
    bool tail = false;
    bool blocksPointer = true;
    /// Kept inside its owner as well as the window, as a contextual menu stays clear of the bars around its view.
    bool insideOwner = false;
};

struct NumericInput;

/// The one popup in which the number of every numeric field is typed. A field that is drawn for typing hands itself to
/// `bind`, carries the popover on its value button, and then learns from `finish` whether a typed value was stored.
struct NumericInputPopup {
    /// The popover draws `content` with the toolkit's popover defaults.
    NumericInputPopup(std::function<void(const NumericInput&)> bind, std::function<void()> content,
                      std::function<bool()> finish)
        : popover{.content = std::move(content)}, bind(std::move(bind)), finish(std::move(finish)) {}

    Popover popover;
    std::function<void(const NumericInput&)> bind;
    std::function<bool()> finish;
};

/// The properties that every widget has. Tooltips and popovers need a widget that the pointer can hit.
struct ZoneParams {
    /// Replaces the identity of the call site; needed where a loop's items come and go.
    std::optional<ZoneId> id;
    bool enabled = true;
    /// Otherwise that of the enclosing container, or Medium.
    std::optional<Size> size;
    /// With border and padding. 0 leaves the widget its own size.
    float width = 0, height = 0, depth = 0;
    Vec2 maxDims{kInfinity, kInfinity};
    float maxDepth = kInfinity;
    std::optional<Overflow> overflow;
    Insets margin, border, padding;
    std::optional<Anchor> anchor;
    bool ergonomicOrder = false;
    int dragGroup = 0, dropGroup = 0;
    std::optional<Popover> popover;
    std::optional<Tooltip> tooltip;
    /// Shown in place of the tooltip while the widget is disabled; without it a disabled widget shows none.
    std::optional<Tooltip> disabledTooltip;

    /// The tooltip for the widget's state: the enabled or the disabled one.
    const Tooltip* currentTooltip() const;
    /// Shows `shown` in both states, until a disabled tooltip is set afterwards.
    void setTooltip(const Tooltip& shown);
    /// The corner radius of a widget whose look keeps the one that its popover or tooltip gives it: 7 with a tooltip,
    /// else 10 with a popover, else `own`.
    float cornerRadiusWith(float own) const;
};

} // namespace zgui

namespace zq {

/// The application's standard information tooltip: a bold title over a message that wraps at `maxWidth`.
zgui::Tooltip makeInfoMessage(LocString title, LocString message, float maxWidth = 280);

} // namespace zq
