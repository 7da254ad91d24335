// The action set, the bindings of each controller, the input sync and haptics.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "engine/core/Hash.h"
#include "engine/core/Log.h"
#include "engine/xr/VrUtil.h"
#include "engine/xr/XrCalls.h"
#include "engine/xr/XrHapticsFb.h"
#include "engine/xr/XrPoses.h"

namespace morvane {
namespace {

/// The controllers whose bindings come from the shared table, in its column order.
constexpr XrInputType kTableTypes[] = {XrInputType::Simple,   XrInputType::Wand,      XrInputType::Neo3,
                                       XrInputType::Neo4,     XrInputType::Touch,     XrInputType::Index,
                                       XrInputType::QuestPro, XrInputType::QuestPlus, XrInputType::Focus3};
// Sets the width of every row of kBindings. A controller added to kTableTypes needs a cell in each
// row at the same position: a row left short still compiles, but is padded with null pointers,
// from which createActions cannot build its string view.
constexpr size_t kColumns = std::size(kTableTypes);

/// One pair of actions, "left_<name>" and "right_<name>". A cell is the input below ".../input/" of both hands,
/// "a|b" for the left and the right hand, with a leading "<" for the left hand only, a leading "!" for a path below
/// ".../output/", or empty for none.
struct BindingRow {
    // The name without its hand. syncInput hashes the same text behind "left_" or "right_" to read
    // the action, so a renamed row has to be renamed there too: a hash that is not found reads as
    // false or 0 and logs nothing.
    const char* name;
    // Must suit the getter that reads the action, as the runtime answers a query of another type
    // with an error.
    XrActionType type;
    std::array<const char*, kColumns> inputs;
};

constexpr XrActionType kBool = XR_ACTION_TYPE_BOOLEAN_INPUT, kFloat = XR_ACTION_TYPE_FLOAT_INPUT,
                       kPose = XR_ACTION_TYPE_POSE_INPUT, kVibration = XR_ACTION_TYPE_VIBRATION_OUTPUT;

// clang-format off
constexpr BindingRow kBindings[] = {
    //                             Simple          Wand              Neo3              Neo4              Touch             Index             QuestPro                QuestPlus                 Focus3
    {"trigger_click", kBool,     {"select/click", "",               "trigger/click",  "trigger/click",  "",               "",               "",                     "",                       ""}},
    {"menu", kBool,              {"menu/click",   "<menu/click",    "system/click",   "<menu/click",    "<menu/click",    "",               "<menu/click",          "<menu/click",            "<menu/click"}},
    {"haptic", kVibration,       {"!haptic",      "!haptic",        "!haptic",        "!haptic",        "!haptic",        "!haptic",        "!haptic",              "!haptic",                "!haptic"}},
    {"pose_grip", kPose,         {"grip/pose",    "grip/pose",      "grip/pose",      "grip/pose",      "grip/pose",      "grip/pose",      "grip/pose",            "grip/pose",              "grip/pose"}},
    {"pose_aim", kPose,          {"aim/pose",     "aim/pose",       "aim/pose",       "aim/pose",       "aim/pose",       "aim/pose",       "aim/pose",             "aim/pose",               "aim/pose"}},
    {"joy_click", kBool,         {"",             "trackpad/click", "thumbstick/click", "thumbstick/click", "thumbstick/click", "thumbstick/click", "thumbstick/click", "thumbstick/click",   "thumbstick/click"}},
    {"joy_touch", kBool,         {"",             "trackpad/touch", "thumbstick/touch", "thumbstick/touch", "thumbstick/touch", "thumbstick/touch", "thumbstick/touch", "thumbstick/touch",   "thumbstick/touch"}},
    {"grip_click", kBool,        {"",             "squeeze/click",  "",               "",               "",               "",               "",                     "",                       ""}},
    {"trigger", kFloat,          {"",             "trigger/value",  "trigger/value",  "trigger/value",  "trigger/value",  "trigger/value",  "trigger/value",        "trigger/value",          "trigger/value"}},
    {"joy_x", kFloat,            {"",             "trackpad/x",     "thumbstick/x",   "thumbstick/x",   "thumbstick/x",   "thumbstick/x",   "thumbstick/x",         "thumbstick/x",           "thumbstick/x"}},
    {"joy_y", kFloat,            {"",             "trackpad/y",     "thumbstick/y",   "thumbstick/y",   "thumbstick/y",   "thumbstick/y",   "thumbstick/y",         "thumbstick/y",           "thumbstick/y"}},
    {"lower", kBool,             {"",             "",               "x/click|a/click", "x/click|a/click", "x/click|a/click", "a/click",      "x/click|a/click",      "x/click|a/click",        "x/click|a/click"}},
    {"lower_touch", kBool,       {"",             "",               "x/touch|a/touch", "x/touch|a/touch", "x/touch|a/touch", "a/touch",      "x/touch|a/touch",      "x/touch|a/touch",        ""}},
    {"upper", kBool,             {"",             "",               "y/click|b/click", "y/click|b/click", "y/click|b/click", "b/click",      "y/click|b/click",      "y/click|b/click",        "y/click|b/click"}},
    {"upper_touch", kBool,       {"",             "",               "y/touch|b/touch", "y/touch|b/touch", "y/touch|b/touch", "b/touch",      "y/touch|b/touch",      "y/touch|b/touch",        ""}},
    {"trigger_touch", kBool,     {"",             "",               "trigger/touch",  "trigger/touch",  "trigger/touch",  "trigger/touch",  "trigger/touch",        "trigger/touch",          "trigger/touch"}},
    {"grip", kFloat,             {"",             "",               "squeeze/value",  "squeeze/value",  "squeeze/value",  "squeeze/force",  "squeeze/value",        "squeeze/value",          "squeeze/value"}},
    {"pad_x", kFloat,            {"",             "",               "",               "",               "",               "trackpad/x",     "",                     "",                       ""}},
    {"pad_y", kFloat,            {"",             "",               "",               "",               "",               "trackpad/y",     "",                     "",                       ""}},
    {"pad_force", kFloat,        {"",             "",               "",               "",               "",               "trackpad/force", "",                     "",                       ""}},
    {"pad_touch", kBool,         {"",             "",               "",               "",               "",               "trackpad/touch", "",                     "",                       ""}},
    {"rest_touch", kBool,        {"",             "",               "",               "",               "",               "",               "thumbrest/touch",      "thumbrest/touch",        ""}},
    {"rest_force", kFloat,       {"",             "",               "",               "",               "",               "",               "thumbrest/force",      "thumbrest/force",        ""}},
    {"stylus_force", kFloat,     {"",             "",               "",               "",               "",               "",               "stylus_fb/force",      "stylus_fb/force",        ""}},
    {"trigger_curl", kFloat,     {"",             "",               "",               "",               "",               "",               "trigger/curl_fb",      "trigger/curl_meta",      ""}},
    {"trigger_slide", kFloat,    {"",             "",               "",               "",               "",               "",               "trigger/slide_fb",     "trigger/slide_meta",     ""}},
    {"trigger_near", kFloat,     {"",             "",               "",               "",               "",               "",               "trigger/proximity_fb", "trigger/proximity_meta", ""}},
    {"thumb_near", kFloat,       {"",             "",               "",               "",               "",               "",               "thumb_fb/proximity_fb", "thumb_fb/proximity_meta", ""}},
    {"haptic_trigger", kVibration, {"",           "",               "",               "",               "",               "",               "!trigger_haptic_fb",   "",                       ""}},
    {"haptic_thumb", kVibration, {"",             "",               "",               "",               "",               "",               "!thumb_haptic_fb",     "",                       ""}},
    {"grip_touch", kBool,        {"",             "",               "",               "",               "",               "",               "",                     "",                       "squeeze/touch"}},
};
// clang-format on

struct Profile {
    // Serves twice: bindings are suggested for this path, and its XrPath is the key by which
    // queryInputType finds the type again.
    const char* path;
    XrInputType type;
    /// The extension that must be enabled, if any.
    std::optional<XrExtension> extension;
};

// Each type here except LogiPen must also stand in kTableTypes, since createActions takes its
// column from there. LogiPen has its bindings written out in code.
const Profile kProfiles[] = {
    {"/interaction_profiles/khr/simple_controller", XrInputType::Simple, {}},
    {"/interaction_profiles/htc/vive_controller", XrInputType::Wand, {}},
    {"/interaction_profiles/bytedance/pico_neo3_controller", XrInputType::Neo3, XrExtension::BdController},
    {"/interaction_profiles/bytedance/pico4_controller", XrInputType::Neo4, XrExtension::BdController},
    {"/interaction_profiles/oculus/touch_controller", XrInputType::Touch, {}},
    {"/interaction_profiles/valve/index_controller", XrInputType::Index, {}},
    {"/interaction_profiles/facebook/touch_controller_pro", XrInputType::QuestPro, XrExtension::TouchControllerPro},
    {"/interaction_profiles/meta/touch_controller_plus", XrInputType::QuestPlus, XrExtension::QuestPlus},
    {"/interaction_profiles/htc/vive_focus3_controller", XrInputType::Focus3, XrExtension::ViveFocus3Controller},
    {"/interaction_profiles/logitech/mx_ink_stylus_logitech", XrInputType::LogiPen, XrExtension::MxInkStylus},
};

// Index 0 is the left hand and 1 the right, the order that m_handPaths, m_inputType and the loops
// over the sides share.
constexpr const char* kHands[] = {"left", "right"};

} // namespace

// Corrections multiplied onto the located grip pose, one for each controller type, so that
// different controllers sit alike in the hand. Types not set below keep a default pose. The table
// can be changed while running, as the debug window edits it in place. The rotations are unit
// quaternions: 0.900447 and 0.434966, for example, are the cosine and sine of 0.45, and a
// replacement must keep unit length as well.
std::array<Pose, kXrInputTypeCount> VrUtil::s_gripOffsets = [] {
    std::array<Pose, kXrInputTypeCount> offsets{};
    const Pose neo{Quat(0.988771f, 0, 0, 0.149438f), {0, 0.01f, 0}, 1};
    const Pose touch{Quat(0.900447f, -0.434966f, 0, 0), {0, 0.03f, -0.02f}, 1};
    offsets[size_t(XrInputType::Neo3)] = offsets[size_t(XrInputType::Neo4)] = neo;
    offsets[size_t(XrInputType::Touch)] = offsets[size_t(XrInputType::QuestPro)] = touch;
    offsets[size_t(XrInputType::Focus3)] = {touch.rotation, {0, -0.02f, 0}, 1};
    return offsets;
}();
Pose VrUtil::s_palmOffset{Quat(0.980067f, 0.198669f, 0, 0), {0, 0.04f, 0.02f}, 1};

uint32_t VrUtil::actionHash(std::string_view name) {
    // The haptics name their actions by the same hash.
    return hashId(name);
}

// Gives the null path without an instance or for text the runtime refuses. suggestBindings relies
// on this to drop bindings it cannot name.
XrPath VrUtil::stringToPath(const std::string& text) const {
    XrPath path = XR_NULL_PATH;
    if (!m_instance || XR_FAILED(xrStringToPath(m_instance, text.c_str(), &path))) return XR_NULL_PATH;
    return path;
}

// Leaves an empty action set, or a null m_actionSet when the runtime refuses one, which
// createActions and syncInput both test.
void VrUtil::resetActionSet() {
    m_actionSpaces.clear();
    // Destroying the set destroys its actions too, so no handle of theirs may stay in the map.
    m_actions.clear();
    if (m_actionSet) xrDestroyActionSet(std::exchange(m_actionSet, XR_NULL_HANDLE));
    XrActionSetCreateInfo info{XR_TYPE_ACTION_SET_CREATE_INFO};
    // The struct starts zeroed and one character fewer than the field is copied, so the name stays
    // terminated even when it is cut.
    std::strncpy(info.actionSetName, "default", XR_MAX_ACTION_SET_NAME_SIZE - 1);
    std::strncpy(info.localizedActionSetName, "Default Actions", XR_MAX_LOCALIZED_ACTION_SET_NAME_SIZE - 1);
    if (XR_FAILED(xrCreateActionSet(m_instance, &info, &m_actionSet))) m_actionSet = XR_NULL_HANDLE;
}

// Returns the action of this name, creating it on first use. The table asks for the same name once
// for each controller that has the input, and all of them then feed one action. The type given at
// the first request holds, as later ones are not compared with it. Null means that there is no set
// or that the runtime refused.
XrAction VrUtil::createAction(const std::string& name, XrActionType type) {
    const uint32_t hash = actionHash(name);
    if (const XrAction* found = m_actions.find(hash)) return *found;
    if (!m_actionSet) return XR_NULL_HANDLE;
    XrActionCreateInfo info{XR_TYPE_ACTION_CREATE_INFO};
    std::strncpy(info.actionName, name.c_str(), XR_MAX_ACTION_NAME_SIZE - 1);
    // The poses of the eyes and of the palms take their shown names apart from the rest.
    const bool joined = name == "eye_pose" || name == "left_pose_palm" || name == "right_pose_palm";
    // The runtime wants shown names to be unique within the set, which follows here from the
    // unique action names.
    const std::string localized = name + (joined ? "_locme" : " locme");
    std::strncpy(info.localizedActionName, localized.c_str(), XR_MAX_LOCALIZED_ACTION_NAME_SIZE - 1);
    info.actionType = type;
    info.countSubactionPaths = 2;
    info.subactionPaths = m_handPaths;
    XrAction action = XR_NULL_HANDLE;
    if (XR_FAILED(xrCreateAction(m_actionSet, &info, &action))) return XR_NULL_HANDLE;
    m_actions.insertOrAssign(hash, action);
    // Only a placeholder: createActions fills in the space once all actions exist. A space that
    // cannot be made stays null, which locateSpace turns down.
    if (type == XR_ACTION_TYPE_POSE_INPUT) m_actionSpaces.insertOrAssign(hash, XR_NULL_HANDLE);
    return action;
}

// Suggests the collected bindings for one controller and empties the list for the next. The palm
// poses are added here, as they belong to the controllers alike and not to a table column; noPalm
// leaves them out.
void VrUtil::suggestBindings(const std::string& profile, std::vector<XrActionSuggestedBinding>& bindings, bool noPalm) {
    if (!noPalm && hasFeature(XrExtension::PalmPose)) {
        for (const char* hand : kHands)
            bindings.push_back({createAction(std::string(hand) + "_pose_palm", XR_ACTION_TYPE_POSE_INPUT),
                                stringToPath(fmt::format("/user/hand/{}/input/palm_ext/pose", hand))});
    }
    // A null action or path would make the runtime reject the whole suggestion, so a single failed
    // entry is dropped and the rest still count.
    std::erase_if(bindings, [](const XrActionSuggestedBinding& b) { return !b.action || !b.binding; });
    const XrInteractionProfileSuggestedBinding info{XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING, nullptr,
                                                    stringToPath(profile), uint32_t(bindings.size()), bindings.data()};
    if (!bindings.empty()) xrSuggestInteractionProfileBindings(m_instance, &info);
    bindings.clear();
}

// Builds the whole input setup for a session: the set, the actions with their bindings, the pose
// spaces, then the attachment. The order is fixed, because an attached set takes no further
// actions or suggestions, and a session accepts an attachment only once.
void VrUtil::createActions() {
    resetActionSet();
    if (!m_actionSet) return;
    // Needed before the first createAction, which hands both paths to the runtime as the action's
    // subaction paths.
    m_handPaths[0] = stringToPath("/user/hand/left");
    m_handPaths[1] = stringToPath("/user/hand/right");
    m_profileTypes.clear();
    std::vector<XrActionSuggestedBinding> bindings;
    for (const Profile& profile : kProfiles) {
        // Without its extension the profile's path is unknown to the runtime, which would refuse
        // the suggestion.
        if (profile.extension && !hasFeature(*profile.extension)) continue;
        if (profile.type == XrInputType::LogiPen) {
            for (const char* hand : kHands) {
                const std::string input = fmt::format("/user/hand/{}/input/", hand);
                const auto bind = [&](const std::string& action, XrActionType type, const std::string& path) {
                    bindings.push_back({createAction(action, type), stringToPath(path)});
                };
                // The four pen actions carry no hand in their names. The second pass gets the same
                // actions back from createAction and adds the right hand's paths, so the pen reads
                // alike in either hand.
                bind("pen_lower", kBool, input + "cluster_front_logitech/click");
                bind("pen_upper", kBool, input + "cluster_back_logitech/click");
                bind("pen_tip", kFloat, input + "tip_logitech/force");
                bind("pen_middle", kFloat, input + "cluster_middle_logitech/force");
                // Grip and aim are both bound to the aim pose, so for the pen the two actions
                // report the same place.
                bind(fmt::format("{}_pose_grip", hand), kPose, input + "aim/pose");
                bind(fmt::format("{}_pose_aim", hand), kPose, input + "aim/pose");
                bind(fmt::format("{}_haptic", hand), kVibration, fmt::format("/user/hand/{}/output/haptic", hand));
            }
        } else {
            // The search must succeed: a type that is not in kTableTypes would give kColumns, one
            // past the end of each row.
            const size_t column = std::ranges::find(kTableTypes, profile.type) - std::begin(kTableTypes);
            for (const BindingRow& row : kBindings) {
                std::string_view cell = row.inputs[column];
                if (cell.empty()) continue;
                const bool leftOnly = cell.front() == '<';
                const bool output = cell.front() == '!';
                // The mark goes before the bar is sought, so the rest is pure path. "<menu/click"
                // becomes "menu/click" for the left hand alone, and "!haptic" gives
                // "/user/hand/left/output/haptic" and its right twin.
                if (leftOnly || output) cell.remove_prefix(1);
                const size_t bar = cell.find('|');
                for (int hand = 0; hand < 2; ++hand) {
                    if (leftOnly && hand == 1) continue;
                    // In "x/click|a/click" the bar is at 7: the left hand takes the first 7
                    // characters, "x/click", and the right hand takes "a/click" from 8 on. A cell
                    // without a bar, such as "grip/pose", serves both.
                    const std::string_view input = bar == std::string_view::npos ? cell
                                                   : hand == 0                   ? cell.substr(0, bar)
                                                                                 : cell.substr(bar + 1);
                    bindings.push_back({createAction(fmt::format("{}_{}", kHands[hand], row.name), row.type),
                                        stringToPath(fmt::format("/user/hand/{}/{}/{}", kHands[hand],
                                                                 output ? "output" : "input", input))});
                }
            }
        }
        // Recorded even when the runtime later refuses the bindings, as the result of the
        // suggestion is not used.
        m_profileTypes.insertOrAssign(stringToPath(profile.path), profile.type);
        suggestBindings(profile.path, bindings, profile.type == XrInputType::LogiPen);
    }
    // The gaze has an interaction profile of its own beside the controllers. It is not entered in
    // m_profileTypes, as it is not something that a hand holds.
    if (m_systemCaps & kCapEyeGaze) {
        const XrActionSuggestedBinding gaze{createAction("eye_pose", kPose),
                                            stringToPath("/user/eyes_ext/input/gaze_ext/pose")};
        const XrInteractionProfileSuggestedBinding info{XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING, nullptr,
                                                        stringToPath("/interaction_profiles/ext/eye_gaze_interaction"),
                                                        1, &gaze};
        xrSuggestInteractionProfileBindings(m_instance, &info);
    }
    // Runs after the last createAction, so that each pose action gets its space. Both maps are
    // filled together there, so the hash is found in m_actions. The pose given is the identity, as
    // the grip and palm offsets are applied later in syncInput.
    for (auto& [hash, space] : m_actionSpaces) {
        const XrActionSpaceCreateInfo info{
            XR_TYPE_ACTION_SPACE_CREATE_INFO, nullptr, *m_actions.find(hash), XR_NULL_PATH, {{0, 0, 0, 1}, {0, 0, 0}}};
        if (XR_FAILED(xrCreateActionSpace(m_session, &info, &space))) space = XR_NULL_HANDLE;
    }
    m_attachInfo.countActionSets = 1;
    m_attachInfo.actionSets = &m_actionSet;
    xrAttachSessionActionSets(m_session, &m_attachInfo);
}

// Asks which controller the runtime has bound to a hand. Touch is the answer for anything unknown,
// including the null path that is reported while no controller is bound, so the caller always gets
// a usable type.
XrInputType VrUtil::queryInputType(int hand) {
    XrInteractionProfileState state{XR_TYPE_INTERACTION_PROFILE_STATE};
    xrGetCurrentInteractionProfile(m_session, m_handPaths[hand], &state);
    XrInputType type = XrInputType::Touch;
    if (const XrInputType* found = m_profileTypes.find(state.interactionProfile)) {
        type = *found;
        // On this system a reported Touch is taken as Focus3. The rotation of the grip offset
        // stays the same, but its position changes from 0, 0.03, -0.02 to 0, -0.02, 0.
        if (type == XrInputType::Touch && hasFeature(XrExtension::ViveFocus3Controller) &&
            m_systemName == "Vive OpenXR: Vive SRanipal") {
            logInfo("Kludge forced the Interaction Profile to FOCUS3");
            type = XrInputType::Focus3;
        }
    } else {
        std::string text = "NULL PATH";
        if (state.interactionProfile != XR_NULL_PATH) {
            char buffer[256] = {};
            uint32_t count = 0;
            const XrResult result = xrPathToString(m_instance, state.interactionProfile, sizeof buffer, &count, buffer);
            text = XR_SUCCEEDED(result)
                       ? std::string(buffer)
                       : fmt::format("<invalid XrPath {:x}: {:x}>", state.interactionProfile, int(result));
        }
        logWarning("Unknown interaction path {} ", text);
    }
    logInfo("Interaction Profile Change: {} - {}", hand == 0 ? "Left" : "Right", formatXrInputType(type));
    return type;
}

// Reads false for a name that was never created, on an error, and for an action that the present
// controller does not bind. Callers can therefore ask for any input without looking at the
// controller's type first.
bool VrUtil::getActionBool(uint32_t hash) const {
    const XrAction* found = m_actions.find(hash);
    if (!found) return false;
    const XrActionStateGetInfo info{XR_TYPE_ACTION_STATE_GET_INFO, nullptr, *found, XR_NULL_PATH};
    XrActionStateBoolean state{XR_TYPE_ACTION_STATE_BOOLEAN};
    if (const XrResult result = xrGetActionStateBoolean(m_session, &info, &state); XR_FAILED(result)) {
        logWarning("XR Input Error");
        logXrResult(result);
        return false;
    }
    return state.currentState;
}

// As getActionBool, with 0 for what is absent. The range stays at -1 to 1 because sticks share
// this path; syncInput cuts triggers and grips at 0 itself.
float VrUtil::getActionFloat(uint32_t hash) const {
    const XrAction* found = m_actions.find(hash);
    if (!found) return 0;
    const XrActionStateGetInfo info{XR_TYPE_ACTION_STATE_GET_INFO, nullptr, *found, XR_NULL_PATH};
    XrActionStateFloat state{XR_TYPE_ACTION_STATE_FLOAT};
    if (const XrResult result = xrGetActionStateFloat(m_session, &info, &state); XR_FAILED(result)) {
        logWarning("XR Input Error");
        logXrResult(result);
        return 0;
    }
    // What a runtime reports may be anything: an analog reads within its range, and a number that is none reads 0.
    return std::isfinite(state.currentState) ? std::clamp(state.currentState, -1.0f, 1.0f) : 0.0f;
}

// Locates a space in the local space at the time the frame is to be shown. The pose goes both
// ways: in, it holds the last rotation, to which the new one is compared; out, it is written only
// on success, so after a failure the caller still has its last value.
bool VrUtil::locateSpace(XrSpace space, Pose& pose) const {
    if (!space || !m_localSpace) return false;
    XrSpaceVelocity velocity{XR_TYPE_SPACE_VELOCITY};
    XrSpaceLocation location{XR_TYPE_SPACE_LOCATION, &velocity};
    if (XR_FAILED(xrLocateSpace(space, m_localSpace, m_frameState.predictedDisplayTime, &location))) return false;
    const XrSpaceLocationFlags both = XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT;
    // A pose with numbers that are none, or far beyond any room, counts as not located.
    if ((location.locationFlags & both) != both || !isPlausiblePose(location.pose)) return false;
    // A quaternion and its negative are the same rotation. If the last one was w = 1 and the
    // runtime now reports w = -0.99, the dot product is negative and the sign is turned, so
    // blending between the two does not take the long way round.
    Pose located = toEnginePose(location.pose);
    const Quat& a = located.rotation;
    const Quat& b = pose.rotation;
    // Successive rotations stay in one hemisphere.
    if (a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z < 0) located.rotation = a * -1.0f;
    pose = located;
    return true;
}

// The state is asked first, because the space of an inactive action has nothing to follow. As with
// locateSpace, the pose is untouched when the result is false.
bool VrUtil::getActionPose(uint32_t hash, Pose& pose) const {
    const XrAction* found = m_actions.find(hash);
    const XrSpace* space = m_actionSpaces.find(hash);
    if (!found || !space) return false;
    const XrActionStateGetInfo info{XR_TYPE_ACTION_STATE_GET_INFO, nullptr, *found, XR_NULL_PATH};
    XrActionStatePose state{XR_TYPE_ACTION_STATE_POSE};
    if (XR_FAILED(xrGetActionStatePose(m_session, &info, &state)) || !state.isActive) return false;
    return locateSpace(*space, pose);
}

// Reads one frame's input: first buttons and analogs of both hands, then the poses, the head, the
// tracked hand and, if asked for, the debug window. The poses are located at m_frameState's
// predicted display time, so the frame state must be this frame's. On an early return the head is
// not written and keeps the caller's value.
void VrUtil::syncInput(VrHandInput& left, VrHandInput& right, Pose& head) {
    VrHandInput* hands[] = {&left, &right};
    // Cleared before the early returns, so that no button stays held when the session loses its
    // focus.
    for (VrHandInput* hand : hands) {
        hand->buttons = hand->touches = 0;
        hand->gripValid = false;
    }
    if (m_sessionState != XR_SESSION_STATE_FOCUSED || !m_actionSet) return;
    const XrActiveActionSet active{m_actionSet, XR_NULL_PATH};
    const XrActionsSyncInfo sync{XR_TYPE_ACTIONS_SYNC_INFO, nullptr, 1, &active};
    // The two codes let through are successes with a reservation, not errors. Reading goes on
    // after them, and without focus the actions simply report inactive.
    if (const XrResult result = xrSyncActions(m_session, &sync); result != XR_SUCCESS) {
        if (result != XR_SESSION_LOSS_PENDING && result != XR_SESSION_NOT_FOCUSED) return;
        logWarning("XR Input Sync unusual");
        logXrResult(result);
    }
    for (int side = 0; side < 2; ++side) {
        VrHandInput& hand = *hands[side];
        const auto named = [side](const char* name) { return actionHash(fmt::format("{}_{}", kHands[side], name)); };
        const auto held = [&](const char* name) { return getActionBool(named(name)); };
        const auto value = [&](const char* name) { return getActionFloat(named(name)); };
        // Chosen before the analogs, since the type decides below which actions are read and which
        // offset applies.
        hand.inputType = m_inputType[side];
        // A finger on the lower button and one on the trigger give 0x1 | 0x10 = 0x11. Inputs that
        // the controller lacks add nothing.
        hand.touches = (held("lower_touch") ? kVrTouchLower : 0) | (held("upper_touch") ? kVrTouchUpper : 0) |
                       (held("joy_touch") ? kVrTouchStick : 0) | (held("trigger_touch") ? kVrTouchTrigger : 0) |
                       (held("rest_touch") ? kVrTouchThumbRest : 0);
        if (hand.inputType == XrInputType::LogiPen)
            hand.buttons = (getActionBool(actionHash("pen_upper")) ? kVrButtonUpper : 0) |
                           (getActionBool(actionHash("pen_lower")) ? kVrButtonLower : 0);
        else
            hand.buttons = (held("upper") ? kVrButtonUpper : 0) | (held("lower") ? kVrButtonLower : 0);
        // Added to either form of the buttons above. Upper button and stick pressed together give
        // 0x2 | 0x4 = 0x6.
        hand.buttons |= (held("joy_click") ? kVrButtonStick : 0) | (held("menu") ? kVrButtonMenu : 0);
        hand.trigger = std::max(0.0f, value("trigger"));
        hand.grip = std::max(0.0f, value("grip"));
        hand.joyX = value("joy_x");
        hand.joyY = value("joy_y");
        // The pen has no trigger, so the forces on its tip and its middle button are added up in
        // its place. With 0.7 and 0.6 the sum of 1.3 is held at 1.
        if (hand.inputType == XrInputType::LogiPen)
            hand.trigger = std::min(1.0f, std::max(0.0f, getActionFloat(actionHash("pen_tip"))) +
                                              std::max(0.0f, getActionFloat(actionHash("pen_middle"))));
        // The three extra values mean different inputs depending on the type, and the last branch
        // zeroes them, so nothing is left over after a change of controller.
        if (hand.inputType == XrInputType::QuestPro || hand.inputType == XrInputType::QuestPlus) {
            hand.hasExtraAnalogs = true;
            hand.restForce = value("rest_force");
            hand.triggerSlide = value("trigger_slide");
            hand.stylusForce = value("stylus_force");
        } else if (hand.inputType == XrInputType::Index) {
            hand.hasExtraAnalogs = true;
            hand.restForce = value("pad_force");
            // Maps the pad's -1 to 1 onto the 0 to 1 of a slide: -1 gives 0, 0.5 gives 0.75. A pad
            // at 0 therefore reads 0.5, not 0.
            hand.triggerSlide = value("pad_y") * 0.5f + 0.5f;
            hand.stylusForce = 0;
        } else {
            hand.hasExtraAnalogs = false;
            hand.restForce = hand.triggerSlide = hand.stylusForce = 0;
        }
        // Comes after the analogs in order to override them. The simple controller has nothing but
        // a click, so its trigger jumps from 0 to 1; where both exist, a click at 0.9 still counts
        // as fully pulled. The wand's grip works the same way.
        if (held("trigger_click")) hand.trigger = 1;
        if (held("grip_click")) hand.grip = 1;
    }
    // Poses are measured against the local space. Without it the buttons and analogs above are
    // still good, and the poses keep their last values.
    if (!m_localSpace) return;
    readEyeGaze();
    for (int side = 0; side < 2; ++side) {
        VrHandInput& hand = *hands[side];
        const auto named = [side](const char* name) { return actionHash(fmt::format("{}_{}", kHands[side], name)); };
        // The wish is cleared in the caller's record where the runtime has no palm pose, which
        // tells the caller that the grip is used.
        hand.usePalm = hand.usePalm && hasFeature(XrExtension::PalmPose);
        // A pose that is not located keeps its last value, and gets no offset again.
        Pose located = hand.gripPose;
        // The palm is tried first. If it is not located, gripValid stays false and the ordinary
        // grip below takes over for this frame, with its own offset.
        if (hand.usePalm && getActionPose(named("pose_palm"), located)) {
            hand.gripPose = located * s_palmOffset;
            hand.gripValid = true;
        }
        if (!hand.gripValid && getActionPose(named("pose_grip"), located)) {
            // The remainder keeps the index within the table whatever value the type holds.
            hand.gripPose = located * s_gripOffsets[size_t(hand.inputType) % kXrInputTypeCount];
            hand.gripValid = true;
        }
        // Located straight into the record and without an offset. When aimValid is false, the pose
        // is the last one that was found.
        hand.aimValid = getActionPose(named("pose_aim"), hand.aimPose);
    }
    // Starts from the last head pose, so that its rotation keeps its sign. If the view is not
    // located, the head stays where it was and does not jump to the origin.
    Pose located = m_headPose;
    if (locateSpace(m_viewSpace, located)) {
        m_headPose = located;
        m_headPoseValid = true;
    }
    head = m_headPose;
    updateHandTracking();
    // Last, so that the window shows the values of this frame. The request is consumed here and
    // has to be made again for the next one.
    if (std::exchange(m_showDebugWindow, false)) drawDebugWindow();
}

// Plays one steady vibration. False means an unknown action, no session or a refusal by the
// runtime.
bool VrUtil::applyHapticVibration(uint32_t hash, float amplitude, float seconds, float frequency) {
    const XrAction* found = m_actions.find(hash);
    if (!found || !m_session) return false;
    XrHapticVibration vibration{XR_TYPE_HAPTIC_VIBRATION};
    // The runtime counts in nanoseconds, so 0.05 seconds become about 50,000,000. Zero, a negative
    // number or one that is none asks for the shortest pulse it can play.
    vibration.duration = seconds > 0 ? XrDuration(seconds * 1e9) : XR_MIN_HAPTIC_DURATION;
    vibration.amplitude = std::isfinite(amplitude) ? std::clamp(amplitude, 0.0f, 1.0f) : 0.0f;
    // Zero or less leaves the frequency to the runtime, which is what applyHapticEnvelope asks for
    // with -1.
    vibration.frequency = frequency > 0 && std::isfinite(frequency) ? frequency : XR_FREQUENCY_UNSPECIFIED;
    const XrHapticActionInfo info{XR_TYPE_HAPTIC_ACTION_INFO, nullptr, *found, XR_NULL_PATH};
    return XR_SUCCEEDED(
        xrApplyHapticFeedback(m_session, &info, reinterpret_cast<const XrHapticBaseHeader*>(&vibration)));
}

// Plays a series of amplitudes spread over the duration. Null or an empty series stops what is
// playing on the action and returns false, so false is not always a failure.
bool VrUtil::applyHapticEnvelope(uint32_t hash, const float* amplitudes, uint32_t count, float seconds) {
    const XrAction* found = m_actions.find(hash);
    if (!found || !m_session) return false;
    if (!amplitudes || count == 0) {
        const XrHapticActionInfo info{XR_TYPE_HAPTIC_ACTION_INFO, nullptr, *found, XR_NULL_PATH};
        xrStopHapticFeedback(m_session, &info);
        return false;
    }
    // A runtime without envelopes plays the first amplitude for the whole duration.
    if (!hasFeature(XrExtension::HapticAmplitudeEnvelope))
        return applyHapticVibration(hash, amplitudes[0], seconds, -1);
    XrHapticAmplitudeEnvelopeVibrationFB envelope{XR_TYPE_HAPTIC_AMPLITUDE_ENVELOPE_VIBRATION_FB};
    envelope.duration = seconds > 0 ? XrDuration(seconds * 1e9) : XR_MIN_HAPTIC_DURATION;
    // Amplitudes beyond what the runtime takes in one call are left out.
    envelope.amplitudeCount = std::min(count, XR_MAX_HAPTIC_AMPLITUDE_ENVELOPE_SAMPLES_FB);
    envelope.amplitudes = amplitudes;
    const XrHapticActionInfo info{XR_TYPE_HAPTIC_ACTION_INFO, nullptr, *found, XR_NULL_PATH};
    return XR_SUCCEEDED(
        xrApplyHapticFeedback(m_session, &info, reinterpret_cast<const XrHapticBaseHeader*>(&envelope)));
}

bool VrUtil::applyHapticPcm(uint32_t hash, const float* samples, uint32_t count, float seconds) {
    const XrAction* found = m_actions.find(hash);
    if (!found || !m_session || !hasFeature(XrExtension::HapticPcm)) return false;
    const XrHapticActionInfo info{XR_TYPE_HAPTIC_ACTION_INFO, nullptr, *found, XR_NULL_PATH};
    // Tested before the duration, so that a stop works with any value of seconds.
    if (!samples || count == 0) {
        xrStopHapticFeedback(m_session, &info);
        return false;
    }
    // The duration divides the sample count below, so it must be positive and finite. Written as a
    // negation, the test also catches a number that is none.
    if (!(seconds > 0) || !std::isfinite(seconds)) return false;
    count = std::min(count, XR_MAX_HAPTIC_PCM_BUFFER_SIZE_FB);
    uint32_t consumed = 0;
    XrHapticPcmVibrationFB pcm{XR_TYPE_HAPTIC_PCM_VIBRATION_FB};
    pcm.bufferSize = count;
    pcm.buffer = samples;
    // The rate follows from count and duration: 500 samples over 0.25 seconds play at 2000 per
    // second.
    pcm.sampleRate = float(count) / seconds;
    // New samples replace those still playing and are not queued behind them.
    pcm.append = XR_FALSE;
    // The runtime writes the number it took through this pointer, so it needs a target although
    // the count is not passed on.
    pcm.samplesConsumed = &consumed;
    return XR_SUCCEEDED(xrApplyHapticFeedback(m_session, &info, reinterpret_cast<const XrHapticBaseHeader*>(&pcm)));
}

} // namespace morvane
