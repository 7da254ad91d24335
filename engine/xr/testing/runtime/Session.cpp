// Sessions, their state machine, reference and action spaces, the frame loop and the eyes.

#include <chrono>
#include <cmath>
#include <thread>

#include "engine/xr/testing/runtime/Calls.h"

namespace simhead {
namespace {

// Plays the headset's side of an OpenXR session for tests, with poses, failures and events taken
// from a script instead of a device. The entry points lock the shared Headset, look the handle up,
// check the arguments and let a scripted failure replace the result before they change anything;
// the helpers take no lock and count on the caller's. A session goes from createSession to
// beginSession, through rounds of waitFrame, beginFrame and endFrame, and out by way of STOPPING
// and endSession. Its frameIndex ties the parts together: poses and scripted events are looked up
// by it, and endFrame moves it on, or waitFrame when there is no display.
Session* findSession(Headset& h, XrSession session) {
    return h.find<Session>(handleOf(session), Kind::Session);
}

/// Leaves a running session by the states in between, as the headset's own exit does.
void stopSession(Headset& h, Session& session, uint64_t handle) {
    // These are separate ifs and not a chain of else: a focused session falls through all three,
    // which works because pushStateChange moves session.state on. FOCUSED thus queues VISIBLE,
    // SYNCHRONIZED and STOPPING in that order.
    if (session.state == XR_SESSION_STATE_FOCUSED) h.pushStateChange(session, handle, XR_SESSION_STATE_VISIBLE);
    if (session.state == XR_SESSION_STATE_VISIBLE) h.pushStateChange(session, handle, XR_SESSION_STATE_SYNCHRONIZED);
    // A session that is READY, begun but not yet synchronised, goes straight to STOPPING. In IDLE,
    // STOPPING or EXITING no branch matches, so a second call queues nothing.
    if (session.state == XR_SESSION_STATE_SYNCHRONIZED || session.state == XR_SESSION_STATE_READY)
        h.pushStateChange(session, handle, XR_SESSION_STATE_STOPPING);
}

// Returns the first session among the headset's objects, with its handle. The first is enough
// because createSession refuses a second one while one exists. Without a session the pair is zero
// and null, so callers test the pointer. The headset keeps ownership.
std::pair<uint64_t, Session*> onlySession(Headset& h) {
    for (auto& [handle, object] : h.objects)
        if (object->kind == Kind::Session) return {handle, static_cast<Session*>(object.get())};
    return {0, nullptr};
}

} // namespace

// Finds where a space is in the world at the session's current frame. The origin comes from the
// hand or eyes for an action space, from the head for VIEW, and stays the default Pose for LOCAL
// and STAGE, which therefore share one origin. Returns false, with the output untouched, when the
// action has no pose to give.
bool spacePose(Headset& h, const Session& session, const Space& space, Pose* pose) {
    Pose base;
    if (space.action) {
        // Without a subaction path the space follows the hand that the current bindings give the action.
        const XrPath hand =
            space.subactionPath != XR_NULL_PATH ? space.subactionPath : boundHand(h, session, space.action);
        // The hand is worked out anew on each call, so a space created without a subaction path
        // moves to the other hand when the bindings change.
        if (!handPose(h, session, hand, &base)) return false;
    } else if (space.reference == XR_REFERENCE_SPACE_TYPE_VIEW) {
        // Poses follow the frame index and not the time the application asks about, so repeated
        // queries within one frame agree.
        base = h.script.head.at(session.frameIndex);
    }
    *pose = compose(base, space.offset);
    return true;
}

// Reads the scripted pose of a hand or of the eyes at the session's frame. A path that is unknown,
// or for which the script holds no poses, gives false, which locateSpace reports as a space
// without valid flags instead of as an error.
bool handPose(const Headset& h, const Session& session, XrPath hand, Pose* pose) {
    const std::string* text = h.pathText(hand);
    if (!text) return false;
    if (*text == kEyesPath) {
        // Gaze needs both the support flag and at least one pose; the check for an empty track
        // must come before at() picks a pose from it.
        if (!h.script.eyeGazeSupported || h.script.eyeGaze.poses.empty()) return false;
        *pose = h.script.eyeGaze.at(session.frameIndex);
        return true;
    }
    // Turns the full path into the key the script uses, so /user/hand/left looks up "left".
    const std::string name = *text == "/user/hand/left" ? "left" : *text == "/user/hand/right" ? "right" : "";
    const auto found = h.script.hands.find(name);
    // A hand can be in the map without poses, since a profileChange event creates the entry when
    // it is missing. Such a hand counts as untracked.
    if (found == h.script.hands.end() || found->second.grip.poses.empty()) return false;
    *pose = found->second.grip.at(session.frameIndex);
    return true;
}

// Fires the scripted events whose frame has come, and queues what the application would be told.
// It takes no lock itself. An event type that matches no branch is logged and used up without
// effect.
void fireScriptedEvents(Headset& h) {
    auto [handle, session] = onlySession(h);
    // Before a session exists the frame counts as 0, so events scripted for frame 0 can already
    // fire then.
    const int64_t frame = session ? session->frameIndex : 0;
    // The loop stops at the first event that lies ahead, so the script must list its events by
    // rising frame. With frames 3, 10 and 5, the last would wait until frame 10.
    while (h.firedEvents < h.script.events.size() && h.script.events[h.firedEvents].frame <= frame) {
        // The index moves on before the event is handled, so each event fires once, even if its
        // branch does nothing.
        const ScriptedEvent& event = h.script.events[h.firedEvents++];
        h.logLine({{"event", event.type}, {"atFrame", frame}});
        XrEventDataBuffer buffer{XR_TYPE_EVENT_DATA_BUFFER};
        if (event.type == "instanceLoss") {
            // The event structures are written over the start of the general buffer, as OpenXR
            // lays them out: each begins with the type and next fields. The loss is announced for
            // one frame period from now.
            reinterpret_cast<XrEventDataInstanceLossPending&>(buffer) = {XR_TYPE_EVENT_DATA_INSTANCE_LOSS_PENDING,
                                                                         nullptr, h.clock + kFramePeriod};
            h.pushEvent(buffer);
        } else if (event.type == "eventsLost") {
            reinterpret_cast<XrEventDataEventsLost&>(buffer) = {XR_TYPE_EVENT_DATA_EVENTS_LOST, nullptr,
                                                                event.detail.value("count", 3u)};
            h.pushEvent(buffer);
        } else if (event.type == "otherSession") {
            // Reports a state change under a fixed session handle that is not looked up among the
            // headset's objects. It lets a test see whether the application compares the handle in
            // the event with its own.
            reinterpret_cast<XrEventDataSessionStateChanged&>(buffer) = {
                XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED, nullptr, reinterpret_cast<XrSession>(uint64_t(0xdead)),
                XR_SESSION_STATE_EXITING, h.clock};
            h.pushEvent(buffer);
        } else if (!session) {
            // The events from here on need a session. Without one they are dropped and not put
            // off, because the index has already passed them. The three kinds above must stay
            // before this check, as they work without a session.
            continue;
        } else if (event.type == "spaceChange") {
            // The change takes effect at the present clock and carries an identity pose marked as
            // valid. When the script names no space, the default 2 is the LOCAL reference space.
            reinterpret_cast<XrEventDataReferenceSpaceChangePending&>(buffer) = {
                XR_TYPE_EVENT_DATA_REFERENCE_SPACE_CHANGE_PENDING,
                nullptr,
                reinterpret_cast<XrSession>(handle),
                static_cast<XrReferenceSpaceType>(event.detail.value("space", 2)),
                h.clock,
                XR_TRUE,
                {{0, 0, 0, 1}, {0, 0, 0}}};
            h.pushEvent(buffer);
        } else if (event.type == "profileChange") {
            const std::string hand = event.detail.value("hand", "right");
            // Indexing the map adds the hand if the script had none, so a controller can appear in
            // the middle of a run. It has a profile then, but no poses.
            h.script.hands[hand].profile = event.detail.value("profile", "");
            // The new controllers are taken over before the event is queued, so an application
            // that asks for the current profile on receiving it finds the change made.
            takeScriptedControllers(h, *session);
            reinterpret_cast<XrEventDataInteractionProfileChanged&>(buffer) = {
                XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED, nullptr, reinterpret_cast<XrSession>(handle)};
            h.pushEvent(buffer);
        } else if (event.type == "stopping") {
            // Unlike "exit", this leaves exitRequested alone, so the later endSession stops at
            // IDLE and does not go on to EXITING.
            stopSession(h, *session, handle);
        } else if (event.type == "exit") {
            session->exitRequested = true;
            stopSession(h, *session, handle);
        } else if (event.type == "lossPending") {
            h.loseSession(*session, handle, event.detail.value("systemAwayFor", int64_t(0)));
        } else if (event.type == "exiting") {
            h.pushStateChange(*session, handle, XR_SESSION_STATE_EXITING);
        } else if (event.type == "focusLost") {
            // The user opened the system's menu, or took the headset off.
            session->focusTaken = true;
            // The flag above is set in whatever state the session is, but the step back applies
            // only to a focused one. A session still coming up will then halt at VISIBLE.
            if (session->state == XR_SESSION_STATE_FOCUSED)
                h.pushStateChange(*session, handle, XR_SESSION_STATE_VISIBLE);
        } else if (event.type == "focusRegained") {
            // Nothing is queued here: the next waitFrame sees a visible session whose focus is
            // free and moves it to FOCUSED.
            session->focusTaken = false;
        }
    }
}

// Creates the one session, either on the application's Vulkan device or without a display, and
// announces IDLE and READY at once so that the application can begin it. Nothing is added to the
// headset until the checks and the Vulkan set-up have succeeded.
XRAPI_ATTR XrResult XRAPI_CALL createSession(XrInstance instance, const XrSessionCreateInfo* info, XrSession* session) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    Instance* owner = h.find<Instance>(handleOf(instance), Kind::Instance);
    if (!owner) return XR_ERROR_HANDLE_INVALID;
    if (!info || !session || info->type != XR_TYPE_SESSION_CREATE_INFO) return XR_ERROR_VALIDATION_FAILURE;
    if (info->systemId == XR_NULL_SYSTEM_ID || !h.script.hasSystem) return XR_ERROR_SYSTEM_INVALID;
    if (onlySession(h).second) return XR_ERROR_LIMIT_REACHED;
    // The scripted failure is asked for after the argument checks, so a wrong call reports its own
    // error, and before anything is created, so there is nothing to undo.
    if (const auto failed = h.failure("xrCreateSession")) return *failed;

