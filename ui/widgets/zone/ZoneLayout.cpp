#include "ui/widgets/zone/ZoneLayout.h"

#include <algorithm>
#include <vector>

namespace zgui {
namespace {

/// The share of the free space that goes before the content.
float shareBefore(Align align) {
    return align == Align::End ? 1 : align == Align::Center ? 0.5f : 0;
}

/// The box of `size` that lies `offset` in from the start corner of `area`.
Rect2f boxWithin(const Rect2f& area, Vec2 direction, Vec2 offset, Vec2 size) {
    const Vec2 corner{direction.x > 0 ? area.min.x : area.max.x, direction.y > 0 ? area.min.y : area.max.y};
    return Rect2f::fromCorners(corner + offset * direction, corner + (offset + size) * direction);
}

Vec2 largestSize(const Zone& zone) {
    return zone.style.maxDims + zone.style.insets().total();
}

float largestThickness(const Zone& zone) {
    return zone.style.maxDepth + zone.style.insets().depthTotal();
}

/// The extent in depth of a child of `zone` that is stacked or in a cell.
float thicknessWithin(const Zone& zone, const Zone& child) {
    const float room = zone.thickness - zone.style.insets().depthTotal();
    const float thickness = child.style.stretch[2] ? std::max(child.measuredThickness, room) : child.measuredThickness;
    return std::max(std::min(thickness, largestThickness(child)), 0.f);
}

/// The depth of the centre of a stacked child of `zone`.
float depthWithin(const Zone& zone, const Zone& child) {
    const Insets insets = zone.style.insets();
    const float back = zone.depth - zone.thickness / 2 + insets.back;
    const float front = zone.depth + zone.thickness / 2 - insets.front;
    switch (zone.style.depthStart) {
        case DepthStart::Back: return back + child.thickness / 2;
        case DepthStart::Front: return front + child.thickness / 2;
        case DepthStart::Center: break;
    }
    return (back + front) / 2;
}

/// The depth of the centre of a detached child of `zone`: its base is the target's point at the target fraction of its
/// thickness, or the centre of `zone`, and its own point at its own fraction lies the anchor's depth in front of that.
/// On the flat window only a floating zone stands in front: one that is part of its target lies at its base.
float depthOfDetached(const Zone& zone, const Zone& child, bool inSpace) {
    const Anchor& anchor = *child.style.anchor;
    const float base =
        anchor.target ? anchor.target->depth + anchor.target->thickness / 2 * anchor.targetDepthFraction : zone.depth;
    const float lift = inSpace || anchor.floats() ? anchor.depth : 0;
    return base + lift + child.thickness / 2 * anchor.ownDepthFraction;
}

/// The children of a stack, along its main axis.
struct StackTotals {
    int count = 0, stretchedCount = 0;
    float length = 0, stretchedLength = 0, largestStretched = 0, breadth = 0;

    explicit StackTotals(const Zone& zone) {
        const int main = zone.style.mainAxis();
        for (const Zone& child : zone.children()) {
            if (child.isDetached()) continue;
            ++count;
            length += child.measuredSize[main];
            breadth = std::max(breadth, child.measuredSize[zone.style.crossAxis()]);
            if (!child.style.stretch[main]) continue;
            ++stretchedCount;
            stretchedLength += child.measuredSize[main];
            largestStretched = std::max(largestStretched, child.measuredSize[main]);
        }
        length += std::max(count - 1, 0) * zone.style.spacing;
        if (zone.style.mainAlign == Align::Divide) length += stretchedCount * largestStretched - stretchedLength;
    }
};

/// Sizes from the leaves up, then boxes from the root down. It runs twice, because the height of wrapped text depends
/// on the width that it was given.
class LayoutPass {
public:
    LayoutPass(const TextMeasurer& measurer, bool wrapsText) : m_measurer(measurer), m_wrapsText(wrapsText) {}

    void run(Zone& root) {
        measure(root, false);
        root.box = Rect2f::fromCenter({}, root.measuredSize / 2);
        root.thickness = root.measuredThickness;
        arrange(root, {}, false);
    }

private:
    /// What the detached zones below a zone are placed by.
    struct Frame {
        Vec2 origin;
        /// The surface that they are kept inside.
        Vec2 boundsCentre;
        Vec2 halfBounds{kInfinity, kInfinity};
    };

