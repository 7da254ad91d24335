// Eye trackers: the gaze of each scripted eye, and how sure the headset is of it.

#include "engine/xr/testing/runtime/Calls.h"

namespace simhead {

XRAPI_ATTR XrResult XRAPI_CALL createEyeTracker(XrSession session, const XrBaseInStructure* info,
                                                EyeTrackerHandle* tracker) {
    // The checks run in a fixed order under the lock: handle, arguments, support, then the
    // scripted failure. A malformed call therefore gets its own error even while the script makes
    // this call fail.
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    if (!h.find<Session>(handleOf(session), Kind::Session)) return XR_ERROR_HANDLE_INVALID;
    if (!info || !tracker || info->type != kEyeTrackerCreateInfoType) return XR_ERROR_VALIDATION_FAILURE;
    if (!h.script.eyeTrackingSupported) return XR_ERROR_FEATURE_UNSUPPORTED;
    if (const auto failed = h.failure("xrCreateEyeTrackerFB")) return *failed;
    auto created = std::make_unique<EyeTracker>();
    // The parent ties the tracker to its session: Headset::remove takes it away along with the
    // session, and getEyeGazes finds the session's frame through it.
    created->parent = handleOf(session);
    *tracker = reinterpret_cast<EyeTrackerHandle>(h.add(std::move(created)));
    h.logLine({{"eyeTracker", "created"}});
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL destroyEyeTracker(EyeTrackerHandle tracker) {
    return headset().destroy(handleOf(tracker), Kind::EyeTracker, "eyeTracker");
}

XRAPI_ATTR XrResult XRAPI_CALL getEyeGazes(EyeTrackerHandle tracker, const EyeGazesInfo* info, EyeGazes* gazes) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    const EyeTracker* eyes = h.find<EyeTracker>(handleOf(tracker), Kind::EyeTracker);
    if (!eyes) return XR_ERROR_HANDLE_INVALID;
    if (!info || info->type != kEyeGazesInfoType || !gazes || gazes->type != kEyeGazesType)
        return XR_ERROR_VALIDATION_FAILURE;
    const Space* base = h.find<Space>(handleOf(info->baseSpace), Kind::Space);
    if (!base) return XR_ERROR_HANDLE_INVALID;
    if (info->time <= 0) return XR_ERROR_TIME_INVALID;
    if (const auto failed = h.failure("xrGetEyeGazesFB")) return *failed;
    const Session* session = h.find<Session>(eyes->parent, Kind::Session);
    Pose baseWorld;
    // The gaze is read at the session's current frame, not at info->time, which is only checked to
    // be positive and handed back.
    const bool placed = session && spacePose(h, *session, *base, &baseWorld);
    for (size_t eye = 0; eye < 2; ++eye) {
        const Keyframes& scripted = h.script.trackedEyes[eye];
        EyeGaze& gaze = gazes->gaze[eye];
        // Written for both eyes first, so an unscripted eye or a base space without a pose reads
        // as invalid with zero confidence, and the call still succeeds.
        gaze = {XR_FALSE, {{0, 0, 0, 1}, {0, 0, 0}}, 0};
        if (!placed || scripted.poses.empty()) continue;
        gaze.isValid = XR_TRUE;
        // Both poses are in the world, so the inverse of the base carries the gaze into the base
        // space: an eye at height 1.6 seen from a base at height 1 comes out at 0.6.
        gaze.gazePose = toXr(compose(invert(baseWorld), scripted.at(session->frameIndex)));
        gaze.gazeConfidence = h.script.eyeConfidences[eye];
    }
    gazes->time = info->time;
    return XR_SUCCESS;
}

} // namespace simhead
