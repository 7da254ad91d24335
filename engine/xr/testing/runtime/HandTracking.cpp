// Hand trackers: the joints of a scripted bare hand, laid out as an open hand around its palm.

#include <array>

#include "engine/xr/testing/runtime/Calls.h"

namespace simhead {
namespace {

// Indexed by whether the hand is the right one, so left must stay first. The names are also the
// keys under which locateHandJoints looks up the script's hands.
constexpr const char* kTrackedHandNames[] = {"left", "right"};
/// Of every joint the headset reports, in metres.
constexpr float kJointRadius = 0.01f;

/// The joints of the default joint set in the palm's frame, for the right hand: the fingers point along -z, the back
/// of the hand is +y and the thumb lies towards -x. The left hand is its mirror image.
// clang-format off
constexpr std::array<Vec3f, XR_HAND_JOINT_COUNT_EXT> kRightHandJoints = {{
    // The palm and the wrist.
    {0, 0, 0}, {0, 0, 0.05f},
    // The thumb, from its metacarpal to its tip; then each finger the same way, from the index to the little one.
    {-0.025f, 0, 0.03f}, {-0.04f, 0, 0.01f}, {-0.05f, 0, -0.015f}, {-0.055f, 0, -0.035f},
    {-0.02f, 0, 0.03f}, {-0.02f, 0, -0.02f}, {-0.02f, 0, -0.06f}, {-0.02f, 0, -0.085f}, {-0.02f, 0, -0.105f},
    {0, 0, 0.03f}, {0, 0, -0.025f}, {0, 0, -0.068f}, {0, 0, -0.095f}, {0, 0, -0.117f},
    {0.02f, 0, 0.03f}, {0.02f, 0, -0.02f}, {0.02f, 0, -0.06f}, {0.02f, 0, -0.085f}, {0.02f, 0, -0.105f},
    {0.038f, 0, 0.03f}, {0.038f, 0, -0.01f}, {0.038f, 0, -0.042f}, {0.038f, 0, -0.062f}, {0.038f, 0, -0.078f},
}};
// clang-format on

Pose jointPose(const Pose& palm, XrHandEXT hand, int joint) {
    // Mirrors the right hand's offset across x for the left, then carries it into the palm's
    // parent frame. Joint 10, the index tip, is (-0.02, 0, -0.105); for a left palm at (0, 1, 0)
    // without rotation it lands at (0.02, 1, -0.105).
    Vec3f offset = kRightHandJoints[size_t(joint)];
    if (hand == XR_HAND_LEFT_EXT) offset.x = -offset.x;
    return compose(palm, {{}, offset});
}

} // namespace

XRAPI_ATTR XrResult XRAPI_CALL createHandTracker(XrSession session, const XrHandTrackerCreateInfoEXT* info,
                                                 XrHandTrackerEXT* tracker) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    if (!h.find<Session>(handleOf(session), Kind::Session)) return XR_ERROR_HANDLE_INVALID;
    if (!info || !tracker || info->type != XR_TYPE_HAND_TRACKER_CREATE_INFO_EXT) return XR_ERROR_VALIDATION_FAILURE;
    if (info->hand != XR_HAND_LEFT_EXT && info->hand != XR_HAND_RIGHT_EXT) return XR_ERROR_VALIDATION_FAILURE;
    // The joint table and the loops of locateHandJoints cover the default set alone, so another
    // set is refused here.
    if (info->handJointSet != XR_HAND_JOINT_SET_DEFAULT_EXT) return XR_ERROR_VALIDATION_FAILURE;
    if (!h.script.handTrackingSupported) return XR_ERROR_FEATURE_UNSUPPORTED;
    Json line{{"handTracker", kTrackedHandNames[info->hand == XR_HAND_RIGHT_EXT]}};
    // Structures of other types in the chain are passed over, as OpenXR lets an application chain
    // ones that a runtime does not know.
    for (auto* next = static_cast<const XrBaseInStructure*>(info->next); next; next = next->next) {
        if (next->type != kHandTrackingDataSourceInfoType) continue;
        const auto& sources = reinterpret_cast<const HandTrackingDataSourceInfo&>(*next);
        // The lookup with at cannot miss, since the session was found above under the same lock.
        // The session's parent is its instance, which knows the extensions that were enabled.
        const Instance* instance = h.find<Instance>(h.objects.at(handleOf(session))->parent, Kind::Instance);
        // The chained record counts only with its extension enabled, and a count above 0 needs an
        // array. A count of 0 with a null array passes and logs an empty list.
        if (!instance || !instance->enabledExtensions.contains("XR_EXT_hand_tracking_data_source") ||
            (sources.requestedDataSourceCount && !sources.requestedDataSources))
            return XR_ERROR_VALIDATION_FAILURE;
        line["dataSources"] = std::vector<int32_t>(sources.requestedDataSources,
                                                   sources.requestedDataSources + sources.requestedDataSourceCount);
    }
    // Comes before anything is stored or logged, so a scripted failure leaves neither a tracker
    // nor a "handTracker" line behind.
    if (const auto failed = h.failure("xrCreateHandTrackerEXT")) return *failed;
    auto created = std::make_unique<HandTracker>();
    // With the session as parent, the tracker goes when the session does, and locateHandJoints can
    // read that session's frame.
    created->parent = handleOf(session);
    created->hand = info->hand;
    *tracker = reinterpret_cast<XrHandTrackerEXT>(h.add(std::move(created)));
    h.logLine(line);
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL destroyHandTracker(XrHandTrackerEXT tracker) {
    return headset().destroy(handleOf(tracker), Kind::HandTracker);
}

XRAPI_ATTR XrResult XRAPI_CALL resumeHandsAndControllers(XrSession session, const XrBaseInStructure* info) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    if (!h.find<Session>(handleOf(session), Kind::Session)) return XR_ERROR_HANDLE_INVALID;
    if (!info || info->type != kHandsAndControllersResumeInfoType) return XR_ERROR_VALIDATION_FAILURE;
    // Resuming changes no state here: where the script supports hands beside controllers, the call
    // only leaves a line in the log.
    if (!h.script.handsWithControllers) return XR_ERROR_FEATURE_UNSUPPORTED;
    h.logLine({{"handsAndControllers", "resumed"}});
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL locateHandJoints(XrHandTrackerEXT tracker, const XrHandJointsLocateInfoEXT* info,
                                                XrHandJointLocationsEXT* locations) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    const HandTracker* hand = h.find<HandTracker>(handleOf(tracker), Kind::HandTracker);
    if (!hand) return XR_ERROR_HANDLE_INVALID;
    if (!info || info->type != XR_TYPE_HAND_JOINTS_LOCATE_INFO_EXT || !locations ||
        locations->type != XR_TYPE_HAND_JOINT_LOCATIONS_EXT)
        return XR_ERROR_VALIDATION_FAILURE;
    const Space* base = h.find<Space>(handleOf(info->baseSpace), Kind::Space);
    if (!base) return XR_ERROR_HANDLE_INVALID;
    if (info->time <= 0) return XR_ERROR_TIME_INVALID;
    // The caller's array must hold exactly the default set's 26 joints, because the loops below
    // write that many without looking at the count again.
    if (locations->jointCount != XR_HAND_JOINT_COUNT_EXT || !locations->jointLocations)
        return XR_ERROR_VALIDATION_FAILURE;
    // Velocities are optional and asked for by chaining their structure. Without it the pointer
    // stays null and the loops below skip them.
    XrHandJointVelocitiesEXT* velocities = nullptr;
    for (auto* next = static_cast<XrBaseOutStructure*>(locations->next); next; next = next->next)
        if (next->type == XR_TYPE_HAND_JOINT_VELOCITIES_EXT)
            velocities = reinterpret_cast<XrHandJointVelocitiesEXT*>(next);
    if (velocities && (velocities->jointCount != XR_HAND_JOINT_COUNT_EXT || !velocities->jointVelocities))
        return XR_ERROR_VALIDATION_FAILURE;
    // Nothing has been written to the caller's structures yet, so a scripted failure leaves them
    // as they were.
    if (const auto failed = h.failure("xrLocateHandJointsEXT")) return *failed;

