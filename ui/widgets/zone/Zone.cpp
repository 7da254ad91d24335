/*
 * Answers geometry questions about one zone: its scrollbars, its text size and its smallest size.
 * The thumb is cut out of the track, and dragging is converted back through the travel left
 * between the two, so these three must agree on lengths and on the sign of `direction`. Text is
 * measured once per wrap width and kept in the zone.
 */
#include "ui/widgets/zone/Zone.h"

#include <algorithm>

namespace zgui {
namespace {

constexpr float kScrollbarWidth = 12;
constexpr float kShortestThumb = 24;

} // namespace

// A zone counts as within itself.
bool Zone::isWithin(const Zone& ancestor) const {
    const Zone* zone = this;
    while (zone && zone != &ancestor)
        zone = zone->parent;
    return zone != nullptr;
}

Rect2f Zone::scrollTrack(int axis) const {
    if (overflow[axis] <= 0) return {};
    Rect2f track = (style.margin + style.border).shrink(box, direction);
    if (axis == 0)
        track.max.y = track.min.y + kScrollbarWidth;
    else
        track.min.x = track.max.x - kScrollbarWidth;
    return track;
}

Rect2f Zone::scrollThumb(int axis) const {
    Rect2f thumb = scrollTrack(axis);
    if (thumb.isEmpty()) return {};
    const float track = thumb.size()[axis];
    // A track of 200 with an overflow of 200 gives a thumb of 100; an overflow of 4800 would give
    // 8, so 24 is used. Half the track caps that minimum, which leaves a short track some travel.
    const float length = std::max(track * track / (track + overflow[axis]), std::min(kShortestThumb, track / 2));
    // On an axis of negative direction the content starts at the box's maximum, so fraction 0 puts
    // the thumb there.
    const float fromMin = direction[axis] > 0 ? state.scrollFraction[axis] : 1 - state.scrollFraction[axis];
    thumb.min[axis] += (track - length) * fromMin;
    thumb.max[axis] = thumb.min[axis] + length;
    return thumb;
}

float Zone::fractionAfterMovingThumb(int axis, float fraction, float distance) const {
    const float travel = scrollTrack(axis).size()[axis] - scrollThumb(axis).size()[axis];
    return travel > 0 ? std::clamp(fraction + distance * direction[axis] / travel, 0.f, 1.f) : fraction;
}

Vec2 textHalfSize(const TextMeasurer& measurer, const ZoneText& text, float maxWidth) {
    if (text.text.empty()) return {};
    return measurer.measure(text.text.text(), text.style, maxWidth) / 2;
}

Vec2 Zone::textSize(const TextMeasurer& measurer, bool wrapsText) {
    if (text.text.empty() || (style.overflow == Overflow::Wrap && !wrapsText)) return {};

    float wrapWidth = style.overflow == Overflow::Wrap ? innerBox().width() : 0;
    // Before the first layout the box has no width, so a finite maximum width stands in.
    if (style.overflow == Overflow::Wrap && wrapWidth == 0 && style.maxDims.x < kInfinity) wrapWidth = style.maxDims.x;
    // Compares just the width; a changed text or style is caught earlier, when
    // `ZoneEngine::inherit` declines to hand the measurement on.
    if (!measuredText || measuredText->wrapWidth != wrapWidth)
        measuredText = {wrapWidth, textHalfSize(measurer, text, wrapWidth)};

    Vec2 size = 2 * measuredText->halfSize;
    // Clipped text asks for no width and truncated text for one font size, so that neither forces
    // its parent to grow.
    if (style.overflow == Overflow::Clip) size.x = 0;
    if (style.overflow == Overflow::Truncate) size.x = text.style.size;
    return size;
}

Vec2 Zone::minSize(const TextMeasurer& measurer, bool wrapsText) {
    return max(textSize(measurer, wrapsText), contentSize) + style.insets().total();
}

} // namespace zgui
