/*
 * Flattens the laid-out zone tree into a list of draw items in painting order, and can then
 * rescale that list to pixels. `emit` walks the tree depth first: a zone's item is appended before
 * its children's, and is then handed down as their parent, carrying the pressed look, portal, clip
 * and space. Clip boxes and spaces are stored once in `m_drawList` and referred to by index, so
 * their entries must keep their places. Pointer state is tied to this frame's zones through
 * `serial` or `match`.
 */
#include "ui/widgets/zone/ZoneEngine.h"

namespace zgui {

Rect2f DrawItem::iconBox() const {
    if (look.kind != LookKind::RoundedBox) {
        const float side = contentBox.max.y - contentBox.min.y;
        return {contentBox.min, contentBox.min + Vec2(side)};
    }
    const Vec2 size = look.iconSize;
    Vec2 corner;
    for (int axis = 0; axis < 2; ++axis) {
        const IconAnchor toMax = axis == 0 ? IconAnchor::MaxX : IconAnchor::MaxY;
        const IconAnchor toMin = axis == 0 ? IconAnchor::MinX : IconAnchor::MinY;
        const float low = paddingBox.min[axis], high = paddingBox.max[axis];
        // Max is tested first, so it wins if both flags of an axis are set; with neither, the icon
        // is centred and the inset ignored. In a padding box from 0 to 100, a size of 20 with an
        // inset of 4 gives 76 for max, 4 for min and 40 for the centre.
        corner[axis] = hasAny(look.iconAnchor, toMax)   ? high - size[axis] - look.iconInset[axis]
                       : hasAny(look.iconAnchor, toMin) ? low + look.iconInset[axis]
                                                        : (low + high - size[axis]) / 2;
    }
    // Placed by its width, drawn as high as it is wide.
    return {corner, corner + Vec2(size.y)};
}

namespace {

uint32_t colorOf(const StateColors& colors, const Zone& zone, bool pressed) {
    // Disabled outranks pressed, and pressed outranks hovered.
    return !zone.enabled ? colors.disabled : pressed ? colors.pressed : zone.hovered ? colors.hovered : colors.normal;
}

void describe(DrawItem& item, const Zone& zone) {
    const ZoneStyle& style = zone.style;
    item.look = zone.look;
    item.text = zone.text;
    item.borderBox = style.margin.shrink(zone.box, zone.direction);
    item.paddingBox = style.border.shrink(item.borderBox, zone.direction);
    item.contentBox = style.padding.shrink(item.paddingBox, zone.direction);
    item.depth = zone.depth;
    item.thickness = zone.thickness;
    item.depthStart = style.depthStart;
    item.contentLift = style.border.back + style.padding.back;
    item.mirrored = zone.direction.x < 0;

    // The colours depend on `item.pressed`, which `emit` must settle before it calls this, since
    // the pressed look may come from the parent.
    item.background = colorOf(style.background, zone, item.pressed);
    item.outline = colorOf(style.outline, zone, item.pressed);
    item.content = colorOf(zone.look.content, zone, item.pressed);
    item.squareEdges = {style.squareEdges.start[0], style.squareEdges.end[0], style.squareEdges.start[1],
                        style.squareEdges.end[1]};
    // Start and end follow the zone's direction while the item wants min and max, so a mirrored
    // zone swaps its x pair.
    if (item.mirrored) std::swap(item.squareEdges[0], item.squareEdges[1]);
    item.animatedPosition = zone.state.animatedPosition;
    if (zone.look.kind == LookKind::Panel && zone.look.tail != Vec2{}) {
        item.tail = zone.look.tail * zone.direction;
        item.tailLength = kPanelTailLength;
    }

    item.overflow = style.overflow;
    item.textAlign = style.mainAlign;
    item.textScroll = zone.state.textScroll;
}

// A drop highlight alone is enough to need an item, even on a zone without a look.
bool drawsAnything(const DrawItem& item) {
    const bool isBareRect = item.look.kind == LookKind::Rect && !item.background && !item.look.picture.texture;
    return item.dropHighlight || (item.look.kind != LookKind::None && !isBareRect);
}

} // namespace

/// Of `parent`, only what children inherit is read: the pressed look, the portal and the clip.
void ZoneEngine::emit(const Zone& zone, const DrawItem& parent) {
    if (zone.isHidden()) return;
    const bool floats = zone.isDetached() && zone.style.anchor->floats();
    const bool isPressed =
        zone.style.activate.event != TriggerEvent::None && m_pointer.primaryPress().serial == zone.state.serial;

    DrawItem item;
    item.nesting = parent.nesting + (zone.parent && drawsAnything(parent) ? 1 : 0);
    // A label in a pressed button takes on the pressed look too, but a detached child does not,
    // nor does a disabled zone.
    item.pressed = zone.enabled && (isPressed || (parent.pressed && !zone.isDetached()));
    // The drop target is a zone of the previous frame, so it is compared with `match`; the null
    // test keeps a zone without a match from lighting up when there is no target.
    item.dropHighlight = zone.enabled && zone.match && zone.match == m_pointer.dropTarget() && wasInScope(zone);
    if (!floats) item.portal = parent.portal;
    // Comes after the inherited portal, so that a panel replaces it with a number of its own.
    if (zone.look.kind == LookKind::Panel) item.portal = m_drawList.portalCount++;
    // A detached zone with children escapes the clip of its parent.
    if (!zone.isDetached() || !zone.firstChild) item.clip = parent.clip;
    item.space = parent.space;
    if (zone.style.spatial) {
        item.space = static_cast<int>(m_drawList.spaces.size());
        m_drawList.spaces.push_back(*zone.style.spatial);
    }
    describe(item, zone);

    // Kept because `item.clip` is replaced below for the children, while the zone itself and its
    // scroll thumbs are cut only by what encloses it.
    const std::optional<int> ownClip = item.clip;
    const auto append = [&](const DrawItem& drawn) {
        // Leaves out only this item; the children are still visited, since a detached one may lie
        // outside the clip.
        if (!ownClip || m_drawList.clipBoxes[*ownClip].intersects(zone.box)) m_drawList.items.push_back(drawn);
    };
    if (drawsAnything(item)) append(item);

    if (zone.style.clips() && zone.firstChild) {
        item.clip = static_cast<int>(m_drawList.clipBoxes.size());
        m_drawList.clipBoxes.push_back(ownClip ? item.contentBox.intersection(m_drawList.clipBoxes[*ownClip])
                                               : item.contentBox);
    }
    for (const Zone& child : zone.children())
        emit(child, item);

    // The thumbs lie over the children, so they are an item of their own.
    if (zone.overflow != Vec2{} && zone.firstChild) {
        DrawItem bars{.borderBox = item.borderBox,
                      .paddingBox = item.paddingBox,
                      .contentBox = item.contentBox,
                      .depth = item.depth,
                      .thickness = item.thickness,
                      .nesting = item.nesting,
                      .depthStart = item.depthStart,
                      .portal = item.portal,
                      .clip = ownClip,
                      .space = item.space};
        addThumbs(bars, zone);
        append(bars);
    }
}

void ZoneEngine::addThumbs(DrawItem& item, const Zone& zone) const {
    const PointerTracker::Press& press = m_pointer.primaryPress();
    const auto isThumb = [](const std::optional<PointerTracker::ScrollbarHit>& hit, int axis) {
        return hit && hit->axis == axis && hit->onThumb;
    };

    const auto& table = colorTableForTheme(m_input.theme);
    const ScrollbarColors colors{.normal = table[ColorToken::gray_400],
                                 .hovered = table[ColorToken::gray_500],
                                 .dragged = table[ColorToken::gray_700]};
    for (int axis = 0; axis < 2; ++axis) {
        // The press lasts until the button is let go, so a dragged thumb stays shown even after
        // the pointer has left the zone.
        const bool dragged = press.serial == zone.state.serial && isThumb(press.scrollbar, axis);
        if (!dragged && !(wasInScope(zone) && zone.match->pointerInside)) continue;
        const bool hovered = m_pointer.hovered() == zone.match && isThumb(m_pointer.hoveredScrollbar(), axis);
        item.thumbs[axis] = {zone.scrollThumb(axis), dragged   ? colors.dragged
                                                     : hovered ? colors.hovered
                                                               : colors.normal};
    }
}

void scaleDrawList(DrawList& list, float scale) {
    const auto scaleBox = [scale](Rect2f& box) {
        box.min *= scale;
        box.max *= scale;
    };
    for (DrawItem& item : list.items) {
        if (item.space) continue;
        for (Rect2f* box : {&item.borderBox, &item.paddingBox, &item.contentBox})
            scaleBox(*box);
        for (DrawItem::Thumb& thumb : item.thumbs)
            scaleBox(thumb.box);
        item.textScroll *= scale;
        item.text.style.size *= scale;
        item.look.cornerRadius *= scale;
        item.look.iconSize *= scale;
        item.look.iconInset *= scale;
        item.tailLength *= scale;
    }
    // The clip boxes of the headset's surfaces cut items that keep their units.
    std::vector<bool> inSpace(list.clipBoxes.size());
    for (const DrawItem& item : list.items)
        if (item.space && item.clip && size_t(*item.clip) < inSpace.size()) inSpace[size_t(*item.clip)] = true;
    // Several items may share a box by index, so each box is scaled once here and not along with
    // the items.
    for (size_t index = 0; index < list.clipBoxes.size(); ++index)
        if (!inSpace[index]) scaleBox(list.clipBoxes[index]);
    for (DebugOutline& outline : list.outlines)
        if (!outline.space) scaleBox(outline.box);
}

} // namespace zgui
