// Action sets, actions, suggested bindings, the interaction profile of each hand, action states and haptics.

#include <cmath>

#include "engine/xr/testing/runtime/Calls.h"

namespace simhead {
namespace {

/// The profiles that the headset knows; a binding for any other is refused.
constexpr const char* kKnownProfiles[] = {"/interaction_profiles/khr/simple_controller",
                                          "/interaction_profiles/google/daydream_controller",
                                          "/interaction_profiles/htc/vive_controller",
                                          "/interaction_profiles/htc/vive_pro",
                                          "/interaction_profiles/microsoft/motion_controller",
                                          "/interaction_profiles/microsoft/xbox_controller",
                                          "/interaction_profiles/oculus/go_controller",
                                          "/interaction_profiles/oculus/touch_controller",
                                          "/interaction_profiles/valve/index_controller",
                                          "/interaction_profiles/ext/eye_gaze_interaction",
                                          "/interaction_profiles/facebook/touch_controller_pro",
                                          "/interaction_profiles/meta/touch_controller_plus",
                                          "/interaction_profiles/htc/vive_focus3_controller",
                                          "/interaction_profiles/bytedance/pico4_controller",
                                          "/interaction_profiles/bytedance/pico_neo3_controller",
                                          "/interaction_profiles/logitech/mx_ink_stylus_logitech",
                                          "/interaction_profiles/hp/mixed_reality_controller",
                                          "/interaction_profiles/meta/touch_pro_controller",
                                          "/interaction_profiles/meta/touch_plus_controller"};

// The part after "/user/hand/", so "left" or "right", is the key under which the script holds the
// hand.
constexpr const char* kHands[] = {"/user/hand/left", "/user/hand/right"};
/// Every top-level path whose inputs carry a pose.
constexpr const char* kPosedUsers[] = {"/user/hand/left", "/user/hand/right", kEyesPath};

// Callers hold the headset's lock and answer null with XR_ERROR_HANDLE_INVALID.
Session* findSession(Headset& h, XrSession session) {
    return h.find<Session>(handleOf(session), Kind::Session);
}

Instance* instanceOfSession(Headset& h, const Session& session) {
    return h.find<Instance>(session.parent, Kind::Instance);
}

// A text shorter than the prefix compares unequal, so it needs no length check of its own.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

/// The binding paths of an action in the hands' current profiles, limited to one hand unless `hand` is null.
std::vector<XrPath> boundPaths(Headset& h, const Session& session, uint64_t action, XrPath hand) {
    // Stays empty when nothing is bound, which the callers take as an inactive action or an empty
    // list, not as an error.
    std::vector<XrPath> paths;
    const Instance* instance = instanceOfSession(h, session);
    if (!instance) return paths;
    // Only the profiles now in use count: bindings suggested for a controller that is in no hand
    // yield nothing here.
    for (const auto& [handPath, profile] : session.currentProfiles) {
        if (hand != XR_NULL_PATH && hand != handPath) continue;
        const auto found = instance->bindings.find(profile);
        if (found == instance->bindings.end()) continue;
        // The text can be dereferenced without a test, because the keys of currentProfiles come
        // from h.path, which was given that text.
        const std::string handText = *h.pathText(handPath);
        // One profile's bindings name both hands. With the same controller in each hand, the left
        // entry yields only the paths under "/user/hand/left/" and the right entry only its own;
        // without the prefix test each path would appear twice. The added slash keeps a longer
        // name that merely begins alike from matching.
        for (const auto& [bound, path] : found->second)
            if (bound == action && startsWith(*h.pathText(path), handText + "/")) paths.push_back(path);
    }
    return paths;
}

/// The scripted value of a bound input, with the hand's part of the path taken off; whether the hand has it at all.
bool inputValue(Headset& h, const Session& session, XrPath path, float* value) {
    const std::string& text = *h.pathText(path);
    for (const char* hand : kHands) {
        if (!startsWith(text, std::string(hand) + "/")) continue;
        // "/user/hand/left" is cut to "left" for the lookup. A hand that the script does not
        // describe has no inputs, so the caller skips the path.
        const auto script = h.script.hands.find(std::string(hand).substr(std::string("/user/hand/").size()));
        if (script == h.script.hands.end()) return false;
        // "/user/hand/left/input/trigger/value" leaves "/input/trigger/value", the form in which
        // inputAt is asked.
        const std::string input = text.substr(std::string(hand).size());
        bool found = false;
        *value = script->second.inputAt(session.frameIndex, input, &found);
        // The exact name is tried first, so a script that lists both "/input/trigger" and
        // "/input/trigger/value" answers a binding to the short name with the short entry.
        if (!found) {
            // A component may be named without its suffix: "/input/trigger" reads "/input/trigger/value".
            for (const char* suffix : {"/value", "/click"}) {
                *value = script->second.inputAt(session.frameIndex, input + suffix, &found);
                if (found) break;
            }
        }
        // A hand that the script describes answers true even for an input it does not list, so an
        // action bound there still counts as active.
        return true;
    }
    // Reached for paths under neither hand, such as those of the eyes, which have no scripted
    // values.
    return false;
}

// What readAction gathers over the bound inputs of one action. The defaults are the answer when
// nothing is bound: inactive, zero and a change time of 0. Vector actions fill x and y and leave
// value at 0; boolean and float actions do the opposite.
struct ActionRead {
    Action* action = nullptr;
    bool active = false;
    float value = 0;
    float x = 0, y = 0;
    XrTime changed = 0;
    bool changedSinceSync = false;
};

// The common part of the four getActionState calls, which check their own state record first and
// already hold the lock. The checks run from the session through the action and its type to the
// attached set and the subaction path, and the first that fails decides the error. On failure the
// caller returns before it writes to the application's record.
XrResult readAction(Headset& h, XrSession session, const XrActionStateGetInfo* info, XrActionType type,
                    ActionRead* read) {
    Session* s = findSession(h, session);
    if (!s) return XR_ERROR_HANDLE_INVALID;
    if (!info || info->type != XR_TYPE_ACTION_STATE_GET_INFO) return XR_ERROR_VALIDATION_FAILURE;
    Action* action = h.find<Action>(handleOf(info->action), Kind::Action);
    if (!action) return XR_ERROR_HANDLE_INVALID;
    if (action->type != type && !(type == XR_ACTION_TYPE_POSE_INPUT && action->type == XR_ACTION_TYPE_POSE_INPUT))
        return XR_ERROR_ACTION_TYPE_MISMATCH;
    // An action has no state until its set is attached, since only an attached set is part of a
    // session's input.
    const ActionSet* set = h.find<ActionSet>(action->parent, Kind::ActionSet);
    if (!set || !set->attached) return XR_ERROR_ACTIONSET_NOT_ATTACHED;
    // A null subaction path asks for all hands together. Any other must be among those declared
    // when the action was created, even if a binding for that hand exists.
    if (info->subactionPath != XR_NULL_PATH && std::find(action->subactionPaths.begin(), action->subactionPaths.end(),
                                                         info->subactionPath) == action->subactionPaths.end())
        return XR_ERROR_PATH_UNSUPPORTED;
    read->action = action;
    for (const XrPath path : boundPaths(h, *s, handleOf(info->action), info->subactionPath)) {
        const std::string& text = *h.pathText(path);
        // A pose has no scripted number to compare, so it goes round the value and change handling
        // below. The action is active as soon as one bound user, a hand or the eyes, has a pose;
        // the pose itself is not passed on.
        if (type == XR_ACTION_TYPE_POSE_INPUT) {
            Pose pose;
            for (const char* user : kPosedUsers)
                if (startsWith(text, std::string(user) + "/")) read->active |= handPose(h, *s, h.path(user), &pose);
            continue;
        }
        float value = 0;
        if (type == XR_ACTION_TYPE_VECTOR2F_INPUT) {
            // The binding names the whole stick or pad, and the script gives its axes apart:
            // ".../input/thumbstick" is read as ".../input/thumbstick/x" and
            // ".../input/thumbstick/y".
            float x = 0, y = 0;
            const bool hasX = inputValue(h, *s, h.path(text + "/x"), &x);
            inputValue(h, *s, h.path(text + "/y"), &y);
            if (!hasX) continue;
            read->active = true;
            // The stick pushed furthest wins, and both axes come from that one stick. With (0.3,
            // 0.4) and (0.6, 0) the squared lengths are 0.25 and 0.36, so the result is (0.6, 0)
            // and never a mixture such as (0.6, 0.4). Equal lengths keep the first.
            if (x * x + y * y > read->x * read->x + read->y * read->y) read->x = x, read->y = y;
            value = std::sqrt(x * x + y * y);
        } else {
            // A hand missing from the script is passed over, so the other hand can still make the
            // action active. The first value found is taken whatever it is; after that 0.4
            // followed by -0.7 gives -0.7, while 0.4 followed by -0.4 stays 0.4.
            if (!inputValue(h, *s, path, &value)) continue;
            // Of several bound inputs the one pushed furthest counts, in either direction.
            if (!read->active || !(std::fabs(value) <= std::fabs(read->value))) read->value = value;
            read->active = true;
        }
        const auto last = action->lastValues.find(path);
        if (last != action->lastValues.end() && last->second != value) read->changedSinceSync = true;
        const auto changed = action->changeTimes.find(path);
        // The times are those that syncActionsCall recorded for each path; the latest of all the
        // bound inputs is reported.
        if (changed != action->changeTimes.end()) read->changed = std::max(read->changed, changed->second);
    }
    return XR_SUCCESS;
}

} // namespace

// Finds the hand or the eyes that an action is bound to at present. An action bound in both hands
// gives the one whose profile comes first in currentProfiles, and one without a current binding
// gives XR_NULL_PATH.
XrPath boundHand(Headset& h, const Session& session, uint64_t action) {
    for (const XrPath path : boundPaths(h, session, action, XR_NULL_PATH))
        for (const char* user : kPosedUsers)
            if (startsWith(*h.pathText(path), std::string(user) + "/")) return h.path(user);
    return XR_NULL_PATH;
}

// Brings the profiles of the two hands into line with the script and tells whether anything
// changed, from which attachSessionActionSets and syncActionsCall decide to send the profile
// event. The entry for the eyes is left alone, since the loop visits only the hands.
bool takeScriptedControllers(Headset& h, Session& session) {
    const Instance* instance = instanceOfSession(h, session);
    // Before action sets are attached no hand has a profile, whatever the script says.
    if (!instance || session.attachedSets.empty()) return false;
    bool changed = false;
    for (const char* hand : kHands) {
        const XrPath handPath = h.path(hand);
        const std::string& wanted = h.script.profileOf(std::string(hand).substr(std::string("/user/hand/").size()));
        const auto current = session.currentProfiles.find(handPath);
        // An empty profile means that the hand holds no controller. Its entry is removed, so
        // boundPaths no longer yields inputs for that hand; a hand that was empty already is no
        // change.
        if (wanted.empty()) {
            if (current == session.currentProfiles.end()) continue;
            session.currentProfiles.erase(current);
            changed = true;
            continue;
        }
        // When the application has no bindings for the new controller, the hand keeps the profile
        // it had, or stays without one.
        const XrPath profile = h.path(wanted);
        // A controller that the application has no bindings for is not offered to it.
        if (!instance->bindings.contains(profile)) continue;
        // An unchanged profile must not count as a change, or each sync would send another event.
        if (current != session.currentProfiles.end() && current->second == profile) continue;
        session.currentProfiles[handPath] = profile;
        changed = true;
    }
    return changed;
}

XRAPI_ATTR XrResult XRAPI_CALL createActionSet(XrInstance instance, const XrActionSetCreateInfo* info,
                                               XrActionSet* set) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    if (!h.find<Instance>(handleOf(instance), Kind::Instance)) return XR_ERROR_HANDLE_INVALID;
    if (!info || !set || info->type != XR_TYPE_ACTION_SET_CREATE_INFO) return XR_ERROR_VALIDATION_FAILURE;
    // The names are character arrays inside the record, so an empty name shows as a terminator in
    // the first place and there is no null pointer to test.
    if (!*info->actionSetName) return XR_ERROR_NAME_INVALID;
    if (!*info->localizedActionSetName) return XR_ERROR_LOCALIZED_NAME_INVALID;
    for (const auto& [handle, object] : h.objects)
        if (object->kind == Kind::ActionSet && static_cast<ActionSet&>(*object).name == info->actionSetName)
            return XR_ERROR_NAME_DUPLICATED;
    // The set gets its handle only from h.add, so the refusals above leave no trace among the
    // objects.
    auto created = std::make_unique<ActionSet>();
    created->parent = handleOf(instance);
    created->name = info->actionSetName;
    *set = reinterpret_cast<XrActionSet>(h.add(std::move(created)));
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL destroyActionSet(XrActionSet set) {
    return headset().destroy(handleOf(set), Kind::ActionSet);
}

XRAPI_ATTR XrResult XRAPI_CALL createAction(XrActionSet set, const XrActionCreateInfo* info, XrAction* action) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    ActionSet* owner = h.find<ActionSet>(handleOf(set), Kind::ActionSet);
    if (!owner) return XR_ERROR_HANDLE_INVALID;
    if (!info || !action || info->type != XR_TYPE_ACTION_CREATE_INFO) return XR_ERROR_VALIDATION_FAILURE;
    // Attaching fixes a set: once attachSessionActionSets has marked it, no further action can
    // join it.
    if (owner->attached) return XR_ERROR_ACTIONSETS_ALREADY_ATTACHED;
    if (!*info->actionName) return XR_ERROR_NAME_INVALID;
    if (!*info->localizedActionName) return XR_ERROR_LOCALIZED_NAME_INVALID;
    // Names need to be unique only within one set, hence the test of the parent: two sets may each
    // have an action called "grab". The name and the localised name are compared separately, each
    // with its own error.
    for (const auto& [handle, object] : h.objects) {
        if (object->kind != Kind::Action || object->parent != handleOf(set)) continue;
        const auto& other = static_cast<Action&>(*object);
        if (other.name == info->actionName) return XR_ERROR_NAME_DUPLICATED;
        if (other.localizedName == info->localizedActionName) return XR_ERROR_LOCALIZED_NAME_DUPLICATED;
    }
    // Held only by this function until h.add, so a bad subaction path below returns without
    // leaving a half-made action behind.
    auto created = std::make_unique<Action>();
    created->parent = handleOf(set);
    created->name = info->actionName;
    created->localizedName = info->localizedActionName;
    // Kept because readAction and the haptic calls refuse an action whose type does not fit the
    // call.
    created->type = info->actionType;
    for (uint32_t i = 0; i < info->countSubactionPaths; ++i) {
        // A path that was never turned into text is invalid; one that exists but lies outside
        // "/user/" is unsupported. readAction later accepts only the paths collected here.
        const std::string* text = h.pathText(info->subactionPaths[i]);
        if (!text) return XR_ERROR_PATH_INVALID;
        if (!startsWith(*text, "/user/")) return XR_ERROR_PATH_UNSUPPORTED;
        created->subactionPaths.push_back(info->subactionPaths[i]);
    }
    *action = reinterpret_cast<XrAction>(h.add(std::move(created)));
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL destroyAction(XrAction action) {
    return headset().destroy(handleOf(action), Kind::Action);
}

XRAPI_ATTR XrResult XRAPI_CALL suggestInteractionProfileBindings(XrInstance instance,
                                                                 const XrInteractionProfileSuggestedBinding* info) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    Instance* owner = h.find<Instance>(handleOf(instance), Kind::Instance);
    if (!owner) return XR_ERROR_HANDLE_INVALID;
    if (!info || info->type != XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING || info->countSuggestedBindings == 0)
        return XR_ERROR_VALIDATION_FAILURE;
    const std::string* profile = h.pathText(info->interactionProfile);
    if (!profile) return XR_ERROR_PATH_INVALID;
    // The text is compared, not the path's number, because numbers are given out at run time while
    // the list holds plain strings.
    if (std::none_of(std::begin(kKnownProfiles), std::end(kKnownProfiles),
                     [&](const char* known) { return *profile == known; }))
        return XR_ERROR_PATH_UNSUPPORTED;
    // The gaze profile is in the list of known ones, yet it counts only for an instance that
    // enabled its extension.
    if (*profile == kEyeGazeProfile && !owner->enabledExtensions.contains("XR_EXT_eye_gaze_interaction"))
        return XR_ERROR_PATH_UNSUPPORTED;
    // Collected apart from the instance, so that one bad entry refuses the whole call and leaves
    // the earlier suggestions for this profile as they were.
    std::vector<std::pair<uint64_t, XrPath>> bindings;
    for (uint32_t i = 0; i < info->countSuggestedBindings; ++i) {
        const XrActionSuggestedBinding& binding = info->suggestedBindings[i];
        const Action* action = h.find<Action>(handleOf(binding.action), Kind::Action);
        if (!action) return XR_ERROR_HANDLE_INVALID;
        const ActionSet* set = h.find<ActionSet>(action->parent, Kind::ActionSet);
        // Bindings are fixed together with the set, so they have to be suggested before
        // attachSessionActionSets.
        if (set && set->attached) return XR_ERROR_ACTIONSETS_ALREADY_ATTACHED;
        const std::string* path = h.pathText(binding.binding);
        if (!path) return XR_ERROR_PATH_INVALID;
        if (!startsWith(*path, "/user/")) return XR_ERROR_PATH_UNSUPPORTED;
        bindings.emplace_back(handleOf(binding.action), binding.binding);
    }
    // A second suggestion for the same profile replaces the first and does not add to it. To bind
    // one more action, the application must pass the full list again.
    owner->bindings[info->interactionProfile] = std::move(bindings);
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL attachSessionActionSets(XrSession session, const XrSessionActionSetsAttachInfo* info) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    Session* s = findSession(h, session);
    if (!s) return XR_ERROR_HANDLE_INVALID;
    if (!info || info->type != XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO) return XR_ERROR_VALIDATION_FAILURE;
    // A session takes its sets in one call; a later call cannot add to them.
    if (!s->attachedSets.empty()) return XR_ERROR_ACTIONSETS_ALREADY_ATTACHED;
    // Comes before any set is marked, so a failure given for this call leaves the sets unattached
    // and open to change.
    if (const auto failed = h.failure("xrAttachSessionActionSets")) return *failed;
    // Maps each action's name to its localised name, over all the sets attached in this call.
    Json shown = Json::object();
    for (uint32_t i = 0; i < info->countActionSets; ++i) {
        ActionSet* set = h.find<ActionSet>(handleOf(info->actionSets[i]), Kind::ActionSet);
        if (!set) return XR_ERROR_HANDLE_INVALID;
        set->attached = true;
        // takeScriptedControllers and getCurrentInteractionProfile take a filled list as the sign
        // that the session has its sets.
        s->attachedSets.push_back(handleOf(info->actionSets[i]));
        for (const auto& [handle, object] : h.objects)
            if (object->kind == Kind::Action && object->parent == handleOf(info->actionSets[i]))
                shown[static_cast<Action&>(*object).name] = static_cast<Action&>(*object).localizedName;
    }
    // What the user is shown of each action, by its name.
    h.logLine({{"actionsAttached", shown}});
    const Instance* instance = instanceOfSession(h, *s);
    // Must follow the loop above: with attachedSets still empty the function would return at once
    // and no hand would get a profile.
    bool changed = takeScriptedControllers(h, *s);
    // The eyes are there whenever the system follows them and the application bound their gaze.
    if (h.script.eyeGazeSupported && instance->enabledExtensions.contains("XR_EXT_eye_gaze_interaction") &&
        instance->bindings.contains(h.path(kEyeGazeProfile))) {
        // Stored under the eyes' own path beside the hands, so boundPaths finds the gaze bindings
        // in the same way as a controller's.
        s->currentProfiles[h.path(kEyesPath)] = h.path(kEyeGazeProfile);
        changed = true;
    }
    // One event covers all the changes, of the hands and of the eyes; it names only the session,
    // and the application then asks for each profile.
    if (changed) {
        XrEventDataBuffer buffer{XR_TYPE_EVENT_DATA_BUFFER};
        // The event buffer is large enough for any event record, so the specific record is written
        // over its start, type included.
        reinterpret_cast<XrEventDataInteractionProfileChanged&>(buffer) = {
            XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED, nullptr, session};
        h.pushEvent(buffer);
    }
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL getCurrentInteractionProfile(XrSession session, XrPath topLevelPath,
                                                            XrInteractionProfileState* state) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    Session* s = findSession(h, session);
    if (!s) return XR_ERROR_HANDLE_INVALID;
    if (!state || state->type != XR_TYPE_INTERACTION_PROFILE_STATE) return XR_ERROR_VALIDATION_FAILURE;
    if (s->attachedSets.empty()) return XR_ERROR_ACTIONSET_NOT_ATTACHED;
    if (!h.pathText(topLevelPath)) return XR_ERROR_PATH_INVALID;
    // A change of profile in the script shows at the next question.
    takeScriptedControllers(h, *s);
    const auto found = s->currentProfiles.find(topLevelPath);
    // A user path without a controller is no error: the call succeeds with XR_NULL_PATH.
    state->interactionProfile = found == s->currentProfiles.end() ? XR_NULL_PATH : found->second;
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL syncActionsCall(XrSession session, const XrActionsSyncInfo* info) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    // Comes first, so that the script as it now stands decides everything below: the failures, the
    // controllers in the hands and the values.
    if (h.script.reloadEachSync) h.loadScript();
    Session* s = findSession(h, session);
    if (!s) return XR_ERROR_HANDLE_INVALID;
    if (s->lost) return XR_ERROR_SESSION_LOST;
    if (!info || info->type != XR_TYPE_ACTIONS_SYNC_INFO) return XR_ERROR_VALIDATION_FAILURE;
    // One unknown or unattached set refuses the whole sync before any value is taken over.
    for (uint32_t i = 0; i < info->countActiveActionSets; ++i) {
        const ActionSet* set = h.find<ActionSet>(handleOf(info->activeActionSets[i].actionSet), Kind::ActionSet);
        if (!set) return XR_ERROR_HANDLE_INVALID;
        if (!set->attached) return XR_ERROR_ACTIONSET_NOT_ATTACHED;
    }
    if (const auto failed = h.failure("xrSyncActions")) return *failed;
    // A controller that a script read again puts in a hand, or takes out of it, is told of as the runtime tells of one
    // that is switched on or put down.
    if (takeScriptedControllers(h, *s)) {
        XrEventDataBuffer buffer{XR_TYPE_EVENT_DATA_BUFFER};
        reinterpret_cast<XrEventDataInteractionProfileChanged&>(buffer) = {
            XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED, nullptr, session};
        h.pushEvent(buffer);
    }
    // XR_SESSION_NOT_FOCUSED is a success code, so a caller testing XR_FAILED goes on. The values
    // and times of the last focused sync stay as they were, while the profile event above is sent
    // without focus too.
    if (s->state != XR_SESSION_STATE_FOCUSED) return XR_SESSION_NOT_FOCUSED;
    for (auto& [handle, object] : h.objects) {
        if (object->kind != Kind::Action) continue;
        auto& action = static_cast<Action&>(*object);
        // A null hand takes in every current binding, as values are kept for each path and not for
        // each subaction.
        for (const XrPath path : boundPaths(h, *s, handle, XR_NULL_PATH)) {
            float value = 0;
            // For a hand that the script no longer describes, the last value and its time are
            // kept.
            if (!inputValue(h, *s, path, &value)) continue;
            const auto last = action.lastValues.find(path);
            // The first value of a path counts as a change. Values of 0, 0 and 1 at three syncs
            // record the clock of the first and then of the third; the second leaves the time
            // alone. The comparison has to come before the new value is stored.
            if (last == action.lastValues.end() || last->second != value) action.changeTimes[path] = h.clock;
            action.lastValues[path] = value;
        }
    }
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL getActionStateBoolean(XrSession session, const XrActionStateGetInfo* info,
                                                     XrActionStateBoolean* state) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    // The record is checked before the session, so a call with both a wrong record and a bad
    // handle reports the validation failure.
    if (!state || state->type != XR_TYPE_ACTION_STATE_BOOLEAN) return XR_ERROR_VALIDATION_FAILURE;
    ActionRead read;
    if (const XrResult result = readAction(h, session, info, XR_ACTION_TYPE_BOOLEAN_INPUT, &read); XR_FAILED(result))
        return result;
    // An analogue input bound to a boolean action is pressed only above the middle: 0.5 reads
    // false and 0.51 true. An inactive action has the value 0 and so reads false.
    state->currentState = read.value > 0.5f ? XR_TRUE : XR_FALSE;
    state->isActive = read.active ? XR_TRUE : XR_FALSE;
    state->changedSinceLastSync = read.changedSinceSync ? XR_TRUE : XR_FALSE;
    state->lastChangeTime = read.changed;
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL getActionStateFloat(XrSession session, const XrActionStateGetInfo* info,
                                                   XrActionStateFloat* state) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    if (!state || state->type != XR_TYPE_ACTION_STATE_FLOAT) return XR_ERROR_VALIDATION_FAILURE;
    ActionRead read;
    if (const XrResult result = readAction(h, session, info, XR_ACTION_TYPE_FLOAT_INPUT, &read); XR_FAILED(result))
        return result;
    // Passed on as the script gives it, without clamping to a range. With triggers of 0.2 and 0.9
    // bound and no subaction path given, the result is 0.9.
    state->currentState = read.value;
    state->isActive = read.active ? XR_TRUE : XR_FALSE;
    state->changedSinceLastSync = read.changedSinceSync ? XR_TRUE : XR_FALSE;
    state->lastChangeTime = read.changed;
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL getActionStateVector2f(XrSession session, const XrActionStateGetInfo* info,
                                                      XrActionStateVector2f* state) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    if (!state || state->type != XR_TYPE_ACTION_STATE_VECTOR2F) return XR_ERROR_VALIDATION_FAILURE;
    ActionRead read;
    if (const XrResult result = readAction(h, session, info, XR_ACTION_TYPE_VECTOR2F_INPUT, &read); XR_FAILED(result))
        return result;
    // Both axes stay 0 when no bound stick is pushed or none is there; isActive tells the two
    // apart.
    state->currentState = {read.x, read.y};
    state->isActive = read.active ? XR_TRUE : XR_FALSE;
    state->changedSinceLastSync = read.changedSinceSync ? XR_TRUE : XR_FALSE;
    state->lastChangeTime = read.changed;
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL getActionStatePose(XrSession session, const XrActionStateGetInfo* info,
                                                  XrActionStatePose* state) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    if (!state || state->type != XR_TYPE_ACTION_STATE_POSE) return XR_ERROR_VALIDATION_FAILURE;
    ActionRead read;
    if (const XrResult result = readAction(h, session, info, XR_ACTION_TYPE_POSE_INPUT, &read); XR_FAILED(result))
        return result;
    // Only whether there is a pose is told here; the record has no place for the pose itself or
    // for a time of change.
    state->isActive = read.active ? XR_TRUE : XR_FALSE;
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL enumerateBoundSourcesForAction(XrSession session,
                                                              const XrBoundSourcesForActionEnumerateInfo* info,
                                                              uint32_t capacity, uint32_t* count, XrPath* sources) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    Session* s = findSession(h, session);
    if (!s) return XR_ERROR_HANDLE_INVALID;
    if (!info || info->type != XR_TYPE_BOUND_SOURCES_FOR_ACTION_ENUMERATE_INFO) return XR_ERROR_VALIDATION_FAILURE;
    const Action* action = h.find<Action>(handleOf(info->action), Kind::Action);
    if (!action) return XR_ERROR_HANDLE_INVALID;
    const ActionSet* set = h.find<ActionSet>(action->parent, Kind::ActionSet);
    if (!set || !set->attached) return XR_ERROR_ACTIONSET_NOT_ATTACHED;
    // The sources follow the controllers now in use, so an attached action can have none: the
    // result is then an empty list and not an error.
    return fillArray(boundPaths(h, *s, handleOf(info->action), XR_NULL_PATH), capacity, count, sources);
}

