#pragma once

#include <vector>

#include "ui/widgets/zone/ZoneLook.h"

namespace zgui {

/// The colours of a scroll thumb, packed: at rest, under the pointer, and while it is dragged.
struct ScrollbarColors {
    uint32_t normal = 0, hovered = 0, dragged = 0;
};

/// One zone as it is to be drawn, in surface coordinates.
struct DrawItem {
    ZoneLook look;
    ZoneText text;
    /// The outer box less the margin; less the border too; and less the padding too.
    Rect2f borderBox, paddingBox, contentBox;
    /// Of the zone's centre, larger nearer the user, and its extent in depth; on the window only floating zones have
    /// a depth, and nothing has a thickness.
    float depth = 0, thickness = 0;
    /// How many of the zones that enclose it are drawn.
    int nesting = 0;
    /// Where its children stand in its depth: on its face for Front.
    DepthStart depthStart = DepthStart::Center;
    /// How far the content's back stands in front of the back of the border box: the border and padding at the back.
    float contentLift = 0;
    bool mirrored = false;

    /// The colours of the zone's present state.
    uint32_t background = 0, outline = 0, content = 0;
    bool pressed = false;
    /// A drag would be dropped here.
    bool dropHighlight = false;
    /// In the order min x, max x, max y, min y.
    std::array<bool, 4> squareEdges{};
    Vec2 animatedPosition;
    /// Of a panel with a tail: `ZoneLook::tail` in the axes of the surface, and how far the tail stands out.
    Vec2 tail;
    float tailLength = 0;

    Overflow overflow = Overflow::Contain;
    Align textAlign = Align::Start;
    float textScroll = 0;

    /// One for each axis; a thumb that is not shown has an empty box.
    struct Thumb {
        Rect2f box;
        uint32_t color = 0;
    };
    std::array<Thumb, 2> thumbs;

    /// The panel that it lies on, which for a Panel is its own. The panels of a list are numbered from 0.
    std::optional<int> portal;
    /// Indexes the list's clip boxes.
    std::optional<int> clip;
    /// Indexes the list's spatial surfaces; none on the window.
    std::optional<int> space;

    /// Where the icon is drawn. A bare icon, or a check box's mark, fills a square as high as the content from its
    /// lower left corner; a box's icon lies over its content, or for a corner mark in the lower end corner of the
    /// padding box.
    Rect2f iconBox() const;
};

/// A box of the debug overlay, drawn as a one-pixel frame over everything; a box without width or height is a line.
struct DebugOutline {
    Rect2f box;
    uint32_t color = 0;
    /// Indexes the list's spatial surfaces, as a `DrawItem`'s does; none on the window.
    std::optional<int> space;
};

struct DrawList {
    /// From back to front. Zones that draw nothing, or are scrolled out of view, have no item.
    std::vector<DrawItem> items;
    /// Empty unless the debug overlay is on.
    std::vector<DebugOutline> outlines;
    /// Each is already cut to those that enclose it.
    std::vector<Rect2f> clipBoxes;
    int portalCount = 0;
    /// The surfaces shown in the headset, in the order of the tree.
    std::vector<SpatialPlacement> spaces;
};

/// Makes a list laid out in interface units into one in pixels, `scale` (positive) to each unit. Lines that the
/// renderer draws a pixel wide stay so. What lies on a spatial surface keeps its units, which its frame places.
void scaleDrawList(DrawList& list, float scale);

} // namespace zgui