    auto created = std::make_unique<Session>();
    created->parent = handleOf(instance);
    const XrGraphicsBindingVulkanKHR* binding = nullptr;
    // The graphics binding may stand anywhere in the chain of extension structures, so the chain
    // is walked to its end. If several bindings were given, the last would count.
    for (auto* next = static_cast<const XrBaseInStructure*>(info->next); next; next = next->next)
        if (next->type == XR_TYPE_GRAPHICS_BINDING_VULKAN_KHR)
            binding = reinterpret_cast<const XrGraphicsBindingVulkanKHR*>(next);
    if (binding) {
        // A binding is refused unless the instance enabled the extension it belongs to. The next
        // check keeps OpenXR's rule that the graphics requirements are queried before a session is
        // created.
        if (!owner->enabledExtensions.contains("XR_KHR_vulkan_enable")) return XR_ERROR_VALIDATION_FAILURE;
        if (!owner->graphicsRequirementsQueried) return XR_ERROR_GRAPHICS_REQUIREMENTS_CALL_MISSING;
        if (!binding->instance || !binding->physicalDevice || !binding->device) return XR_ERROR_GRAPHICS_DEVICE_INVALID;
        created->binding = *binding;
        // The copy outlives this call, while the chain it points into belongs to the caller, so
        // the link is cut.
        created->binding.next = nullptr;
        vkGetDeviceQueue(binding->device, binding->queueFamilyIndex, binding->queueIndex, &created->queue);
        // Single command buffers from this pool may be reset. The pool must be of the queue's own
        // family, because its command buffers are submitted to that queue.
        const VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO, nullptr,
                                           VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT, binding->queueFamilyIndex};
        if (vkCreateCommandPool(binding->device, &pool, nullptr, &created->pool) != VK_SUCCESS)
            return XR_ERROR_RUNTIME_FAILURE;
    } else if (owner->enabledExtensions.contains("XR_MND_headless")) {
        // Without a binding, a session is possible only if the instance enabled the headless
        // extension. The flag later skips the view configuration check, brings the session up at
        // once and forbids swapchains.
        created->headless = true;
    } else {
        return XR_ERROR_GRAPHICS_DEVICE_INVALID;
    }
    // The reference is taken before ownership moves into the headset. Moving the unique_ptr leaves
    // the Session where it is, so the reference still holds afterwards, whereas created is then
    // empty.
    Session& made = *created;
    const uint64_t handle = h.add(std::move(created));
    *session = reinterpret_cast<XrSession>(handle);
    h.logLine({{"session", made.headless ? "headless" : "vulkan"}});
    h.pushStateChange(made, handle, XR_SESSION_STATE_IDLE);
    // READY must follow IDLE, the order in which OpenXR lets a session come up; beginSession
    // accepts no other state than READY.
    h.pushStateChange(made, handle, XR_SESSION_STATE_READY);
    return XR_SUCCESS;
}