XRAPI_ATTR XrResult XRAPI_CALL getInputSourceLocalizedName(XrSession session,
                                                           const XrInputSourceLocalizedNameGetInfo* info,
                                                           uint32_t capacity, uint32_t* count, char* buffer) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    if (!findSession(h, session)) return XR_ERROR_HANDLE_INVALID;
    if (!info || info->type != XR_TYPE_INPUT_SOURCE_LOCALIZED_NAME_GET_INFO || info->whichComponents == 0)
        return XR_ERROR_VALIDATION_FAILURE;
    const std::string* path = h.pathText(info->sourcePath);
    if (!path) return XR_ERROR_PATH_INVALID;
    // The path's own words stand for its localised name.
    std::string name;
    // Tested without a slash at the end, so that the hand's own path, "/user/hand/left", is named
    // as well as the inputs below it.
    if (info->whichComponents & XR_INPUT_SOURCE_LOCALIZED_NAME_USER_PATH_BIT)
        name += startsWith(*path, "/user/hand/left")    ? "Left Hand"
                : startsWith(*path, "/user/hand/right") ? "Right Hand"
                                                        : "User";
    // The space goes in only after a part that is already there, so the name never begins with
    // one.
    if (info->whichComponents & XR_INPUT_SOURCE_LOCALIZED_NAME_INTERACTION_PROFILE_BIT)
        name += std::string(name.empty() ? "" : " ") + "Simulated Controller";
    if (info->whichComponents & XR_INPUT_SOURCE_LOCALIZED_NAME_COMPONENT_BIT) {
        // The cuts skip the 7 characters of "/input/" or the 8 of "/output/":
        // "/user/hand/left/input/trigger/value" leaves "trigger/value". With all three parts asked
        // for, the name is "Left Hand Simulated Controller trigger/value". A path with neither
        // piece is shown whole.
        const size_t input = path->find("/input/");
        const size_t output = path->find("/output/");
        const std::string component = input != std::string::npos    ? path->substr(input + 7)
                                      : output != std::string::npos ? path->substr(output + 8)
                                                                    : *path;
        name += std::string(name.empty() ? "" : " ") + component;
    }
    return fillString(name, capacity, count, buffer);
}

