// The tracked hand's joints, the eyes' gaze and the eye tracker.

#include <cmath>
#include <iterator>

#include "engine/core/Log.h"
#include "engine/xr/VrUtil.h"
#include "engine/xr/XrCalls.h"
#include "engine/xr/XrHandTrackingExtras.h"
#include "engine/xr/XrPoses.h"

namespace morvane {
namespace {

// Looks up an extension function by name, but only while the pointer is still null. The pointers
// kept as members are therefore resolved once and skipped from then on, while local ones start
// null and are looked up at each use. On failure the pointer stays null, so callers test it before
// the call.
template <class Function>
void findFunction(XrInstance instance, const char* name, Function& function) {
    PFN_xrVoidFunction found = nullptr;
    if (!function && instance && XR_SUCCEEDED(xrGetInstanceProcAddr(instance, name, &found)))
        function = reinterpret_cast<Function>(found);
}

} // namespace

// Locates the joints of one hand for the frame's predicted display time. The tracker is made on
// the first call that can make one and is kept in m_handTracker. The side is read from
// m_trackLeftHand only at that moment, so changing the flag later does not turn an existing
// tracker to the other hand here.
void VrUtil::updateHandTracking() {
    // Cleared first, so that the early returns below report no tracked hand.
    m_handTrackingActive = false;
    if (!(m_systemCaps & kCapHandTracking) || !m_session) return;
    findFunction(m_instance, "xrCreateHandTrackerEXT", m_createHandTracker);
    findFunction(m_instance, "xrLocateHandJointsEXT", m_locateHandJoints);
    if (!m_createHandTracker || !m_locateHandJoints) return;
    if (!m_handTracker) {
        logInfo("Creating Hand Tracker - {}", m_trackLeftHand);
        XrHandTrackerCreateInfoEXT info{XR_TYPE_HAND_TRACKER_CREATE_INFO_EXT, nullptr,
                                        m_trackLeftHand ? XR_HAND_LEFT_EXT : XR_HAND_RIGHT_EXT,
                                        XR_HAND_JOINT_SET_DEFAULT_EXT};
        // The bare hand, and the hand as the controller it holds places it.
        XrHandTrackingDataSourceEXT sources[] = {XR_HAND_TRACKING_DATA_SOURCE_UNOBSTRUCTED_EXT,
                                                 XR_HAND_TRACKING_DATA_SOURCE_CONTROLLER_EXT};
        const XrHandTrackingDataSourceInfoEXT sourceInfo{XR_TYPE_HAND_TRACKING_DATA_SOURCE_INFO_EXT, nullptr,
                                                         uint32_t(std::size(sources)), sources};
        // The source list belongs to an extension and may be chained only where that extension is
        // enabled.
        if (hasFeature(XrExtension::HandTrackingDataSource)) info.next = &sourceInfo;
        // A tracker that the runtime refuses is asked for again at the next update.
        if (XR_FAILED(m_createHandTracker(m_session, &info, &m_handTracker))) m_handTracker = XR_NULL_HANDLE;
        if (m_systemCaps & kCapHandsAndControllers) {
            PFN_xrResumeSimultaneousHandsAndControllersTrackingMETA resume = nullptr;
            findFunction(m_instance, "xrResumeSimultaneousHandsAndControllersTrackingMETA", resume);
            const XrSimultaneousHandsAndControllersTrackingResumeInfoMETA resumeInfo{
                XR_TYPE_SIMULTANEOUS_HANDS_AND_CONTROLLERS_TRACKING_RESUME_INFO_META};
            if (resume) resume(m_session, &resumeInfo);
        }
        if (!m_handTracker) return;
    }

    XrHandJointsLocateInfoEXT info{XR_TYPE_HAND_JOINTS_LOCATE_INFO_EXT, nullptr, m_localSpace,
                                   m_frameState.predictedDisplayTime};
    XrHandJointsMotionRangeInfoEXT motionRange{XR_TYPE_HAND_JOINTS_MOTION_RANGE_INFO_EXT, nullptr,
                                               XR_HAND_JOINTS_MOTION_RANGE_UNOBSTRUCTED_EXT};
    if (hasFeature(XrExtension::HandJointsMotionRange)) info.next = &motionRange;
    std::array<XrHandJointLocationEXT, kHandJointCount> locations{};
    std::array<XrHandJointVelocityEXT, kHandJointCount> velocities{};
    // The velocities hang on the next pointer of the locations, so one call fills both arrays.
    // Both counts must equal the number of joints in the set the tracker was created with, or the
    // runtime refuses the call.
    XrHandJointVelocitiesEXT velocityList{XR_TYPE_HAND_JOINT_VELOCITIES_EXT, nullptr, uint32_t(kHandJointCount),
                                          velocities.data()};
    XrHandJointLocationsEXT located{XR_TYPE_HAND_JOINT_LOCATIONS_EXT, &velocityList, XR_FALSE,
                                    uint32_t(kHandJointCount), locations.data()};
    // On an error the flags are cleared joint by joint, while poses and velocities keep their last
    // values.
    if (const XrResult result = m_locateHandJoints(m_handTracker, &info, &located); XR_FAILED(result)) {
        logInfo("Hand Tracking Error - {}", int(result));
        for (VrHandJoint& joint : m_handJoints)
            joint.poseValid = joint.velocityValid = false;
        return;
    }
    m_handConformsToController =
        motionRange.handJointsMotionRange == XR_HAND_JOINTS_MOTION_RANGE_CONFORMING_TO_CONTROLLER_EXT;
    m_handTrackingActive = located.isActive;
    // An inactive hand leaves the joint records as they were, flags included, so a reader has to
    // check m_handTrackingActive before the joints.
    if (!m_handTrackingActive) return;
    for (size_t i = 0; i < kHandJointCount; ++i) {
        VrHandJoint& joint = m_handJoints[i];
        // A joint whose orientation alone is known has no place to be drawn at.
        joint.poseValid =
            (locations[i].locationFlags & XR_SPACE_LOCATION_POSITION_VALID_BIT) && isPlausiblePose(locations[i].pose);
        if (joint.poseValid) joint.pose = toEnginePose(locations[i].pose);
        const XrVector3f& velocity = velocities[i].linearVelocity;
        // Judged apart from the pose, as a joint may have a place and no velocity. A velocity that
        // is not finite is dropped even where the runtime flags it as valid.
        joint.velocityValid = (velocities[i].velocityFlags & XR_SPACE_VELOCITY_LINEAR_VALID_BIT) &&
                              std::isfinite(velocity.x) && std::isfinite(velocity.y) && std::isfinite(velocity.z);
        if (joint.velocityValid) joint.linearVelocity = toEngineVector(velocity);
    }
}

// Starts the tracker when there is none and destroys it otherwise. The result is the state
// afterwards, so false follows a stop as well as a failed start.
bool VrUtil::toggleEyeTracking() {
    if (!hasFeature(XrExtension::EyeTrackingSocial) || !m_session) return false;
    if (m_eyeTracker) {
        PFN_xrDestroyEyeTrackerFB destroy = nullptr;
        findFunction(m_instance, "xrDestroyEyeTrackerFB", destroy);
        if (destroy) destroy(m_eyeTracker);
        m_eyeTracker = XR_NULL_HANDLE;
        return false;
    }
    XrSystemEyeTrackingPropertiesFB eyeTracking{XR_TYPE_SYSTEM_EYE_TRACKING_PROPERTIES_FB};
    XrSystemProperties properties{XR_TYPE_SYSTEM_PROPERTIES, &eyeTracking};
    // The enabled extension says only that the runtime knows the feature, so the system is asked
    // whether this headset supports it.
    if (XR_FAILED(xrGetSystemProperties(m_instance, m_systemId, &properties)) || !eyeTracking.supportsEyeTracking)
        return false;
    PFN_xrCreateEyeTrackerFB create = nullptr;
    findFunction(m_instance, "xrCreateEyeTrackerFB", create);
    const XrEyeTrackerCreateInfoFB info{XR_TYPE_EYE_TRACKER_CREATE_INFO_FB};
    if (!create || XR_FAILED(logXrResult(create(m_session, &info, &m_eyeTracker)))) m_eyeTracker = XR_NULL_HANDLE;
    return m_eyeTracker != XR_NULL_HANDLE;
}

// Writes only the eyes that the runtime reports as valid, so the caller sets defaults beforehand,
// as readEyeGaze does. Either confidence pointer may be null.
void VrUtil::getEyeGazes(Pose& left, Pose& right, float* leftConfidence, float* rightConfidence) {
    if (!m_eyeTracker) return;
    findFunction(m_instance, "xrGetEyeGazesFB", m_getEyeGazes);
    if (!m_getEyeGazes) return;
    const XrEyeGazesInfoFB info{XR_TYPE_EYE_GAZES_INFO_FB, nullptr, m_stageSpace, m_frameState.predictedDisplayTime};
    XrEyeGazesFB gazes{XR_TYPE_EYE_GAZES_FB};
    if (XR_FAILED(m_getEyeGazes(m_eyeTracker, &info, &gazes))) return;
    Pose* poses[] = {&left, &right};
    float* confidences[] = {leftConfidence, rightConfidence};
    for (int eye = 0; eye < XR_EYE_POSITION_COUNT_FB; ++eye) {
        const XrEyeGazeFB& gaze = gazes.gaze[eye];
        if (!gaze.isValid || !isPlausiblePose(gaze.gazePose) || !std::isfinite(gaze.gazeConfidence)) continue;
        *poses[eye] = toEnginePose(gaze.gazePose);
        if (confidences[eye]) *confidences[eye] = gaze.gazeConfidence;
    }
}

void VrUtil::readEyeGaze() {
    // Reset at each read, so an eye that is lost shows the default pose with confidence 0 and not
    // its last gaze.
    m_eyeGaze[0] = m_eyeGaze[1] = Pose();
    m_eyeGazeConfidence[0] = m_eyeGazeConfidence[1] = 0;
    // Where the runtime has social eye tracking, each eye is followed by its tracker alone: until the tracker is
    // started, no eye is.
    if (hasFeature(XrExtension::EyeTrackingSocial)) {
        getEyeGazes(m_eyeGaze[0], m_eyeGaze[1], &m_eyeGazeConfidence[0], &m_eyeGazeConfidence[1]);
        return;
    }
    if (!(m_systemCaps & kCapEyeGaze)) return;
    Pose gaze;
    if (!getActionPose(actionHash("eye_pose"), gaze)) return;
    // This path yields a single gaze for both eyes and no measure of certainty, so a located gaze
    // counts with confidence 1.
    m_eyeGaze[0] = m_eyeGaze[1] = gaze;
    m_eyeGazeConfidence[0] = m_eyeGazeConfidence[1] = 1;
}

} // namespace morvane