// Removes the session and then takes its state changes out of the event queue. State changes that
// carry another session handle stay queued.
XRAPI_ATTR XrResult XRAPI_CALL destroySession(XrSession session) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    if (!findSession(h, session)) return XR_ERROR_HANDLE_INVALID;
    h.remove(handleOf(session));
    // Events of a session that no longer exists are not delivered.
    std::erase_if(h.events, [&](const XrEventDataBuffer& event) {
        return event.type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED &&
               reinterpret_cast<const XrEventDataSessionStateChanged&>(event).session == session;
    });
    h.logLine({{"sessionDestroyed", true}});
    return XR_SUCCESS;
}

// Starts the session that READY invited the application to begin. With a display the state stays
// READY here and waitFrame brings it up step by step; without one it runs through to FOCUSED
// before the call returns.
XRAPI_ATTR XrResult XRAPI_CALL beginSession(XrSession session, const XrSessionBeginInfo* info) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    Session* s = findSession(h, session);
    if (!s) return XR_ERROR_HANDLE_INVALID;
    if (!info || info->type != XR_TYPE_SESSION_BEGIN_INFO) return XR_ERROR_VALIDATION_FAILURE;
    if (s->running) return XR_ERROR_SESSION_RUNNING;
    if (s->state != XR_SESSION_STATE_READY) return XR_ERROR_SESSION_NOT_READY;
    // A headless session has no views, so whatever view configuration it names is accepted.
    if (!s->headless && info->primaryViewConfigurationType != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO)
        return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
    // Failing here leaves the session READY and not running, so the application can try again.
    if (const auto failed = h.failure("xrBeginSession")) return *failed;
    s->running = true;
    // Clears what an earlier run may have left, such as a frame that was begun but not ended, so
    // the new run must start with waitFrame.
    s->frameWaited = s->frameBegun = false;
    if (s->headless) {
        // Without a display there is no frame loop to synchronise with.
        h.pushStateChange(*s, handleOf(session), XR_SESSION_STATE_SYNCHRONIZED);
        h.pushStateChange(*s, handleOf(session), XR_SESSION_STATE_VISIBLE);
        h.pushStateChange(*s, handleOf(session), XR_SESSION_STATE_FOCUSED);
    }
    return XR_SUCCESS;
}

// Ends a running session that has reached STOPPING, and goes to IDLE. Going on to EXITING depends
// on whether an exit was asked for by the application, by the script or by its frame limit.
XRAPI_ATTR XrResult XRAPI_CALL endSession(XrSession session) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    Session* s = findSession(h, session);
    if (!s) return XR_ERROR_HANDLE_INVALID;
    if (!s->running) return XR_ERROR_SESSION_NOT_RUNNING;
    if (s->state != XR_SESSION_STATE_STOPPING) return XR_ERROR_SESSION_NOT_STOPPING;
    s->running = false;
    // Waits for the read-backs still under way, so the captures of the last frames are written
    // even though no further waitFrame will collect them.
    finishCaptures(*s, true);
    h.pushStateChange(*s, handleOf(session), XR_SESSION_STATE_IDLE);
    // EXITING comes after IDLE, so the application sees the session end before it learns that it
    // should not begin it again.
    if (s->exitRequested) h.pushStateChange(*s, handleOf(session), XR_SESSION_STATE_EXITING);
    return XR_SUCCESS;
}