    /// Fills the sizes of the grid's lines and columns.
    void measureTracks(const Zone& zone) {
        const int main = zone.style.mainAxis(), cross = zone.style.crossAxis();
        const size_t columns = std::max(zone.style.columns, 1);
        m_lines.clear();
        m_columns.clear();
        size_t cell = 0;
        for (const Zone& child : zone.children()) {
            if (child.isDetached()) continue;
            if (cell % columns == 0) m_lines.push_back(0);
            if (cell < columns) m_columns.push_back(0);
            m_lines.back() = std::max(m_lines.back(), child.measuredSize[main]);
            m_columns[cell % columns] = std::max(m_columns[cell % columns], child.measuredSize[cross]);
            ++cell;
        }
        if (zone.style.crossAlign == Align::Divide && cell > 0)
            std::ranges::fill(m_columns, std::ranges::max(m_columns));
    }

    static float lengthOf(const std::vector<float>& tracks, float spacing) {
        float length = tracks.empty() ? 0 : -spacing;
        for (const float track : tracks)
            length += track + spacing;
        return length;
    }

    /// `inSpace`: the zone lies on one of the headset's surfaces. The window is flat: there a zone has no thickness,
    /// and only floating zones stand in front of those that they float over.
    void measure(Zone& zone, bool inSpace) {
        const ZoneStyle& style = zone.style;
        inSpace |= style.spatial.has_value();
        Vec2 detachedSize;
        float contentThickness = 0;
        for (Zone& child : zone.children()) {
            measure(child, inSpace);
            if (!child.isDetached()) contentThickness = std::max(contentThickness, child.measuredThickness);
            for (int axis = 0; axis < 2 && child.isDetached(); ++axis) {
                if (child.style.anchor->contributeToParent[axis])
                    detachedSize[axis] = std::max(detachedSize[axis], child.measuredSize[axis]);
            }
        }

        if (style.layout == Layout::Grid) {
            measureTracks(zone);
            zone.contentSize[style.mainAxis()] = lengthOf(m_lines, style.spacing);
            zone.contentSize[style.crossAxis()] = lengthOf(m_columns, style.spacing);
        } else {
            const StackTotals totals(zone);
            zone.contentSize[style.mainAxis()] = totals.length;
            zone.contentSize[style.crossAxis()] = totals.breadth;
        }

        const Vec2 insets = style.insets().total();
        const Vec2 least = max(style.minDims + insets, detachedSize);
        zone.naturalSize = max(zone.minSize(m_measurer, m_wrapsText), least);
        // A scrolled zone that stretches takes only the room that it is given; one that hugs its content shows it
        // all, up to its greatest size, and scrolls beyond that.
        Vec2 measured = zone.naturalSize;
        for (int axis = 0; axis < 2; ++axis)
            if (style.overflow == Overflow::Scroll && style.stretch[axis]) measured[axis] = least[axis];
        zone.measuredSize = min(measured, largestSize(zone));
        zone.measuredThickness =
            inSpace ? std::min(std::max(contentThickness, style.minDepth) + style.insets().depthTotal(),
                               largestThickness(zone))
                    : 0;
    }

    static void arrangeStack(Zone& zone) {
        const ZoneStyle& style = zone.style;
        const int main = style.mainAxis(), cross = style.crossAxis();
        const StackTotals totals(zone);
        const Rect2f inner = zone.innerBox();
        const Rect2f scrolled{inner.min + zone.scrollOffset(), inner.max + zone.scrollOffset()};
        const Vec2 room = inner.max - inner.min;

        const float free = std::max(0.f, room[main] - totals.length);
        const float share = totals.stretchedCount > 0 ? free / totals.stretchedCount : 0;
        const bool justifies = style.mainAlign == Align::Justify && totals.stretchedCount == 0;
        const float gap = style.spacing + (justifies ? free / std::max(totals.count - 1, 1) : 0);
        const bool fills = totals.stretchedCount > 0 || style.overflow == Overflow::Scroll || zone.overflow[main] > 0;

        Vec2 offset;
        offset[main] = fills ? 0 : (room[main] - totals.length) * shareBefore(style.mainAlign);
        for (Zone& child : zone.children()) {
            if (child.isDetached()) continue;
            const bool scrolls = child.style.overflow == Overflow::Scroll;
            Vec2 size = child.naturalSize;
            if (scrolls) size[main] = child.measuredSize[main];
            if (child.style.stretch[main])
                size[main] = (style.mainAlign == Align::Divide ? totals.largestStretched : size[main]) + share;
            if (child.style.stretch[cross])
                size[cross] = scrolls && cross == 1 ? room[cross] : std::max(size[cross], room[cross]);
            size = max(min(size, largestSize(child)), Vec2{});

            child.overflow = overflowOf(child, size);
            offset[cross] = (room[cross] - size[cross]) * shareBefore(style.crossAlign);
            child.box = boxWithin(scrolled, zone.direction, offset, size);
            offset[main] += size[main] + gap;
        }
    }

