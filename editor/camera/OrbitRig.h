#pragma once

#include <optional>

#include "engine/math/Pose.h"
#include "ui/signals/Payloads.h"

namespace zq {

/// The motion of a camera about a pivot: orbiting, panning, zooming and short animated moves. It looks along its +Y
/// axis with +Z up, and stays level about its up axis.
class OrbitRig {
public:
    OrbitRig();

    /// Where the camera is shown, which during a transition is on its way.
    Pose pose() const;
    /// Takes the position and the rotation at once.
    void setPose(const Pose& pose);

    Vec3 pivot() const { return m_pivot; }
    float distance() const { return m_distance; }

    /// Sets the pivot and keeps it until it is unlocked.
    void setPivot(Vec3 point);
    void unlockPivot() { m_pivotLocked = false; }
    /// Takes the point unless the pivot is locked.
    void offerPivot(std::optional<Vec3> point);

    /// Turns about the world's up axis by `turn.x` and pitches by `turn.y`, in radians, never beyond straight up or
    /// down.
    void orbit(Vec2 turn);
    /// Goes to the next quarter-turn view in the direction of a swipe.
    void snapOrbit(Vec2 turn);
    /// Moves the camera alone, along its right and up axes.
    void pan(Vec2 offset);
    /// Moves camera and pivot together, along the camera's axes.
    void fly(Vec3 offset);
    /// Scales the camera's offset from the pivot.
    void zoom(float factor);

    // A transition lasts a quarter of a second. One that is asked for while another runs is dropped.
    void turnTo(CameraView view);
    /// Makes the point the pivot, and moves to look at it from this distance.
    void focusOn(Vec3 point, float distance);
    /// Moves, keeping the orientation, to look at the point from the distance that the camera has when it arrives.
    void startMoveTransition(Vec3 point);
    /// Turns about the pivot to the orientation.
    void startTurnTransition(Quat orientation);
    /// The camera's right axis leaves the world's ground plane.
    bool rolled() const;
    /// Turns, keeping the direction of view, so that the camera has no roll about `direction`, and orbits about it
    /// from then on.
    void setUpAxis(Vec3 direction);

    void advance(float seconds);

private:
    struct Transition {
        Vec3 pivot;
        Quat orientation;
        /// Otherwise it moves in a straight line.
        bool turns;
        float progress = 0;
    };

    Pose transitionEnd() const;
    /// The orientation that the camera has or is on its way to.
    Quat& aim() { return m_transition ? m_transition->orientation : m_orientation; }

    Quat m_orientation;
    float m_distance;
    Vec3 m_position;
    Vec3 m_pivot;
    /// The axis that horizontal orbiting turns about.
    Vec3 m_up = Vec3::unitZ();
    bool m_pivotLocked = true;
    std::optional<Transition> m_transition;
};

} // namespace zq