// Asks for the end of a running session. The states down to STOPPING are queued at once, but the
// session goes on running until the application calls endSession.
XRAPI_ATTR XrResult XRAPI_CALL requestExitSession(XrSession session) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    Session* s = findSession(h, session);
    if (!s) return XR_ERROR_HANDLE_INVALID;
    if (!s->running) return XR_ERROR_SESSION_NOT_RUNNING;
    // The flag does two things: it keeps waitFrame from raising the state again, and it makes
    // endSession go on to EXITING.
    s->exitRequested = true;
    stopSession(h, *s, handleOf(session));
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL enumerateColorSpaces(XrSession session, uint32_t capacity, uint32_t* count,
                                                    XrColorSpaceFB* spaces) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    if (!findSession(h, session)) return XR_ERROR_HANDLE_INVALID;
    if (const auto failed = h.failure("xrEnumerateColorSpacesFB")) return *failed;
    return fillArray(h.script.colorSpaces, capacity, count, spaces);
}

// Accepts a colour space that the script lists, and writes it to the log. Nothing else is stored,
// so the choice does not alter the captures; a test checks it by the log line.
XRAPI_ATTR XrResult XRAPI_CALL setColorSpace(XrSession session, XrColorSpaceFB space) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    if (!findSession(h, session)) return XR_ERROR_HANDLE_INVALID;
    if (const auto failed = h.failure("xrSetColorSpaceFB")) return *failed;
    if (std::find(h.script.colorSpaces.begin(), h.script.colorSpaces.end(), space) == h.script.colorSpaces.end())
        return XR_ERROR_COLOR_SPACE_UNSUPPORTED_FB;
    h.logLine({{"colorSpace", int(space)}});
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL enumerateReferenceSpaces(XrSession session, uint32_t capacity, uint32_t* count,
                                                        XrReferenceSpaceType* spaces) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    if (!findSession(h, session)) return XR_ERROR_HANDLE_INVALID;
    const std::vector<XrReferenceSpaceType> list{XR_REFERENCE_SPACE_TYPE_VIEW, XR_REFERENCE_SPACE_TYPE_LOCAL,
                                                 XR_REFERENCE_SPACE_TYPE_STAGE};
    return fillArray(list, capacity, count, spaces);
}

// Creates a VIEW, LOCAL or STAGE space with the application's offset. No pose is worked out here;
// spacePose does that on each query, so a VIEW space keeps following the head.
XRAPI_ATTR XrResult XRAPI_CALL createReferenceSpace(XrSession session, const XrReferenceSpaceCreateInfo* info,
                                                    XrSpace* space) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    if (!findSession(h, session)) return XR_ERROR_HANDLE_INVALID;
    if (!info || !space || info->type != XR_TYPE_REFERENCE_SPACE_CREATE_INFO) return XR_ERROR_VALIDATION_FAILURE;
    // The three types are consecutive numbers in OpenXR, so a range check covers them. Types added
    // by extensions have far larger numbers and are refused.
    if (info->referenceSpaceType < XR_REFERENCE_SPACE_TYPE_VIEW ||
        info->referenceSpaceType > XR_REFERENCE_SPACE_TYPE_STAGE)
        return XR_ERROR_REFERENCE_SPACE_UNSUPPORTED;
    if (const auto failed = h.failure("xrCreateReferenceSpace")) return *failed;
    auto created = std::make_unique<Space>();
    created->parent = handleOf(session);
    created->reference = info->referenceSpaceType;
    created->offset = fromXr(info->poseInReferenceSpace);
    *space = reinterpret_cast<XrSpace>(h.add(std::move(created)));
    return XR_SUCCESS;
}

// Gives the play area: 2 by 2 metres for STAGE. Other types get an empty extent and
// XR_SPACE_BOUNDS_UNAVAILABLE, which is a success code in OpenXR, so XR_FAILED does not catch it.
XRAPI_ATTR XrResult XRAPI_CALL getReferenceSpaceBoundsRect(XrSession session, XrReferenceSpaceType type,
                                                           XrExtent2Df* bounds) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    if (!findSession(h, session)) return XR_ERROR_HANDLE_INVALID;
    if (!bounds) return XR_ERROR_VALIDATION_FAILURE;
    if (type != XR_REFERENCE_SPACE_TYPE_STAGE) {
        *bounds = {0, 0};
        return XR_SPACE_BOUNDS_UNAVAILABLE;
    }
    *bounds = {2, 2};
    return XR_SUCCESS;
}

