/*
 * Keeps an orientation, an eye position, a pivot and a distance, and offers them as one pose in
 * which +Y looks forward and +Z is up. Orbiting, panning, flying and zooming change that state at
 * once. Snapped turns, preset views, levelling and focusing instead store a target, towards which
 * pose() blends while advance() counts the time. At the end advance() writes the target into the
 * state. One transition runs at a time, and a request for another is dropped until it ends.
 */
#include "editor/camera/OrbitRig.h"

#include <algorithm>
#include <array>

#include "editor/settings/DevTweaks.h"
#include "engine/core/Log.h"
#include "engine/math/PoseLog.h"
#include "engine/math/Scalar.h"

namespace zq {
namespace {

constexpr Vec3 kUp = Vec3::unitZ();
constexpr float kQuarterTurn = kPi / 2;
constexpr float kStartDistance = 2;
/// Zooming only multiplies and panning scales with the distance, so at zero both would stop for good.
constexpr float kLeastDistance = 1e-5f;
constexpr float kTransitionSeconds = 0.25f;
constexpr float kShortestSwipe = 0.01f;
/// The sine below which two directions count as parallel.
constexpr float kParallel = 1e-4f;

/// The canonical orientations, made once: the view of a new camera, the quarter-turn views about the world's up axis
/// in the order of `CameraView`, and looking straight down and straight up.
const Quat defaultOrientation = quatFromEuler(toRadians(30.f), toRadians(-25.f), 0);
const std::array<Quat, 4> sideViews = {quatFromEuler(0, 0, 0), quatFromEuler(kQuarterTurn, 0, 0),
                                       quatFromEuler(2 * kQuarterTurn, 0, 0), quatFromEuler(3 * kQuarterTurn, 0, 0)};
const Quat lookDown = quatFromEuler(0, -kQuarterTurn, 0);
const Quat lookUp = quatFromEuler(0, kQuarterTurn, 0);

Quat orientationOf(CameraView view) {
    switch (view) {
        case CameraView::Top: return lookDown;
        case CameraView::Bottom: return lookUp;
        case CameraView::ThreeQuarters: return defaultOrientation;
        // The view's value is the index into the table, and the remainder keeps it inside the four
        // entries.
        default: return sideViews[static_cast<size_t>(view) % sideViews.size()];
    }
}

/// The index of the orientation nearest `q`, whichever sign either has.
template <size_t N>
size_t nearestOf(Quat q, const std::array<Quat, N>& orientations) {
    size_t best = 0;
    for (size_t i = 1; i < N; ++i)
        if (std::abs(dot(q, orientations[i])) > std::abs(dot(q, orientations[best]))) best = i;
    return best;
}

/// Looks the same way without roll about `up`. Looking along `up`, it keeps its own right axis.
Quat withoutRoll(Quat orientation, Vec3 up) {
    // Both vectors are of unit length, so the length of `side` is the sine of the angle between
    // them. Near zero its direction would be mostly rounding error.
    const Vec3 forward = orientation.yAxis(), side = cross(forward, up);
    const Vec3 right = normalize(length(side) < kParallel ? orientation.xAxis() : side);
    const Vec3 level = normalize(cross(right, forward));
    return normalize(quatFromBasis(right, normalize(cross(level, right)), level));
}

/// Stops an orientation that is upside down about `up` at looking straight along or against it.
Quat clampPitch(Quat orientation, Vec3 up) {
    // The up axis points below the horizon only once the pitch has passed the vertical: a tilt
    // from 80 to 100 degrees ends at 90, with the right axis kept level.
    if (dot(orientation.zAxis(), up) >= 0) return orientation;
    const Vec3 forward = dot(orientation.yAxis(), up) > 0 ? up : -up;
    const Vec3 right = normalize(projectOntoPlane(orientation.xAxis(), up));
    return normalize(quatFromBasis(right, forward, cross(right, forward)));
}

int nearestQuarterTurn(float radians) {
    return roundToInt(radians / kQuarterTurn);
}

} // namespace

// Members are initialised in the order of their declaration, so the orientation and the distance
// must be declared before the position that reads them.
OrbitRig::OrbitRig()
    : m_orientation(defaultOrientation), m_distance(kStartDistance), m_position(m_orientation.yAxis() * -m_distance) {}

Pose OrbitRig::pose() const {
    const Pose current{normalize(m_orientation), m_position, 1};
    if (!m_transition) return current;

    const Pose end = transitionEnd();
    // The root makes the start quick and the end slow: a quarter of the time covers half of the
    // way.
    const float eased = std::sqrt(m_transition->progress);
    if (m_transition->turns) return interpolatePose(current, end, eased);
    return {end.rotation, lerp(m_position, end.position, smoothStep(0.f, 1.f, eased)), 1};
}

// Leaves the pivot, the distance and a running transition as they are.
void OrbitRig::setPose(const Pose& pose) {
    m_position = pose.position;
    m_orientation = normalize(pose.rotation);
}

// The lock makes later offers from the pointer have no effect until it is released, so a chosen
// pivot survives the start of a drag.
void OrbitRig::setPivot(Vec3 point) {
    m_pivot = point;
    m_pivotLocked = true;
}

void OrbitRig::offerPivot(std::optional<Vec3> point) {
    if (point && !m_pivotLocked) m_pivot = *point;
}

void OrbitRig::orbit(Vec2 turn) {
    const Quat before = normalize(aim());
    // The turn about the up axis multiplies from the left and the tilt uses the camera's own right
    // axis, so neither adds roll.
    const Quat turned =
        normalize(quatFromAxisAngle(m_up, turn.x) * quatFromAxisAngle(normalize(before.xAxis()), turn.y) * before);
    aim() = devTweaks().disableClampPitch ? turned : clampPitch(turned, m_up);
    // The eye follows the rotation that remains after clamping, not the one asked for. Otherwise
    // it would go on circling the pivot while the view stands still at the vertical.
    m_position = m_pivot + normalize(aim() * before.conjugate()).rotate(m_position - m_pivot);
    m_distance = std::max(morvane::distance(m_position, m_pivot), kLeastDistance);
}

void OrbitRig::snapOrbit(Vec2 turn) {
    if (length(turn) < kShortestSwipe) return;
    const Quat q = pose().rotation;
    const std::array<Quat, 6> canonical = {sideViews[0], sideViews[1], sideViews[2], sideViews[3], lookDown, lookUp};
    const size_t best = nearestOf(q, canonical);
    const size_t bestSide = nearestOf(q, sideViews);
    const EulerAngles angles = eulerFromQuat(q);

    Quat target;
    if (std::abs(turn.x) > std::abs(turn.y)) {
        if (best < sideViews.size() && std::abs(angles.angleX) < kQuarterTurn) {
            // Adding 3 modulo 4 steps back by one without a negative index: from 0 it gives 3.
            target = sideViews[(best + (turn.x > 0 ? 1 : 3)) % sideViews.size()];
        } else {
            // From above or below, the level view nearest the camera turns a quarter about the world's up axis.
            const Quat level = quatFromEuler(nearestQuarterTurn(angles.angleZ) * kQuarterTurn,
                                             nearestQuarterTurn(angles.angleX) * kQuarterTurn, 0);
            // The same drag picks opposite quarter turns for positive and negative pitch.
            target = sideViews[(angles.angleX > 0) != (turn.x > 0) ? 1 : 3] * level;
        }
    } else {
        const Quat& side = sideViews[bestSide];
        const std::array<Quat, 3> tilts = {side * lookUp, side, side * lookDown};
        const size_t tilt = nearestOf(q, tilts);
        target = tilts[tilt];
        // The tilts run from up through level to down. Looking down undoes looking up, so one
        // swipe moves one entry, and at either end the view stays.
        if (turn.y < 0 && tilt < 2) target = target * lookDown;
        if (turn.y > 0 && tilt > 0) target = target * lookUp;
    }
    startTurnTransition(target);
}

// Moves the eye alone; the pivot stays, and the next orbit or zoom measures the distance anew.
void OrbitRig::pan(Vec2 offset) {
    m_position += pose().rotation.rotate({offset.x, 0, offset.y});
}

void OrbitRig::fly(Vec3 offset) {
    const Vec3 move = normalize(aim()).rotate(offset);
    m_pivot += move;
    m_position += move;
}

void OrbitRig::zoom(float factor) {
    const Vec3 offset = (m_position - m_pivot) * factor;
    // A step that would reach the pivot or overflow is dropped whole, which also rejects a factor
    // of 0 or NaN.
    if (length(offset) < kLeastDistance || !std::isfinite(length(offset))) return;
    m_position = m_pivot + offset;
    m_distance = length(offset);
}

void OrbitRig::turnTo(CameraView view) {
    startTurnTransition(orientationOf(view));
}

void OrbitRig::focusOn(Vec3 point, float distance) {
    setPivot(point);
    // Set before the transition starts, since its end is computed from the current distance in
    // each frame.
    m_distance = std::max(distance, kLeastDistance);
    startMoveTransition(point);
}

void OrbitRig::startMoveTransition(Vec3 point) {
    if (m_transition) return;
    logDebug("_startPosTransition {} {} {}", point.x, point.y, point.z);
    m_transition = {.pivot = point, .orientation = normalize(m_orientation), .turns = false};
}

// The right axis is level exactly when there is no roll, even when looking straight up or down.
bool OrbitRig::rolled() const {
    return std::abs(dot(m_orientation.xAxis(), kUp)) > kParallel;
}

void OrbitRig::setUpAxis(Vec3 direction) {
    const Vec3 up = normalizeOr(direction, kUp);
    startTurnTransition(withoutRoll(m_orientation, up));
    m_up = up;
}

void OrbitRig::startTurnTransition(Quat orientation) {
    // Opposite quaternions are the same rotation; matching the sign to the current one makes the
    // blend take the shorter way.
    if (!m_transition)
        m_transition = {
            .pivot = m_pivot, .orientation = alignHemisphere(normalize(orientation), m_orientation), .turns = true};
}

// Needs a running transition. The eye ends behind the pivot at the current distance, so a zoom on
// the way still counts.
Pose OrbitRig::transitionEnd() const {
    return {m_transition->orientation, m_transition->pivot - m_transition->orientation.yAxis() * m_distance, 1};
}

void OrbitRig::advance(float seconds) {
    if (!m_transition) return;
    m_transition->progress += seconds / kTransitionSeconds;
    if (m_transition->progress < 1) return;
    // The end is read from the transition, so it must be stored before the reset.
    setPose(transitionEnd());
    m_transition.reset();
}

} // namespace zq
