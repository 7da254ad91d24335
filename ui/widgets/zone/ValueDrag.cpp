/*
 * Turns a drag across a zone into a position on a track that runs from 0 to 1, and maps such
 * positions to values and back. The drag measures against the previous frame's box, because the
 * zone being built has no layout yet, and against the press point and handle position stored at
 * the press. A result that the wrap mode rejects leaves the caller's position as the target.
 */
#include "ui/widgets/zone/ValueDrag.h"

#include "engine/core/Assert.h"
#include "engine/math/Scalar.h"
#include "ui/widgets/ZoneGui.h"

namespace zgui {
namespace {

std::optional<Vec2> wrapped(Vec2 position, DragWrap wrap) {
    // A track without extent divides by zero, so this has to come before the wrap modes do their
    // arithmetic.
    if (!isFinite(position)) return std::nullopt;
    switch (wrap) {
        case DragWrap::Clamp: return clamp(position, 0.f, 1.f);
        // 1.25 becomes 0.25 and -0.25 becomes 0.75, while exactly 1 becomes 0.
        case DragWrap::Repeat: return position - floor(position);
        case DragWrap::Inside: return position == clamp(position, 0.f, 1.f) ? std::optional(position) : std::nullopt;
        case DragWrap::Unclamped: return position;
    }
    MORVANE_FAIL("Unknown wrap mode.");
    return std::nullopt;
}

} // namespace

float ValueMapping::positionOf(float value) const {
    const float position =
        remap->inverse(logarithmic ? std::log(value / min) / std::log(max / min) : (value - min) / (max - min));
    return std::isfinite(position) ? position : 0;
}

std::optional<float> ValueMapping::valueAt(float position) const {
    const float share = remap->apply(position);
    // Between 1 and 100 a share of 0.5 gives 10 when logarithmic and 50.5 when linear.
    const float value = logarithmic ? min * std::pow(max / min, share) : std::lerp(min, max, share);
    return std::isfinite(value) && (!logarithmic || min > 0) ? std::optional(value) : std::nullopt;
}

std::optional<Vec2> ZoneGui::_dragValues(const ZoneResult& result, Vec2 position, const DragTrack& track) {
    ZoneState& state = result.zone->state;
    state.targetPosition = position;
    if (!result.zone->match || !(result.held || result.triggered)) return std::nullopt;

    const Rect2f inner = result.zone->match->innerBox();
    const Vec2 start = inner.min + track.handleInset, range = inner.max - track.handleInset - start;
    // From the press point to the handle's place at that time. With start 5, range 100, position
    // 0.5 and a press at 58 it is -3; if that is within reach, a pointer at 78 gives (78 - 3 - 5)
    // / 100 = 0.7.
    const Vec2 grabOffset = start + range * state.positionAtPress - state.primaryPressPoint;
    const bool grabbed =
        std::abs(grabOffset.x) < track.grabReach.x && (!track.twoAxes || std::abs(grabOffset.y) < track.grabReach.y);

    Vec2 dragged = (state.pointer + (grabbed ? grabOffset : Vec2{}) - start) / range;
    // Has to precede the wrap, or a y off the track could reject a valid x.
    if (!track.twoAxes) dragged.y = 0;
    const std::optional<Vec2> kept = wrapped(dragged, track.wrap);
    state.targetPosition = kept.value_or(position);
    return kept;
}

} // namespace zgui