    // Clears the whole answer first. The early success below then reports an inactive hand with no
    // valid flags, and joints that the script leaves without a velocity keep their zero flags.
    locations->isActive = XR_FALSE;
    for (uint32_t joint = 0; joint < XR_HAND_JOINT_COUNT_EXT; ++joint) {
        locations->jointLocations[joint] = {0, {{0, 0, 0, 1}, {0, 0, 0}}, 0};
        if (velocities) velocities->jointVelocities[joint] = {0, {0, 0, 0}, {0, 0, 0}};
    }
    const Session* session = h.find<Session>(hand->parent, Kind::Session);
    const auto script = h.script.trackedHands.find(kTrackedHandNames[hand->hand == XR_HAND_RIGHT_EXT]);
    Pose baseWorld;
    // A hand that is unscripted, without palm poses or inactive at this frame is no error: the
    // call succeeds with isActive false. The order matters, as the later tests use the session and
    // the script entry that the first ones check.
    if (!session || script == h.script.trackedHands.end() || script->second.palm.poses.empty() ||
        !script->second.activeAt(session->frameIndex) || !spacePose(h, *session, *base, &baseWorld))
        return XR_SUCCESS;
    const TrackedHandScript& scripted = script->second;
    locations->isActive = XR_TRUE;
    const Pose worldToBase = invert(baseWorld);
    const Pose palm = scripted.palm.at(session->frameIndex);
    // Held at frame 0, so the first frame compares the palm with itself and its velocities are 0
    // rather than a jump.
    const Pose palmBefore = scripted.palm.at(std::max<int64_t>(0, session->frameIndex - 1));
    // The frame period is in nanoseconds: 10,000,000 would give 0.01 s, and a joint that moved
    // 0.02 m in it would read 2 m/s.
    const float seconds = float(kFramePeriod) * 1e-9f;
    for (int joint = 0; joint < int(XR_HAND_JOINT_COUNT_EXT); ++joint) {
        const Pose now = compose(worldToBase, jointPose(palm, hand->hand, joint));
        XrHandJointLocationEXT& location = locations->jointLocations[joint];
        location.pose = toXr(now);
        location.radius = kJointRadius;
        location.locationFlags = XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_ORIENTATION_TRACKED_BIT;
        // Only the flags tell that a position is missing. The pose written above still holds the
        // computed one, so an application that ignores the flags reads plausible numbers.
        if (!scripted.noPosition.contains(joint))
            location.locationFlags |= XR_SPACE_LOCATION_POSITION_VALID_BIT | XR_SPACE_LOCATION_POSITION_TRACKED_BIT;
        if (!velocities || scripted.noVelocity.contains(joint)) continue;
        // The change over the frame before, in the base space.
        const Pose before = compose(worldToBase, jointPose(palmBefore, hand->hand, joint));
        // Both poses went through the current base pose, so movement of the base space itself does
        // not show in the velocity. The angular part stays zero without its valid bit.
        velocities->jointVelocities[joint] = {
            XR_SPACE_VELOCITY_LINEAR_VALID_BIT,
            {(now.position.x - before.position.x) / seconds, (now.position.y - before.position.y) / seconds,
             (now.position.z - before.position.z) / seconds},
            {0, 0, 0}};
    }
    return XR_SUCCESS;
}

} // namespace simhead
