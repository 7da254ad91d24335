/*
 * Turns a stick's position into four latched direction buttons, each judged against the highest or
 * lowest deflection since it last changed, so that a small wobble does not toggle it.
 */
#include "editor/input/StickDirections.h"

#include <algorithm>

namespace zq {
namespace {

/// A deflection below this does not count at all.
constexpr float kLatchDeadZone = 0.4f;

} // namespace

void StickDirectionLatch::update(float deflection, bool blocked) {
    // A blocked latch is measured from the raw deflection, which the mapping lowers: 0.7 maps to
    // 0.5, short of the 0.75 then needed.
    if (blocked && !down) extremum = deflection;
    const float mapped = std::clamp((deflection - kLatchDeadZone) / (1 - kLatchDeadZone), 0.f, 1.f);
    pressedEdge = releasedEdge = false;
    if (down) {
        // After a full push it releases at a mapped 0.95, a deflection of 0.97.
        if (mapped <= std::max(0.f, extremum - hysteresis)) {
            down = false;
            releasedEdge = true;
            extremum = mapped;
        } else {
            extremum = std::max(extremum, mapped);
        }
    } else {
        if (mapped >= std::min(1.f, extremum + hysteresis)) {
            down = true;
            pressedEdge = true;
            extremum = mapped;
        } else {
            extremum = std::min(extremum, mapped);
        }
    }
}

void StickDirections::update(Vec2 stick) {
    const float deflections[4] = {std::max(0.f, -stick.x), std::max(0.f, stick.x), std::max(0.f, stick.y),
                                  std::max(0.f, -stick.y)};
    // Taken before the loop, so a direction let go in this call still blocks the others.
    const bool anyDown = std::ranges::any_of(latches, &StickDirectionLatch::down);
    bool blocked = anyDown;
    for (const Direction direction : {Up, Down, Left, Right}) {
        latches[direction].update(deflections[direction], blocked);
        blocked |= latches[direction].down;
    }
}

} // namespace zq
