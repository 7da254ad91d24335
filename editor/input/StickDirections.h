#pragma once

#include <array>

#include "engine/core/Namespaces.h"
#include "engine/math/Vec.h"

namespace zq {

/// One direction of a thumbstick as a button that presses near its end and releases with some hysteresis.
struct StickDirectionLatch {
    bool down = false;
    bool pressedEdge = false, releasedEdge = false;
    /// The mapped deflection that the latch compares with: the highest while down, the lowest while up.
    float extremum = 0;
    float hysteresis = 0.05f;

    /// `deflection` is 0 at rest and 1 at the end. A blocked latch can press only at full deflection.
    void update(float deflection, bool blocked);
};

/// The four directions of one stick; at most one of them is down.
struct StickDirections {
    enum Direction { Left, Right, Up, Down };
    std::array<StickDirectionLatch, 4> latches;

    void update(Vec2 stick);
    bool isDown(Direction direction) const { return latches[direction].down; }
};

} // namespace zq
