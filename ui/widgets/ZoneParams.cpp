#include "ui/widgets/ZoneParams.h"

#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Text.h"

namespace zgui {

const Tooltip* ZoneParams::currentTooltip() const {
    const std::optional<Tooltip>& current = enabled ? tooltip : disabledTooltip;
    return current ? &*current : nullptr;
}

void ZoneParams::setTooltip(const Tooltip& shown) {
    tooltip = shown;
    disabledTooltip = shown;
}

float ZoneParams::cornerRadiusWith(float own) const {
    constexpr float kWithTooltip = 7, kWithPopover = 10;
    if (tooltip) return kWithTooltip;
    return popover ? kWithPopover : own;
}

ZoneRequest ZoneParams::request(Vec2 defaultSize, float defaultDepth) const {
    const Vec2 frame = (border + padding).total();
    const Vec2 wanted{width != 0 ? width : defaultSize.x, height != 0 ? height : defaultSize.y};
    const float frameDepth = (border + padding).depthTotal();
    ZoneRequest request{.style = {.overflow = overflow.value_or(Overflow::Contain),
                                  .margin = margin,
                                  .border = border,
                                  .padding = padding,
                                  .minDims = max(wanted - frame, Vec2{}),
                                  .maxDims = max(maxDims - frame, Vec2{}),
                                  .minDepth = std::max((depth != 0 ? depth : defaultDepth) - frameDepth, 0.f),
                                  .maxDepth = std::max(maxDepth - frameDepth, 0.f),
                                  .ergonomicOrder = ergonomicOrder,
                                  .anchor = anchor,
                                  .enabled = enabled,
                                  .dragGroup = dragGroup,
                                  .dropGroup = dropGroup}};
    ZoneStyle& style = request.style;
    if (const Tooltip* shown = currentTooltip()) style.dwellSeconds = shown->delaySeconds;
    if (popover || style.dwellSeconds) style.hitMode = HitMode::Backing;
    if (popover) {
        style.open = popover->open;
        style.close = popover->close;
    }
    return request;
}

Tooltip makeInfoMessage(LocString title, LocString message, float maxWidth) {
    constexpr float kBorder = 16;
    // The heading stands in the card, so the tooltip has no title line of its own.
    return {.body = [title, message, maxWidth] {
        const auto card =
            gui().add(Col{.spacing = 12, .zone = {.maxDims = {maxWidth, kInfinity}, .border = Insets::all(kBorder)}});
        // The texts wrap within the card's border.
        const Vec2 textMax{std::max(maxWidth - 2 * kBorder, 0.0f), kInfinity};
        if (!title.empty())
            gui().add(Heading{.label = title, .zone = {.maxDims = textMax, .overflow = Overflow::Wrap}});
        if (!message.empty())
            gui().add(Body{.label = message, .zone = {.maxDims = textMax, .overflow = Overflow::Wrap}});
    }};
}

} // namespace zgui
