#pragma once

#include "ui/units/FloatFunctor.h"
#include "ui/widgets/zone/Zone.h"

// The core of the widgets whose value is a handle dragged across their zone.
namespace zgui {

/// Between a value and its position on a track, from 0 to 1.
struct ValueMapping {
    float min = 0, max = 1;
    bool logarithmic = false;
    const InvertibleFloatFunctor* remap = &identityRemap;

    /// 0 where the mapping has no answer, as for an empty range.
    float positionOf(float value) const;
    std::optional<float> valueAt(float position) const;
};

enum class DragWrap {
    Clamp,
    Repeat,
    Unclamped,
    Inside, ///< a position off the track is ignored
};

struct DragTrack {
    /// The track is the zone's inner box less this on each side.
    Vec2 handleInset;
    /// A press this near the handle grabs it where it is; any other makes it jump to the pointer.
    Vec2 grabReach;
    DragWrap wrap = DragWrap::Clamp;
    /// Otherwise only x is dragged.
    bool twoAxes = false;
};

} // namespace zgui