// Creates a space that follows a pose action. It holds the action's handle and the subaction path,
// not the hand, so spacePose can resolve the hand when the space is located.
XRAPI_ATTR XrResult XRAPI_CALL createActionSpace(XrSession session, const XrActionSpaceCreateInfo* info,
                                                 XrSpace* space) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    if (!findSession(h, session)) return XR_ERROR_HANDLE_INVALID;
    if (!info || !space || info->type != XR_TYPE_ACTION_SPACE_CREATE_INFO) return XR_ERROR_VALIDATION_FAILURE;
    const Action* action = h.find<Action>(handleOf(info->action), Kind::Action);
    if (!action) return XR_ERROR_HANDLE_INVALID;
    if (action->type != XR_ACTION_TYPE_POSE_INPUT) return XR_ERROR_ACTION_TYPE_MISMATCH;
    // A path must be among those the action was created with. The null path is let through, and
    // means that the bindings decide the hand.
    if (info->subactionPath != XR_NULL_PATH && std::find(action->subactionPaths.begin(), action->subactionPaths.end(),
                                                         info->subactionPath) == action->subactionPaths.end())
        return XR_ERROR_PATH_UNSUPPORTED;
    auto created = std::make_unique<Space>();
    created->parent = handleOf(session);
    created->action = handleOf(info->action);
    created->subactionPath = info->subactionPath;
    created->offset = fromXr(info->poseInActionSpace);
    *space = reinterpret_cast<XrSpace>(h.add(std::move(created)));
    return XR_SUCCESS;
}

// Locates one space in another at the session's current frame, with the velocity if the caller
// chained a structure for it. Missing tracking is no error: the call succeeds with all flags zero,
// and the caller must read the flags before the pose.
XRAPI_ATTR XrResult XRAPI_CALL locateSpace(XrSpace space, XrSpace baseSpace, XrTime time, XrSpaceLocation* location) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    const Space* located = h.find<Space>(handleOf(space), Kind::Space);
    const Space* base = h.find<Space>(handleOf(baseSpace), Kind::Space);
    if (!located || !base) return XR_ERROR_HANDLE_INVALID;
    if (!location || location->type != XR_TYPE_SPACE_LOCATION) return XR_ERROR_VALIDATION_FAILURE;
    // The time has to be positive but is not otherwise used, since the frame index picks the
    // poses.
    if (time <= 0) return XR_ERROR_TIME_INVALID;
    if (const auto failed = h.failure("xrLocateSpace")) return *failed;
    const Session* session = h.find<Session>(located->parent, Kind::Session);
    Pose spaceWorld, baseWorld;
    // The outputs are set to "nothing known" first, so the early return below leaves zero flags
    // and an identity pose, not the caller's old values. The velocity flags are cleared for the
    // same reason.
    location->locationFlags = 0;
    location->pose = {{0, 0, 0, 1}, {0, 0, 0}};
    XrSpaceVelocity* velocity = nullptr;
    for (auto* next = static_cast<XrBaseOutStructure*>(location->next); next; next = next->next)
        if (next->type == XR_TYPE_SPACE_VELOCITY) velocity = reinterpret_cast<XrSpaceVelocity*>(next);
    if (velocity) velocity->velocityFlags = 0;
    if (!session || !spacePose(h, *session, *located, &spaceWorld) || !spacePose(h, *session, *base, &baseWorld))
        return XR_SUCCESS;
    // Both poses are in the world, so undoing the base gives the space as seen from it. With
    // unrotated poses, a space at height 1.6 and a base at height 1 give 0.6.
    location->pose = toXr(compose(invert(baseWorld), spaceWorld));

    location->locationFlags = XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT |
                              XR_SPACE_LOCATION_ORIENTATION_TRACKED_BIT | XR_SPACE_LOCATION_POSITION_TRACKED_BIT;
    if (velocity) {
        // The change over the frame before, in the base space.
        Session earlier = *session;
        earlier.frameIndex = std::max<int64_t>(0, session->frameIndex - 1);
        Pose before;
        spacePose(h, earlier, *located, &before);
        // The earlier pose is set against the base as it is now, so movement of the base itself
        // does not enter the velocity.
        const Pose relativeBefore = compose(invert(baseWorld), before);
        // The period is in nanoseconds and velocities are per second. A move of 0.02 metres in a
        // period of 0.01 seconds would give 2 metres per second.
        const float seconds = float(kFramePeriod) * 1e-9f;
        velocity->linearVelocity = {(location->pose.position.x - relativeBefore.position.x) / seconds,
                                    (location->pose.position.y - relativeBefore.position.y) / seconds,
                                    (location->pose.position.z - relativeBefore.position.z) / seconds};
        // The rotation that leads from the earlier orientation to the present one, in the axes of
        // the base. Its vector part is the axis times the sine of half the angle.
        const Quat turn = multiply(fromXr(location->pose).orientation, conjugate(relativeBefore.orientation));
        const float sine = std::sqrt(turn.x * turn.x + turn.y * turn.y + turn.z * turn.z);
        // A quaternion and its negative are the same rotation, so a negative w is folded back to
        // the shorter way round. A turn of 350 degrees has a negative w; the arctangent gives 5,
        // doubled 10, and the sign makes it 10 degrees the other way.
        const float angle = 2 * std::atan2(sine, std::fabs(turn.w)) * (turn.w < 0 ? -1.0f : 1.0f);
        // Dividing by the sine leaves the bare axis, which the angle per second then scales.
        // Without rotation the sine is 0, and the scale is set to 0 to avoid dividing by it.
        const float scale = sine > 0 ? angle / (sine * seconds) : 0;
        velocity->angularVelocity = {turn.x * scale, turn.y * scale, turn.z * scale};
        velocity->velocityFlags = XR_SPACE_VELOCITY_LINEAR_VALID_BIT | XR_SPACE_VELOCITY_ANGULAR_VALID_BIT;
    }
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL destroySpace(XrSpace space) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    if (!h.find<Space>(handleOf(space), Kind::Space)) return XR_ERROR_HANDLE_INVALID;
    h.remove(handleOf(space));
    return XR_SUCCESS;
}

