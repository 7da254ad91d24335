/*
 * Turns descriptions of containers into zone requests and opens them. Row, Col, Panel, Table and
 * RootSpace let the parent frame apply the zone parameters, fill in the style, and return with the
 * zone still open, so that what the caller adds next becomes a child for as long as the result
 * lives. Dialog instead runs its content callback itself, only while it is open, and closes its
 * zone before it returns. Row and Col share one request builder, so a change there reaches both.
 */
#include "ui/widgets/basic/Containers.h"

namespace zgui {
namespace {

using enum ColorToken;

// Popups are shown while the new zone is the current one, before children are added. The size
// class comes from `params` and overwrites one set in `frame`.
ContainerResult openContainer(ZoneGui& gui, ZoneId id, const ZoneRequest& request, const ZoneParams& params,
                              ZoneFrameInit frame = {}, ChildRecord record = ChildRecord::Zone,
                              bool tooltipBesidePopover = true) {
    frame.size = params.size;
    const ZoneResult result = gui._openZone(id, request, frame, record);
    gui.showPopups(params, tooltipBesidePopover);
    return {gui, result};
}

/// A stack, a grid or a surface that opens a popover is rounded as the popover's panel is.
void roundForPopover(const ZoneParams& params, ZoneLook& look) {
    constexpr float kWithPopover = 10;
    if (params.popover) look.cornerRadius = kWithPopover;
}

void makeClickable(const ZoneGui& gui, ZoneStyle& style) {
    style.hitMode = HitMode::Backing;
    style.activate.event = gui.clickEvent();
}

/// What Row and Col have in common.
template <class Stack>
ZoneRequest stackRequest(const ZoneGui& gui, const Stack& stack, Orient orient,
                         std::optional<ColorToken> selectedFill) {
    ZoneRequest request = gui.frame().applyParams(stack.zone);
    request.look = {.kind = LookKind::Rect, .picture = stack.image};
    ZoneStyle& style = request.style;
    style.debugName = orient == Orient::Horizontal ? "Row" : "Col";
    style.orient = orient;
    // Along and across swap with the orientation: `alignH` spreads the children of a Row, but in a
    // Col it only places them sideways.
    style.mainAlign = orient == Orient::Horizontal ? stack.alignH : stack.alignV;
    style.crossAlign = orient == Orient::Horizontal ? stack.alignV : stack.alignH;
    // Compact wins over a spacing that the caller set.
    style.spacing = stack.compact ? 0 : stack.spacing;
    style.stretch = {!stack.hugH, !stack.hugV};
    // With a selected fill the other states get greys of their own; without one, a single colour
    // serves for every state, so hovering does not change the background.
    style.background = gui.colors(selectedFill ? StateTokens{*selectedFill, gray_400, gray_500, gray_100}
                                               : StateTokens::all(stack.color));
    if (stack.hittable) makeClickable(gui, style);
    roundForPopover(stack.zone, request.look);
    return request;
}

/// The last of a strip of joined buttons has no neighbour after it.
void roundLastButton(ZoneGui& gui) {
    // Runs as the finish step of a compact row, once its buttons are in, because a button cannot
    // know whether another will follow. The last one gets back its end border and its rounding
    // there. An empty row has no last child and is left alone.
    if (Zone* last = gui.frame().lastChild.zone) {
        last->style.border.end.x = 1;
        last->style.squareEdges.end[0] = false;
    }
}

} // namespace

ContainerResult RootSpace::addTo(ZoneGui& gui, ZoneId id) const {
    ZoneRequest request = gui.frame().applyParams(zone);
    ZoneStyle& style = request.style;
    style.debugName = "RootSpace";
    style.orient = Orient::Vertical;
    style.mainAlign = style.crossAlign = Align::Center;
    style.surface = true;
    // An anchor is set even if the caller gave none, which the write to `style.anchor->point`
    // relies on.
    style.anchor = zone.anchor.value_or(Anchor{});
    if (spatial) {
        style.spatial = spatial;
        // Replaces the point of a given anchor, so that spaces for the headset stay apart on the
        // surface.
        style.anchor->point = spatial->origin;
    }
    roundForPopover(zone, request.look);
    return openContainer(gui, id, request, zone);
}

ContainerResult Row::addTo(ZoneGui& gui, ZoneId id) const {
    // A selected row without a fill of its own takes the light grey, as a highlighted column does.
    const ColorToken fill = selectedFillColor == none ? gray_200 : selectedFillColor;
    const ZoneRequest request =
        stackRequest(gui, *this, Orient::Horizontal, selected ? std::optional(fill) : std::nullopt);
    // A row's open popover takes the place of its tooltip.
    return openContainer(gui, id, request, zone, {.compact = compact, .finish = compact ? roundLastButton : nullptr},
                         ChildRecord::Zone, false);
}

// Here `compact` only removes the spacing. Unlike Row, it passes no compact frame and no finish
// step, so buttons in a column do not join.
ContainerResult Col::addTo(ZoneGui& gui, ZoneId id) const {
    return openContainer(
        gui, id, stackRequest(gui, *this, Orient::Vertical, highlight ? std::optional(gray_200) : std::nullopt), zone);
}

ContainerResult Panel::addTo(ZoneGui& gui, ZoneId id) const {
    ZoneRequest request = gui.frame().applyParams(zone);
    request.look = {.kind = LookKind::Panel, .cornerRadius = rounding};
    request.look.tail = tail;
    ZoneStyle& style = request.style;
    style.debugName = "Panel";
    style.orient = Orient::Vertical;
    style.crossAlign = Align::Start;
    style.spacing = spacing;
    style.stretch = {stretchH, stretchV};
    style.background = StateColors::all(gui.color(color));
    // Sets only the hit mode and no trigger event, unlike `makeClickable`.
    if (hittable) style.hitMode = HitMode::Backing;
    return openContainer(gui, id, request, zone, {}, ChildRecord::None);
}

ContainerResult Table::addTo(ZoneGui& gui, ZoneId id) const {
    ZoneRequest request = gui.frame().applyParams(zone);
    request.look.kind = LookKind::Rect;
    ZoneStyle& style = request.style;
    style.debugName = "Table";
    style.layout = Layout::Grid;
    style.orient = Orient::Vertical;
    // With 3 columns, seven children make three lines, the last with one child.
    style.columns = columns;
    style.spacing = spacing;
    style.background = StateColors::all(gui.color(color));
    if (hitTarget) style.hitMode = HitMode::Backing;
    // `clickable` counts only together with `hitTarget`; `hitTarget` alone takes the pointer
    // without setting a click event.
    if (hitTarget && clickable) makeClickable(gui, style);
    roundForPopover(zone, request.look);
    return openContainer(gui, id, request, zone);
}

void Dialog::addTo(ZoneGui& gui, ZoneId id) const {
    ZoneRequest request{
        .style = {.anchor = zone.anchor.value_or(Anchor{}), .requestedOpen = forceOpen, .rememberOpenPath = true}};
    request.style.debugName = "Dialog";
    // `forceOpen` comes first, then `*open`. With neither, no state is requested.
    if (!forceOpen && open) request.style.requestedOpen = *open;
    if (closesOutside)
        request.style.close =
            closesOn(TriggerEvent::Manual | TriggerEvent::OnPrimaryOrSecondaryPressOrRelease, TriggerLocation::Outside);

    const ZoneResult result = gui._openZone(id, request);
    // Written back even when `forceOpen` decided, and before the content runs, so the content
    // already sees the resulting state.
    if (open) *open = result.open;
    if (result.open) {
        const int depth = gui.stackDialog(result);
        // Dialogs stack by depth: at a depth of 2 this one lies at twice `kFloatingDepth`. An
        // anchor from the caller keeps its own depth.
        if (!zone.anchor) result.zone->style.anchor->depth = kFloatingDepth * depth;
        // Outlives the `if`, so that the content lands inside the panel, and ends with the block,
        // so that the panel closes before the dialog's zone does.
        std::optional<ContainerResult> frame;
        if (panel) frame.emplace(gui.add(Panel{.zone = {.padding = zone.padding}}));
        // Called without a check, so `content` must be set whenever the dialog can open.
        content();
    }
    // Needed for a closed dialog too, since its zone was opened either way.
    gui.end();
}

} // namespace zgui
