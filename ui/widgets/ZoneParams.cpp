/*
 * Translates the properties that a caller sets on a widget into the request that opens its zone,
 * and settles which tooltip and corner radius go with them. `applyParams` takes the dwell delay
 * from `currentTooltip`, so the request follows the widget's enabled state. `makeInfoMessage`
 * builds a tooltip whose widgets are added only when its body runs.
 */
#include "ui/widgets/ZoneParams.h"

#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Text.h"

namespace zgui {

// The pointer leads into these parameters, so it holds only while they live and the tooltip is not
// replaced.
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
    // Looks at `tooltip` itself, not at `currentTooltip`, so disabling a widget does not change
    // its shape.
    if (tooltip) return kWithTooltip;
    return popover ? kWithPopover : own;
}

ZoneRequest ZoneFrame::applyParams(const ZoneParams& params, Vec2 defaultSize, float defaultDepth) const {
    // Callers give sizes with border and padding, while the style wants the content's, so the
    // frame is taken off: a width of 100 with a border of 1 and a padding of 8 on both sides
    // leaves 82. A frame larger than the size leaves 0, and an infinite maximum stays infinite.
    const Insets frame = params.border + params.padding;
    const Vec2 wanted{params.width != 0 ? params.width : defaultSize.x,
                      params.height != 0 ? params.height : defaultSize.y};
    ZoneRequest request{
        .style = {.overflow = params.overflow.value_or(Overflow::Contain),
                  .margin = params.margin,
                  .border = params.border,
                  .padding = params.padding,
                  .minDims = max(wanted - frame.total(), Vec2{}),
                  .maxDims = max(params.maxDims - frame.total(), Vec2{}),
                  .minDepth = std::max((params.depth != 0 ? params.depth : defaultDepth) - frame.depthTotal(), 0.f),
                  .maxDepth = std::max(params.maxDepth - frame.depthTotal(), 0.f),
                  .ergonomicOrder = params.ergonomicOrder,
                  .anchor = params.anchor,
                  .enabled = params.enabled,
                  .dragGroup = params.dragGroup,
                  .dropGroup = params.dropGroup}};
    ZoneStyle& style = request.style;
    if (const Tooltip* shown = params.currentTooltip()) style.dwellSeconds = shown->delaySeconds;
    // A popover or tooltip needs a zone that the pointer can hit. Callers that want another mode
    // set it on the returned request, as `buttonRequest` does.
    if (params.popover || style.dwellSeconds) style.hitMode = HitMode::Backing;
    if (params.popover) {
        style.open = params.popover->open;
        style.close = params.popover->close;
    }
    return request;
}

} // namespace zgui

namespace zq {

using namespace zgui;

zgui::Tooltip makeInfoMessage(LocString title, LocString message, float maxWidth) {
    constexpr float kBorder = 16;
    // The heading stands in the card, so the tooltip has no title line of its own.
    return {.body = [title, message, maxWidth] {
        // The column closes when `card` goes out of scope, so the texts must be added while it
        // lives. At a `maxWidth` of 280 they get 280 - 2 * 16 = 248.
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

} // namespace zq