// Opens a frame: collects finished captures, moves the clock on by one period and raises the
// session's state by at most one step. The predicted display time it returns is the headset's own
// clock, so it does not depend on how fast the test runs.
XRAPI_ATTR XrResult XRAPI_CALL waitFrame(XrSession session, const XrFrameWaitInfo* info, XrFrameState* state) {
    Headset& h = headset();
    std::unique_lock guard(h.lock);
    h.probeQueue("xrWaitFrame");
    Session* s = findSession(h, session);
    if (!s) return XR_ERROR_HANDLE_INVALID;
    if (!state || state->type != XR_TYPE_FRAME_STATE) return XR_ERROR_VALIDATION_FAILURE;
    // Loss is checked before running, so a lost session reports the loss in either case.
    if (s->lost) return XR_ERROR_SESSION_LOST;
    if (!s->running) return XR_ERROR_SESSION_NOT_RUNNING;
    if (const auto failed = h.failure("xrWaitFrame")) return *failed;
    const auto started = std::chrono::steady_clock::now();
    // Does not wait: captures that the GPU has not finished stay for a later frame.
    finishCaptures(*s, false);
    if (h.script.realTime) {
        // The lock is given up while sleeping, so calls from other threads, such as those that
        // record the next frame, are not held up for a whole period.
        guard.unlock();
        std::this_thread::sleep_for(std::chrono::nanoseconds(kFramePeriod));
        guard.lock();
    }
    s->waitSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    h.clock += kFramePeriod;
    // A session without a display ends no frames and never begins one: each wait after its first moves the script on.
    if (s->headless && s->frameWaited) ++s->frameIndex;
    s->frameWaited = true;
    // The display comes up one state a frame, once the application keeps to the loop.
    const uint64_t handle = handleOf(session);
    // From READY, the first wait gives SYNCHRONIZED, the second VISIBLE and the third FOCUSED. The
    // else branches keep this to one step a frame. An exit request stops the climb, and taken
    // focus holds it at VISIBLE.
    if (s->state == XR_SESSION_STATE_READY && !s->exitRequested)
        h.pushStateChange(*s, handle, XR_SESSION_STATE_SYNCHRONIZED);
    else if (s->state == XR_SESSION_STATE_SYNCHRONIZED && !s->exitRequested)
        h.pushStateChange(*s, handle, XR_SESSION_STATE_VISIBLE);
    else if (s->state == XR_SESSION_STATE_VISIBLE && !s->exitRequested && !s->focusTaken)
        h.pushStateChange(*s, handle, XR_SESSION_STATE_FOCUSED);
    state->predictedDisplayTime = h.clock;
    state->predictedDisplayPeriod = kFramePeriod;
    // Read after the state change, so the frame that becomes visible is already one to render. In
    // the first frame of a run this is false, and again once the session is stopping.
    state->shouldRender = s->state == XR_SESSION_STATE_VISIBLE || s->state == XR_SESSION_STATE_FOCUSED;
    return XR_SUCCESS;
}

// Begins the frame that waitFrame opened. Each wait pays for one begin: the flag is used up here,
// so a second begin without a new wait is a call order error.
XRAPI_ATTR XrResult XRAPI_CALL beginFrame(XrSession session, const XrFrameBeginInfo* info) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    h.probeQueue("xrBeginFrame");
    Session* s = findSession(h, session);
    if (!s) return XR_ERROR_HANDLE_INVALID;
    if (s->lost) return XR_ERROR_SESSION_LOST;
    if (!s->running) return XR_ERROR_SESSION_NOT_RUNNING;
    if (!s->frameWaited) return XR_ERROR_CALL_ORDER_INVALID;
    if (const auto failed = h.failure("xrBeginFrame")) return *failed;
    s->frameWaited = false;
    // If the frame before was begun and not ended, it is dropped and the new one takes its place.
    // XR_FRAME_DISCARDED tells the caller so, and is a success code.
    const bool discarded = std::exchange(s->frameBegun, true);
    return discarded ? XR_FRAME_DISCARDED : XR_SUCCESS;
}

