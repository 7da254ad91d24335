#pragma once

#include "engine/core/Namespaces.h"
#include "engine/math/Pose.h"

// The filters that steady a brush as it follows the pointer. Each keeps its state between frames.
namespace zq {

/// Holds the brush back against the pointer as the press grows (mode 1), or eases the pointer's motion by the press
/// and the time (mode 2 and above). Mode 0 passes the pose through.
struct StrokeSmoother {
    Pose lastReference;
    Pose lastOutput;

    Pose apply(const Pose& input, const Pose& reference, float amount, int32_t mode, float dt);
};

/// Drags the brush behind the pointer on a string of `radius`: it moves only when pulled.
struct LazyFollower {
    struct Parameters {
        bool enabled = false;
        float radius = 0;
        /// Turns the brush with the direction of the pull.
        bool orient = false;
    };

    bool restart = true;
    Pose pose;
    Vec3 direction;

    Pose apply(const Parameters& parameters, const Pose& input);
};

/// Follows the pointer with an exponential lag that `amount` sets.
struct SteadyFollower {
    struct Parameters {
        bool enabled = false;
        float amount = 0;
        /// The viewer's scale: the lag works in lengths as seen.
        float viewScale = 1;
        float dt = 0;
    };

    bool restart = true;
    Pose pose;

    Pose apply(const Parameters& parameters, const Pose& input);
};

/// Eases a pose that is drawn towards where it should be, at `rate` halvings of the gap a second; a jump takes the
/// target at once.
struct PoseFollower {
    float rate = 50;
    Pose pose;

    Pose apply(const Pose& target, float dt, bool jump);
};

/// The shortest way from `from` to `to` by `t`, normalised and checked.
Quat nlerpRotation(Quat from, Quat to, float t);

} // namespace zq