    static Vec2 overflowOf(const Zone& zone, Vec2 size) {
        // Less than this is rounding, and would only raise a scrollbar that cannot move.
        constexpr float kNegligible = 0.5f;
        const Vec2 excess = zone.naturalSize - size;
        return {excess.x > kNegligible ? excess.x : 0, excess.y > kNegligible ? excess.y : 0};
    }

    void arrangeGrid(Zone& zone) {
        const ZoneStyle& style = zone.style;
        const int main = style.mainAxis(), cross = style.crossAxis();
        measureTracks(zone);
        const Rect2f inner = zone.innerBox().translated(zone.scrollOffset());

        Vec2 lineStart;
        lineStart[main] = std::max(0.f, inner.size()[main] - zone.contentSize[main]) * shareBefore(style.mainAlign);
        size_t line = 0, column = 0;
        for (Zone& child : zone.children()) {
            if (child.isDetached()) continue;
            Vec2 size, offset = lineStart;
            size[main] = child.style.stretch[main] ? m_lines[line] : child.measuredSize[main];
            size[cross] = m_columns[column];
            offset[main] += (m_lines[line] - size[main]) / 2;
            child.box = boxWithin(inner, zone.direction, offset, size);

            lineStart[cross] += m_columns[column] + style.spacing;
            if (++column < m_columns.size()) continue;
            lineStart[main] += m_lines[line++] + style.spacing;
            lineStart[cross] = column = 0;
        }
    }

    static void placeDetached(Zone& zone, const Frame& frame) {
        const Anchor& anchor = *zone.style.anchor;
        Vec2 size = zone.naturalSize, base = anchor.point.value_or(frame.origin);
        if (const Zone* target = anchor.target) {
            base = target->box.center() + target->box.halfExtents() * anchor.targetFraction * target->direction;
            for (int axis = 0; axis < 2; ++axis)
                if (anchor.sizeToTarget[axis]) size[axis] = std::max(size[axis], target->box.size()[axis]);
        }
        const Vec2 half = min(size, largestSize(zone)) / 2;
        Vec2 centre = base + anchor.offset + half * anchor.ownFraction * zone.direction;

        // A leaf is part of its target, such as the bar under a tab, and scrolls out of view with it.
        if (zone.firstChild) {
            Rect2f bounds = Rect2f::fromCenter(frame.boundsCentre, frame.halfBounds);
            if (anchor.within) bounds = bounds.intersection(anchor.within->box);
            centre = max(min(centre, bounds.max - half), bounds.min + half);
        }
        zone.box = Rect2f::fromCenter(centre, half);
    }

    void arrange(Zone& zone, Frame frame, bool inSpace) {
        inSpace |= zone.style.spatial.has_value();
        if (zone.isDetached()) frame.origin = zone.box.center();
        if (zone.style.surface && minComponent(zone.style.minDims) > 0) {
            frame.boundsCentre = zone.box.center();
            frame.halfBounds = zone.style.minDims / 2;
        }

        if (zone.style.layout == Layout::Grid)
            arrangeGrid(zone);
        else
            arrangeStack(zone);

        // Detached zones come last, as they may be anchored to the others.
        for (const bool detached : {false, true}) {
            for (Zone& child : zone.children()) {
                if (child.isDetached() != detached) continue;
                if (detached) {
                    child.thickness = std::min(child.measuredThickness, largestThickness(child));
                    child.depth = depthOfDetached(zone, child, inSpace);
                } else if (!inSpace) {
                    child.thickness = 0;
                    child.depth = zone.depth;
                } else {
                    child.thickness = thicknessWithin(zone, child);
                    // The cells of a grid lie at its middle.
                    child.depth = zone.style.layout == Layout::Grid ? zone.depth : depthWithin(zone, child);
                }
                if (detached) placeDetached(child, frame);
                arrange(child, frame, inSpace);
            }
        }
    }

    const TextMeasurer& m_measurer;
    bool m_wrapsText;
    std::vector<float> m_lines, m_columns;
};

} // namespace

void layOutZones(Zone& root, const TextMeasurer& measurer) {
    LayoutPass(measurer, false).run(root);
    LayoutPass(measurer, true).run(root);
}

} // namespace zgui