namespace {

Json poseJson(const XrPosef& pose) {
    return {{"position", {pose.position.x, pose.position.y, pose.position.z}},
            {"orientation", {pose.orientation.x, pose.orientation.y, pose.orientation.z, pose.orientation.w}}};
}

/// Whether the rectangle has an area and lies within the swapchain's images.
bool fitsIn(const XrRect2Di& rect, const Swapchain& swapchain) {
    // The sums are made in 64 bits, because an offset near the largest 32-bit integer plus a width
    // would overflow and could seem to fit. With a width of 100, offset 60 and extent 40 fit, and
    // extent 41 does not.
    return rect.offset.x >= 0 && rect.offset.y >= 0 && rect.extent.width > 0 && rect.extent.height > 0 &&
           int64_t(rect.offset.x) + rect.extent.width <= int64_t(swapchain.info.width) &&
           int64_t(rect.offset.y) + rect.extent.height <= int64_t(swapchain.info.height);
}

/// Checks a projection layer against the swapchains and describes it for the log.
XrResult describeProjection(Headset& h, const XrCompositionLayerProjection& layer, Json* description,
                            Swapchain** captured, uint32_t* capturedImage, Swapchain** capturedDepth) {
    // The layer must bring as many views as the script's headset has, two for a common stereo
    // headset. On an error the description is left unwritten.
    if (layer.viewCount != h.script.viewCount || !layer.views) return XR_ERROR_VALIDATION_FAILURE;
    Json views = Json::array();
    for (uint32_t i = 0; i < layer.viewCount; ++i) {
        const XrCompositionLayerProjectionView& view = layer.views[i];
        Swapchain* swapchain = h.find<Swapchain>(handleOf(view.subImage.swapchain), Kind::Swapchain);
        if (!swapchain) return XR_ERROR_HANDLE_INVALID;
        // A layer shows the image released last, so a swapchain that has released none has nothing
        // to show.
        if (!swapchain->lastReleased) return XR_ERROR_LAYER_INVALID;
        const XrRect2Di& rect = view.subImage.imageRect;
        if (!fitsIn(rect, *swapchain)) return XR_ERROR_SWAPCHAIN_RECT_INVALID;
        Json entry{{"pose", poseJson(view.pose)},
                   {"fov", {view.fov.angleLeft, view.fov.angleRight, view.fov.angleUp, view.fov.angleDown}},
                   {"rect", {rect.offset.x, rect.offset.y, rect.extent.width, rect.extent.height}},
                   {"swapchain", handleOf(view.subImage.swapchain)}};
        for (auto* next = static_cast<const XrBaseInStructure*>(view.next); next; next = next->next) {
            // Other structures in the chain are passed over; only depth information is checked and
            // logged.
            if (next->type != XR_TYPE_COMPOSITION_LAYER_DEPTH_INFO_KHR) continue;
            const auto& depth = reinterpret_cast<const XrCompositionLayerDepthInfoKHR&>(*next);
            Swapchain* depthSwapchain = h.find<Swapchain>(handleOf(depth.subImage.swapchain), Kind::Swapchain);
            if (!depthSwapchain || !depthSwapchain->depth) return XR_ERROR_HANDLE_INVALID;
            if (!depthSwapchain->lastReleased) return XR_ERROR_LAYER_INVALID;
            const XrRect2Di& depthRect = depth.subImage.imageRect;
            if (!fitsIn(depthRect, *depthSwapchain)) return XR_ERROR_SWAPCHAIN_RECT_INVALID;
            // The comparisons of the depth range are written so that a NaN fails them. A near
            // plane beyond the far one is allowed, as is an infinite far plane, so reversed depth
            // passes; equal planes do not.
            if (!(depth.minDepth >= 0 && depth.minDepth <= depth.maxDepth && depth.maxDepth <= 1) ||
                std::isnan(depth.nearZ) || std::isnan(depth.farZ) || depth.nearZ == depth.farZ || !(depth.nearZ > 0) ||
                !(depth.farZ > 0))
                return XR_ERROR_VALIDATION_FAILURE;
            *capturedDepth = depthSwapchain;
            entry["depth"] = {
                {"minDepth", depth.minDepth},
                {"maxDepth", depth.maxDepth},
                {"nearZ", depth.nearZ},
                {"farZ", depth.farZ},
                {"swapchain", handleOf(depth.subImage.swapchain)},
                {"rect", {depthRect.offset.x, depthRect.offset.y, depthRect.extent.width, depthRect.extent.height}}};
        }
        // The two outputs below are overwritten by each view, so after the loop they name the
        // image of the last one. That is the image endFrame may capture.
        views.push_back(entry);
        *captured = swapchain;
        *capturedImage = *swapchain->lastReleased;
    }
    *description = {{"type", "projection"}, {"flags", layer.layerFlags}, {"views", views}};
    return XR_SUCCESS;
}

} // namespace

