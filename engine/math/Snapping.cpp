/*
 * Rounds rotations and scale factors to a coarse grid: rotations by trying every candidate and
 * keeping the best match, scales by direct arithmetic.
 */
#include "engine/math/Snapping.h"

#include "engine/math/Scalar.h"

namespace morvane {

Quat snapRotation(Quat rotation, int steps) {
    // A single step would leave no tilt steps to divide by.
    if (steps < 2) return rotation;
    const int tiltSteps = steps / 2;
    const auto aboutZ = [&](int step) { return quatFromAxisAngle(Vec3::unitZ(), kTwoPi * float(step) / float(steps)); };

    Quat nearest = rotation;
    float bestScore = 0;
    for (int tilt = 0; tilt <= tiltSteps; ++tilt) {
        const Quat aboutX = quatFromAxisAngle(Vec3::unitX(), kPi * float(tilt) / float(tiltSteps));
        for (int outer = 0; outer < steps; ++outer) {
            const Quat tilted = aboutZ(outer) * aboutX;
            for (int inner = 0; inner < steps; ++inner) {
                const Quat candidate = tilted * aboutZ(inner);
                // A quaternion and its negative are the same rotation, hence the absolute value.
                const float score = saturate(std::abs(dot(candidate, rotation)));
                if (score > bestScore) {
                    nearest = candidate;
                    bestScore = score;
                }
            }
        }
    }
    return nearest;
}

float snapScale(float scale) {
    if (scale == 0 || !std::isfinite(scale)) return scale;
    const float magnitude = std::abs(scale);
    // For 5 the power of two below is 4, so the step is 1.
    const float quarter = std::ldexp(0.25f, std::ilogb(magnitude));
    // Taking off a half before rounding up sends ties down: 4.5 gives 4, 4.6 gives 5.
    return std::copysign(std::ceil(magnitude / quarter - 0.5f) * quarter, scale);
}

} // namespace morvane
