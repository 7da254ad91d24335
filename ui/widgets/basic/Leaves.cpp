/*
 * Draws the pieces that hold no children: lines, gaps, icons, pictures and colour chips. Each lets
 * the parent frame apply its zone parameters and then sets its own look and colours. Divider,
 * Spacer and Icon need a single `leaf` call, whereas Image and ColorSwatch open a zone and end it
 * at once, because their popups have to be shown in between. Divider and Spacer take their
 * direction from the stack they are added to unless they are given one.
 */
#include "ui/widgets/basic/Leaves.h"

namespace zgui {

using enum ColorToken;

namespace {

/// A line of the classes that have no thickness of their own shows only where dims are given.
ColorToken defaultColor(Size size) {
    switch (size) {
        case Size::Small:
        case Size::Medium: return gray_200;
        case Size::Large: return gray_800;
        default: return static_white;
    }
}

} // namespace

bool Divider::addTo(ZoneGui& gui, ZoneId id) const {
    constexpr SizeRow kThickness{0, 0, 0, 1, 2, 4};
    const Size size = gui.sizeOf(zone);
    // By default the line runs across its stack: in a Row, axis 0, `along` becomes 1 and the line
    // stands upright.
    const int along = orientation ? static_cast<int>(*orientation) : 1 - static_cast<int>(gui.frame().orient());
    const int across = 1 - along;

    Vec2 dims, margin;
    dims[across] = kThickness[size];
    // Only the start margin across the line counts, and it is used on both sides: 6 gives 6 before
    // and 6 after. Margins along the line are dropped when `style.margin` is replaced below.
    margin[across] = zone.margin.start[across];
    ZoneRequest request = gui.frame().applyParams(zone, dims, kWidgetDepth);
    request.look = {.kind = LookKind::Divider, .cornerRadius = rounded ? 1.f : 0.f};
    ZoneStyle& style = request.style;
    style.debugName = "Divider";
    style.margin = {margin, margin};
    style.stretch[along] = true;
    // A clickable line ignores `color` and `opacity`, since it needs a tint for each state, and it
    // triggers on the press.
    if (clickable) {
        style.hitMode = HitMode::Target;
        style.activate.event = TriggerEvent::OnPrimaryPress;
        style.background = {gui.tint(gray_400, 0.1f), gui.tint(gray_500, 0.2f), gui.tint(gray_600, 0.5f)};
    } else {
        // An opacity of 0 counts as not given and draws the line in full; 0.5 stays 0.5.
        const uint32_t line = gui.tint(color.value_or(defaultColor(size)), opacity != 0 ? opacity : 1);
        style.background = {line, line, line};
    }
    return gui.leaf(id, request).triggered;
}

ZoneFlags Spacer::addTo(ZoneGui& gui, ZoneId id) const {
    const int along = static_cast<int>(axis.value_or(gui.frame().orient()));
    Vec2 dims;
    dims[along] = size;
    ZoneRequest request = gui.frame().applyParams(zone, dims);
    request.style.debugName = "Spacer";
    // Stretched across the stack, so that the gap can catch a drop over its whole breadth.
    request.style.stretch[1 - along] = true;
    // Only `dropped` is passed on; the other flags keep their defaults.
    return {.dropped = gui.leaf(id, request).dropped};
}

void Icon::addTo(ZoneGui& gui, ZoneId id) const {
    ZoneRequest request = gui.frame().applyParams(zone, Vec2(kIconSize[gui.sizeOf(zone)]));
    request.look = {.kind = LookKind::Icon, .icon = icon};
    request.style.debugName = "Icon";
    request.style.background = gui.colors(color);
    gui.leaf(id, request);
}

ZoneFlags Image::addTo(ZoneGui& gui, ZoneId id) const {
    // A copy, as the method is const and the border is replaced; the popups below still use the
    // caller's parameters.
    ZoneParams params = zone;
    // A hairline about the picture; the border at its back, which lifts the picture off what it lies on, is the
    // caller's.
    params.border = {Vec2(1), Vec2(1), zone.border.back, 0};
    ZoneRequest request = gui.frame().applyParams(params);
    request.look = {.kind = LookKind::Rect, .cornerRadius = rounding, .picture = picture};
    request.style.outline = gui.colors(selected ? StateTokens{static_blue_900, static_blue_1000, static_blue_1100}
                                                : StateTokens{none, gray_400, gray_900});
    request.style.debugName = "Image";
    request.style.hitMode = hittable ? HitMode::Target : HitMode::None;
    // A trigger chosen by the caller replaces the usual click.
    request.style.activate.event = triggerOn != TriggerEvent::None ? triggerOn : gui.clickEvent();

    const ZoneResult result = gui._openZone(id, request);
    gui.showPopups(zone);
    gui.end();

    // The callbacks run after `end`, so zones that they add go to the parent and not into the
    // picture.
    const int clicks = result.clickCount();
    if (result.clicked && onClick) onClick();
    // The count must match exactly: at 2 only `onDoubleClick` runs of these three, and at 4 none
    // does. `onClick` runs in addition to them.
    if (clicks == 1 && onSingleClick) onSingleClick();
    if (clicks == 2 && onDoubleClick) onDoubleClick();
    if (clicks == 3 && onTripleClick) onTripleClick();
    return gui.flagsOf(result);
}

void ColorSwatch::addTo(ZoneGui& gui, ZoneId id) {
    // The width of the ring round a selected chip.
    constexpr float kSelectedRing = 3;
    const Size size = gui.sizeOf(zone);
    // A popover that opens on the primary press appears where the press was. This overwrites the
    // caller's placement; popovers with other triggers keep theirs.
    if (zone.popover && hasAny(zone.popover->open.event, TriggerEvent::OnPrimaryPress))
        zone.popover->placement = Placement::AtPrimaryPress;
    ZoneParams params = zone;
    if (selected) params.border = Insets::all(kSelectedRing);
    ZoneRequest request = gui.frame().applyParams(params, Vec2(kControlHeight[size]));
    request.look = {.kind = LookKind::RoundedBox, .cornerRadius = controlCornerRadius(size, gui.frame().inHeadset)};
    request.style.debugName = "ColorSwatch";
    request.style.stretch[0] = stretchy;
    request.style.background = StateColors::all(color);
    // Unselected, the edge is the chip's own colour mixed with a little `gray_1000`, so it shows
    // on a background of the same colour.
    request.style.outline =
        StateColors::all(selected ? gui.color(static_blue_900) : blendPackedColor(color, gui.color(gray_1000), 0.1f));

    gui._openZone(id, request);
    gui.showPopups(zone);
    gui.end();
}

} // namespace zgui