// Ends the begun frame: checks and describes its layers, starts a capture if the script wants one,
// logs the frame and moves the script on. An error returns before the frame is closed, so the
// frame stays begun and its number is not used up.
XRAPI_ATTR XrResult XRAPI_CALL endFrame(XrSession session, const XrFrameEndInfo* info) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    h.probeQueue("xrEndFrame");
    Session* s = findSession(h, session);
    if (!s) return XR_ERROR_HANDLE_INVALID;
    if (!info || info->type != XR_TYPE_FRAME_END_INFO) return XR_ERROR_VALIDATION_FAILURE;
    if (s->lost) return XR_ERROR_SESSION_LOST;
    if (!s->running) return XR_ERROR_SESSION_NOT_RUNNING;
    if (!s->frameBegun) return XR_ERROR_CALL_ORDER_INVALID;
    if (info->displayTime <= 0) return XR_ERROR_TIME_INVALID;
    if (std::find(h.script.blendModes.begin(), h.script.blendModes.end(), info->environmentBlendMode) ==
        h.script.blendModes.end())
        return XR_ERROR_ENVIRONMENT_BLEND_MODE_UNSUPPORTED;
    if (info->layerCount > 16) return XR_ERROR_LAYER_LIMIT_EXCEEDED;
    if (const auto failed = h.failure("xrEndFrame")) return *failed;
    const auto started = std::chrono::steady_clock::now();

    Json layers = Json::array();
    Swapchain* captured = nullptr;
    Swapchain* capturedDepth = nullptr;
    uint32_t capturedImage = 0;
    // These follow the last projection layer of the frame, as each such layer overwrites them.
    XrCompositionLayerFlags capturedFlags = 0;
    for (uint32_t i = 0; i < info->layerCount; ++i) {
        const XrCompositionLayerBaseHeader* layer = info->layers[i];
        if (!layer) return XR_ERROR_LAYER_INVALID;
        if (layer->type == XR_TYPE_COMPOSITION_LAYER_PROJECTION) {
            Json description;
            const XrResult result = describeProjection(h, reinterpret_cast<const XrCompositionLayerProjection&>(*layer),
                                                       &description, &captured, &capturedImage, &capturedDepth);
            if (XR_FAILED(result)) return result;
            capturedFlags = reinterpret_cast<const XrCompositionLayerProjection&>(*layer).layerFlags;
            layers.push_back(description);
        } else if (layer->type == XR_TYPE_COMPOSITION_LAYER_PASSTHROUGH_FB) {
            Json description;
            const XrResult result = describePassthroughLayer(
                h, reinterpret_cast<const XrCompositionLayerPassthroughFB&>(*layer), &description);
            if (XR_FAILED(result)) return result;
            layers.push_back(description);
        } else {
            // Layers of other kinds are accepted unchecked, with just their type number in the
            // log.
            layers.push_back({{"type", int(layer->type)}});
        }
    }
    // From here the frame counts as ended; beginFrame will then not report it as discarded.
    s->frameBegun = false;
    // The wearer sees the cameras either through the blend mode of the whole frame or through a
    // passthrough layer that is running. A paused passthrough layer does not count.
    const bool cameras = info->environmentBlendMode == XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND ||
                         std::ranges::any_of(layers, [](const Json& layer) {
                             return layer.value("type", Json()) == "passthrough" && layer.value("running", false);
                         });
    // Frames are numbered from 0 in the log, in the capture file names and in the script's
    // captureFrames. The count itself is one ahead of this number from now on.
    const int64_t frame = s->submittedFrames++;
    if (captured && !captured->depth && h.script.captureFrames.contains(frame))
        startCapture(*s, *captured, capturedImage, frame, cameras, capturedFlags, capturedDepth);
    // What the frame cost the headset: its wait, with the read-back collected there, and its end.
    const double seconds =
        s->waitSeconds + std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    h.logLine({{"frame", frame},
               {"displayTime", info->displayTime},
               {"blendMode", int(info->environmentBlendMode)},
               {"layers", layers},
               {"seconds", seconds}});
    // Moves the script on after the frame was logged and captured, so the next queries see the
    // next poses.
    ++s->frameIndex;
    // The count already includes this frame: a limit of 3 takes effect at the end of the third
    // frame, logged as frame 2. Testing for equality makes it happen once, and a limit of 0 or
    // less turns it off.
    if (h.script.loseSessionsAfterFrames > 0 && s->submittedFrames == h.script.loseSessionsAfterFrames)
        h.loseSession(*s, handleOf(session), 0);
    if (h.script.endAfterFrames > 0 && s->submittedFrames == h.script.endAfterFrames) {
        // Marks this as an exit, so the application's endSession leads to EXITING and not just to
        // IDLE.
        s->exitRequested = true;
        stopSession(h, *s, handleOf(session));
    }
    return XR_SUCCESS;
}

// Places the eyes for the session's current frame, relative to the space the application names.
// The call serves OpenXR's two steps: capacity 0 asks for the count, and a second call with enough
// room gets the views.
XRAPI_ATTR XrResult XRAPI_CALL locateViews(XrSession session, const XrViewLocateInfo* info, XrViewState* state,
                                           uint32_t capacity, uint32_t* count, XrView* views) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    Session* s = findSession(h, session);
    if (!s) return XR_ERROR_HANDLE_INVALID;
    if (!info || !state || !count || info->type != XR_TYPE_VIEW_LOCATE_INFO || state->type != XR_TYPE_VIEW_STATE)
        return XR_ERROR_VALIDATION_FAILURE;
    if (info->viewConfigurationType != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO)
        return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
    if (info->displayTime <= 0) return XR_ERROR_TIME_INVALID;
    const Space* base = h.find<Space>(handleOf(info->space), Kind::Space);
    if (!base) return XR_ERROR_HANDLE_INVALID;
    if (const auto failed = h.failure("xrLocateViews")) return *failed;
    const uint32_t viewCount = h.script.viewCount;
    *count = viewCount;
    // The count is written before this, so a caller whose array is too small also learns the size
    // it needs. In both cases the view state is left unwritten.
    if (capacity == 0) return XR_SUCCESS;
    if (capacity < viewCount) return XR_ERROR_SIZE_INSUFFICIENT;
    if (!views) return XR_ERROR_VALIDATION_FAILURE;

    Pose baseWorld;
    spacePose(h, *s, *base, &baseWorld);
    const Pose head = h.script.head.at(s->frameIndex);
    const XrFovf left = h.script.fov;
    // The right eye mirrors the left: its angles swap sides and change sign. If the left sees from
    // -0.9 to 0.7, the right sees from -0.7 to 0.9, while up and down stay.
    const XrFovf right{-left.angleRight, -left.angleLeft, left.angleUp, left.angleDown};
    for (uint32_t i = 0; i < viewCount; ++i) {
        const bool isRight = i % 2 == 1;
        // Each eye sits half the eye distance to its side of the head and turns with it. At 0.064
        // metres that is -0.032 for even views, the left, and 0.032 for odd ones.
        const Pose eye = compose(head, {{}, {(isRight ? 0.5f : -0.5f) * h.script.ipd, 0, 0}});
        views[i].pose = toXr(compose(invert(baseWorld), eye));
        views[i].fov = isRight ? right : left;
    }
    state->viewStateFlags = XR_VIEW_STATE_ORIENTATION_VALID_BIT | XR_VIEW_STATE_ORIENTATION_TRACKED_BIT;
    // The poses above are filled in either way. When the script says the position is lost, the
    // missing flags tell the application so.
    if (h.script.positionValid)
        state->viewStateFlags |= XR_VIEW_STATE_POSITION_VALID_BIT | XR_VIEW_STATE_POSITION_TRACKED_BIT;
    return XR_SUCCESS;
}

} // namespace simhead
