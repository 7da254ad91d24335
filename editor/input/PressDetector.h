#pragma once

#include <algorithm>

#include "engine/core/Namespaces.h"

namespace zq {

/// Tells the clicks of an analogue input, such as a trigger, apart from its wobble: a press when the value rises by
/// the hysteresis above the lowest it fell to, a release when it falls as far below the highest it rose to. Values
/// from the floor to 1 span the travel; those below the floor count as 0.
struct PressDetector {
    /// The edges of the last step.
    bool pressed = false;
    bool released = false;
    /// 1 while pressed, -1 while released.
    int direction = -1;
    /// The highest value since the press while pressed, the lowest since the release while released.
    float extreme = 0;
    float hysteresis = 0.2f;

    static constexpr float kFloor = 0.4f;

    void step(float value) {
        const float travel = std::clamp((value - kFloor) / (1 - kFloor), 0.f, 1.f);
        pressed = released = false;
        if (direction > 0) {
            extreme = std::max(extreme, travel);
            if (travel < extreme - hysteresis) {
                direction = -1;
                released = true;
                extreme = travel;
            }
        } else {
            extreme = std::min(extreme, travel);
            if (travel > extreme + hysteresis) {
                direction = 1;
                pressed = true;
                extreme = travel;
            }
        }
    }
};

} // namespace zq