// Plays nothing: it checks the vibration as a runtime would and writes it to the log for a test to
// read. The line is written last, so a refused vibration leaves none.
XRAPI_ATTR XrResult XRAPI_CALL applyHapticFeedback(XrSession session, const XrHapticActionInfo* info,
                                                   const XrHapticBaseHeader* feedback) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    Session* s = findSession(h, session);
    if (!s) return XR_ERROR_HANDLE_INVALID;
    if (!info || !feedback || info->type != XR_TYPE_HAPTIC_ACTION_INFO) return XR_ERROR_VALIDATION_FAILURE;
    const Action* action = h.find<Action>(handleOf(info->action), Kind::Action);
    if (!action) return XR_ERROR_HANDLE_INVALID;
    if (action->type != XR_ACTION_TYPE_VIBRATION_OUTPUT) return XR_ERROR_ACTION_TYPE_MISMATCH;
    // Needed below to see whether the extension behind a vibration type was enabled.
    const Instance* instance = instanceOfSession(h, *s);
    if (!instance) return XR_ERROR_HANDLE_INVALID;
    if (const auto failed = h.failure("xrApplyHapticFeedback")) return *failed;
    // Without focus the vibration is dropped and not logged, yet the code returned is one of
    // success.
    if (s->state != XR_SESSION_STATE_FOCUSED) return XR_SESSION_NOT_FOCUSED;
    Json line{{"haptic", action->name}, {"atFrame", s->frameIndex}};
    std::vector<std::string> outputs;
    // The outputs are those of the current controllers, limited to one hand when a subaction path
    // is given. With no controller in the hand the list is empty, and the vibration is still
    // logged.
    for (const XrPath path : boundPaths(h, *s, handleOf(info->action), info->subactionPath))
        outputs.push_back(*h.pathText(path));
    line["outputs"] = outputs;
    // The record's type decides which structure the header is read as, so each cast has to stand
    // behind its own test.
    if (feedback->type == XR_TYPE_HAPTIC_VIBRATION) {
        const auto& vibration = reinterpret_cast<const XrHapticVibration&>(*feedback);
        line["amplitude"] = vibration.amplitude;
        line["duration"] = vibration.duration;
        line["frequency"] = vibration.frequency;
    } else if (feedback->type == kAmplitudeEnvelopeVibrationType) {
        const auto& envelope = reinterpret_cast<const AmplitudeEnvelopeVibration&>(*feedback);
        // The type alone is not enough: the instance must have enabled the extension, and the
        // count must lie between 1 and kMaxEnvelopeAmplitudes before the pointer is read.
        if (!instance->enabledExtensions.contains("XR_FB_haptic_amplitude_envelope") || !envelope.amplitudes ||
            envelope.amplitudeCount == 0 || envelope.amplitudeCount > kMaxEnvelopeAmplitudes)
            return XR_ERROR_VALIDATION_FAILURE;
        line["amplitudes"] = std::vector<float>(envelope.amplitudes, envelope.amplitudes + envelope.amplitudeCount);
        line["duration"] = envelope.duration;
    } else if (feedback->type == kPcmVibrationType) {
        const auto& pcm = reinterpret_cast<const PcmVibration&>(*feedback);
        // Written as a negation, the test of the sample rate refuses NaN along with zero and
        // negative rates. samplesConsumed is required because the count is written through it
        // below.
        if (!instance->enabledExtensions.contains("XR_FB_haptic_pcm") || !pcm.buffer || pcm.bufferSize == 0 ||
            pcm.bufferSize > kMaxPcmSamples || !(pcm.sampleRate > 0) || !pcm.samplesConsumed)
            return XR_ERROR_VALIDATION_FAILURE;
        // The samples are copied into the log line, which therefore does not depend on the
        // application's buffer after the call.
        line["samples"] = std::vector<float>(pcm.buffer, pcm.buffer + pcm.bufferSize);
        line["sampleRate"] = pcm.sampleRate;
        line["append"] = bool(pcm.append);
        // The headset takes the whole buffer at once.
        *pcm.samplesConsumed = pcm.bufferSize;
    } else {
        // A vibration of another type is logged by its number and accepted.
        line["type"] = int(feedback->type);
    }
    h.logLine(line);
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL stopHapticFeedback(XrSession session, const XrHapticActionInfo* info) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    if (!findSession(h, session)) return XR_ERROR_HANDLE_INVALID;
    if (!info || info->type != XR_TYPE_HAPTIC_ACTION_INFO) return XR_ERROR_VALIDATION_FAILURE;
    const Action* action = h.find<Action>(handleOf(info->action), Kind::Action);
    if (!action) return XR_ERROR_HANDLE_INVALID;
    if (action->type != XR_ACTION_TYPE_VIBRATION_OUTPUT) return XR_ERROR_ACTION_TYPE_MISMATCH;
    // Logged by the action's name alone; the subaction path and the session's focus play no part.
    h.logLine({{"hapticStop", action->name}});
    return XR_SUCCESS;
}

} // namespace simhead
