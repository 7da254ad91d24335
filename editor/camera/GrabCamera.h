#pragma once

#include "engine/core/Namespaces.h"
#include "engine/math/OneEuroPoseFilter.h"
#include "engine/math/PoseLog.h"
#include "engine/math/ViewCamera.h"

namespace zq {

class InputBinder;

/// What the grab camera reads of a frame. Poses are in the headset's tracking space (rug space).
struct GrabInput {
    /// The grab buttons of the primary and the support controller.
    bool primaryHeld = false, supportHeld = false;
    Pose primary, support, headset;
    /// Since the frame before; 0 in the first frame.
    float seconds = 0;
    /// Width over height of the desktop window that mirrors the headset.
    float aspect = 1;
};

/// Smooths the scene's motion of one frame, as its rotation vector, translation and log scale, exponentially.
struct CoastFilter {
    double timeConstant = 1.0;
    SimilarityLog velocity;

    /// Moves the velocity towards `sample` by a step of `x`, measured in time constants, and returns it.
    const SimilarityLog& filter(const SimilarityLog& sample, double x);
};

/// What the grab does: nothing, carries the scene with one hand or both, or lets it coast after a release.
enum class GrabState : int32_t { Idle, Primary, Support, Both, Coasting };

/// Moves the scene in the headset: one hand carries it rigidly, two hands move, turn and scale it uniformly about
/// them, and on release it coasts and slows down. The result is the scene's pose in rug space. The editor steps it
/// each frame in which the controllers are in use, in place of the orbit camera. Main thread.
class GrabCamera {
public:
    /// Reads the grab buttons, the controllers and the head from the binder and steps.
    void update(const InputBinder& input);
    void step(const GrabInput& input);

    const Pose& scenePose() const { return m_scenePose; }
    void setScenePose(const Pose& pose) { m_scenePose = pose; }
    GrabState state() const { return m_state; }
    /// The last step's per-frame motion, which a release keeps going.
    const SimilarityLog& coastVelocity() const { return m_coast.velocity; }
    /// The desktop window's view, from the headset, as of the last step.
    const ViewCamera& mirrorCamera() const { return m_mirror; }

private:
    void oneHandStep(GrabState hand, const Pose& raw, float seconds);
    void twoHandStep(const Pose& primary, const Pose& support, float seconds);
    void coastStep(float seconds);
    void feedCoast(const Pose& next, float seconds);

    bool m_keepUpright = false;
    GrabState m_state = GrabState::Idle;
    Pose m_scenePose;
    OneEuroPoseFilter m_primaryFilter, m_supportFilter;
    Pose m_lastHandPose, m_lastPrimaryPose, m_lastSupportPose;
    /// Seconds during which a one-hand grab may not start, so that letting go of one hand of two never drags.
    float m_cooldown = 0;
    CoastFilter m_coast;
    ViewCamera m_mirror;
};

/// The pose turned about `pivot` so that its up axis is +Z, leaving only its turn about the vertical. `warn` reports
/// the first correction of the process, since a grab step that keeps the scene upright should need none.
Pose constrainUpright(const Pose& pose, Vec3 pivot, bool warn);
/// Limits a factor so that a scene of scale `scale` stays between 0.001 and the largest float.
float clampScaleFactor(float factor, float scale);
/// `q` applied to +Z.
Vec3 quatUpAxis(Quat q);

} // namespace zq
