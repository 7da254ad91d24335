/*
 * Holds the state behind the simulated runtime: the script that says what the headset does, the
 * table of live objects, the interned paths, the event queue and the log. A JSON script is parsed
 * into keyframes and settings, and the runtime's calls then sample these by frame number instead
 * of reading a device. The calls look up objects by handle, ask whether the script wants them held
 * or failed, and log what they did. They share the one instance that headset() returns and take
 * its lock first. The pose arithmetic that places spaces, eyes and hands is here too.
 */
#include "engine/xr/testing/runtime/Headset.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

namespace simhead {

// Needs a unit quaternion, as the short form drops the division by the squared length. A quarter
// turn about y, (0, 0.7071, 0, 0.7071), takes (0, 0, -1) to (-1, 0, 0): t is (-1.4142, 0, 0), w *
// t gives x = -1, and u x t cancels z.
Vec3f rotate(const Quat& q, const Vec3f& v) {
    // v + 2 w (u x v) + 2 u x (u x v), with u the vector part.
    const Vec3f u{q.x, q.y, q.z};
    const Vec3f t{2 * (u.y * v.z - u.z * v.y), 2 * (u.z * v.x - u.x * v.z), 2 * (u.x * v.y - u.y * v.x)};
    return {v.x + q.w * t.x + (u.y * t.z - u.z * t.y), v.y + q.w * t.y + (u.z * t.x - u.x * t.z),
            v.z + q.w * t.z + (u.x * t.y - u.y * t.x)};
}

// The Hamilton product: the result turns by b first and then by a, so swapping the arguments gives
// another rotation.
Quat multiply(const Quat& a, const Quat& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Equals the inverse only for a unit quaternion, which is what invert relies on.
Quat conjugate(const Quat& q) {
    return {-q.x, -q.y, -q.z, q.w};
}

// Takes b from a's frame to the frame that a is given in. With a at (0, 1, 0) and a quarter turn
// about y, a b at (0, 0, -1) ends up at (-1, 1, 0).
Pose compose(const Pose& a, const Pose& b) {
    const Vec3f moved = rotate(a.orientation, b.position);
    return {multiply(a.orientation, b.orientation),
            {a.position.x + moved.x, a.position.y + moved.y, a.position.z + moved.z}};
}

// The position has to be turned back as well as negated, since the inverse rotates before it
// moves. compose(invert(base), world) is how callers express a world pose in a base space.
Pose invert(const Pose& p) {
    const Quat inverse = conjugate(p.orientation);
    const Vec3f back = rotate(inverse, p.position);
    return {inverse, {-back.x, -back.y, -back.z}};
}

Pose fromXr(const XrPosef& p) {
    return {{p.orientation.x, p.orientation.y, p.orientation.z, p.orientation.w},
            {p.position.x, p.position.y, p.position.z}};
}

XrPosef toXr(const Pose& p) {
    return {{p.orientation.x, p.orientation.y, p.orientation.z, p.orientation.w},
            {p.position.x, p.position.y, p.position.z}};
}

// JSON has no literal for a NaN or an infinity, so a script names them as strings. Other text goes
// through strtof, which makes "1.5" 1.5 and a word 0; the fallback serves only values that are
// neither number nor string, such as null.
float scriptNumber(const Json& value, float fallback) {
    if (value.is_number()) return value.get<float>();
    if (!value.is_string()) return fallback;
    const std::string text = value.get<std::string>();
    if (text == "nan") return std::numeric_limits<float>::quiet_NaN();
    if (text == "inf") return std::numeric_limits<float>::infinity();
    if (text == "-inf") return -std::numeric_limits<float>::infinity();
    return std::strtof(text.c_str(), nullptr);
}

namespace {

// An array of the wrong length is ignored, and that half keeps the default pose. Orientations are
// taken as written, without being normalised.
Pose parsePose(const Json& json) {
    Pose pose;
    if (const auto p = json.find("position"); p != json.end() && p->is_array() && p->size() == 3)
        pose.position = {scriptNumber((*p)[0], 0), scriptNumber((*p)[1], 0), scriptNumber((*p)[2], 0)};
    if (const auto q = json.find("orientation"); q != json.end() && q->is_array() && q->size() == 4)
        pose.orientation = {scriptNumber((*q)[0], 0), scriptNumber((*q)[1], 0), scriptNumber((*q)[2], 0),
                            scriptNumber((*q)[3], 1)};
    return pose;
}

// An object is one fixed pose, stored at frame 0 and so valid for all frames; an array is a list
// of keys. Anything else gives no poses, which callers read as the thing not being there. Keys
// stay in the script's order, and Keyframes::at needs them by ascending frame.
Keyframes parseKeyframes(const Json& json) {
    Keyframes keys;
    if (json.is_object()) {
        keys.poses.emplace_back(0, parsePose(json));
    } else if (json.is_array()) {
        for (const Json& key : json)
            keys.poses.emplace_back(key.value("frame", int64_t(0)), parsePose(key));
    }
    return keys;
}

float lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

/// Normalised linear interpolation, along the shorter arc.
Quat nlerp(Quat a, Quat b, float t) {
    // q and -q are the same rotation, so b is flipped when it lies on the far side. Halfway
    // between w = 1 and w = -1 the blend would otherwise be all zeros.
    if (a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w < 0) b = {-b.x, -b.y, -b.z, -b.w};
    Quat q{lerp(a.x, b.x, t), lerp(a.y, b.y, t), lerp(a.z, b.z, t), lerp(a.w, b.w, t)};
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // A length of zero, infinity or NaN cannot normalise anything, so such a blend is returned
    // undivided.
    if (length > 0 && std::isfinite(length)) q = {q.x / length, q.y / length, q.z / length, q.w / length};
    return q;
}

// An integer is taken as the result code itself; any other value, a name included, becomes
// XR_ERROR_RUNTIME_FAILURE.
XrResult resultByName(const Json& value) {
    if (value.is_number_integer()) return static_cast<XrResult>(value.get<int>());
    return XR_ERROR_RUNTIME_FAILURE;
}

} // namespace

// Holds the first pose before the first key and the last one after the last, and blends in
// between: with keys at 0 and 10, frame 4 gives t = 0.4. Two keys at the same frame make a jump:
// that frame still shows the earlier key, and the next one starts from the later.
Pose Keyframes::at(int64_t frame) const {
    if (poses.empty()) return {};
    if (frame <= poses.front().first) return poses.front().second;
    for (size_t i = 1; i < poses.size(); ++i) {
        const auto& [end, to] = poses[i];
        if (frame > end) continue;
        const auto& [start, from] = poses[i - 1];
        const float t = end == start ? 1.0f : float(frame - start) / float(end - start);
        return {nlerp(from.orientation, to.orientation, t),
                {lerp(from.position.x, to.position.x, t), lerp(from.position.y, to.position.y, t),
                 lerp(from.position.z, to.position.z, t)}};
    }
    return poses.back().second;
}

// Values are steps, not blends: one holds until a later key names the same path again, and keys
// that leave the path out do not reset it. The keys must ascend by frame, as the walk stops at the
// first one in the future. found tells a scripted 0 from a path not named so far.
float HandScript::inputAt(int64_t frame, const std::string& path, bool* found) const {
    float value = 0;
    *found = false;
    for (const auto& [start, values] : inputs) {
        if (start > frame) break;
        if (const auto it = values.find(path); it != values.end()) {
            value = it->second;
            *found = true;
        }
    }
    return value;
}

bool TrackedHandScript::activeAt(int64_t frame) const {
    // A hand is active until a key says otherwise: with a single key that turns it off at frame 5,
    // frame 4 is still active and frame 5 is not.
    bool value = true;
    for (const auto& [start, active] : this->active) {
        if (start > frame) break;
        value = active;
    }
    return value;
}

Script Script::parse(const Json& json) {
    Script script;
    // Set before the check below, so that a missing or unparsable script still offers these. A
    // script's own list replaces them instead of adding to them.
    script.extensions = {"XR_KHR_vulkan_enable", "XR_KHR_composition_layer_depth", "XR_EXT_eye_gaze_interaction",
                         "XR_MND_headless"};
    if (!json.is_object()) return script;
    if (json.contains("extensions")) script.extensions = json["extensions"].get<std::vector<std::string>>();
    script.extraExtensionCount = json.value("extraExtensionCount", 0);
    script.hasSystem = json.value("system", true);
    script.systemAfterRequests = json.value("systemAfterRequests", int64_t(0));
    script.systemName = json.value("systemName", script.systemName);
    script.audioOutputDevice = json.value("audioOutputDevice", script.audioOutputDevice);
    script.vulkanInstanceExtensions = json.value("vulkanInstanceExtensions", script.vulkanInstanceExtensions);
    script.vulkanDeviceExtensions = json.value("vulkanDeviceExtensions", script.vulkanDeviceExtensions);
    if (json.contains("blendModes")) {
        // A list in the script replaces the default modes as a whole, so an empty one leaves none.
        script.blendModes.clear();
        for (const Json& mode : json["blendModes"])
            script.blendModes.push_back(static_cast<XrEnvironmentBlendMode>(mode.get<int>()));
    }
    if (json.contains("colorSpaces")) {
        script.colorSpaces.clear();
        for (const Json& space : json["colorSpaces"])
            script.colorSpaces.push_back(static_cast<XrColorSpaceFB>(space.get<int>()));
    }
    script.viewCount = json.value("viewCount", script.viewCount);
    script.recommendedWidth = json.value("recommendedWidth", script.recommendedWidth);
    script.recommendedHeight = json.value("recommendedHeight", script.recommendedHeight);
    script.maxWidth = json.value("maxWidth", script.maxWidth);
    script.maxHeight = json.value("maxHeight", script.maxHeight);
    if (json.contains("colorFormats")) script.colorFormats = json["colorFormats"].get<std::vector<int64_t>>();
    if (json.contains("depthFormats")) script.depthFormats = json["depthFormats"].get<std::vector<int64_t>>();
    script.colorImageCount = json.value("colorImageCount", script.colorImageCount);
    script.depthImageCount = json.value("depthImageCount", script.depthImageCount);
    if (json.contains("ipd")) script.ipd = scriptNumber(json["ipd"], script.ipd);
    if (const auto fov = json.find("fov"); fov != json.end() && fov->is_object()) {
        // A missing angle arrives as null, for which scriptNumber falls back to the default
        // already in place, so a script may change one side alone.
        script.fov = {scriptNumber(fov->value("left", Json()), script.fov.angleLeft),
                      scriptNumber(fov->value("right", Json()), script.fov.angleRight),
                      scriptNumber(fov->value("up", Json()), script.fov.angleUp),
                      scriptNumber(fov->value("down", Json()), script.fov.angleDown)};
    }
    script.positionValid = json.value("positionValid", true);
    // Without a scripted head the viewer stands still at 1.6 on the y axis.
    script.head = parseKeyframes(json.value("head", Json::object({{"position", {0, 1.6, 0}}})));
    if (const auto hands = json.find("hands"); hands != json.end() && hands->is_object()) {
        for (const auto& [name, hand] : hands->items()) {
            HandScript parsed;
            parsed.profile = hand.value("profile", "");
            parsed.grip = parseKeyframes(hand.value("grip", Json()));
            for (const Json& key : hand.value("inputs", Json::array())) {
                std::map<std::string, float> values;
                // Kept in a variable because items() only refers to its object: called on the
                // temporary that value() returns, it would outlive it in the loop. The failCalls
                // and holdCalls below are copied for the same reason.
                const Json keyValues = key.value("values", Json::object());
                for (const auto& [path, value] : keyValues.items())
                    values[path] = scriptNumber(value, 0);
                parsed.inputs.emplace_back(key.value("frame", int64_t(0)), std::move(values));
            }
            script.hands[name] = std::move(parsed);
        }
    }
    if (const auto tracked = json.find("handTracking"); tracked != json.end() && tracked->is_object()) {
        // The object's presence alone turns support on. With no hands in it, trackers can be
        // created but report inactive hands.
        script.handTrackingSupported = true;
        for (const auto& [name, hand] : tracked->items()) {
            TrackedHandScript parsed;
            parsed.palm = parseKeyframes(hand.value("palm", Json()));
            const Json active = hand.value("active", Json(true));
            // A plain boolean becomes a single key at frame 0, so activeAt handles both forms
            // alike.
            if (active.is_boolean()) {
                parsed.active.emplace_back(0, active.get<bool>());
            } else if (active.is_array()) {
                for (const Json& key : active)
                    parsed.active.emplace_back(key.value("frame", int64_t(0)), key.value("active", true));
            }
            for (const Json& joint : hand.value("noPosition", Json::array()))
                parsed.noPosition.insert(joint.get<int>());
            for (const Json& joint : hand.value("noVelocity", Json::array()))
                parsed.noVelocity.insert(joint.get<int>());
            script.trackedHands[name] = std::move(parsed);
        }
    }
    script.handsWithControllers = json.value("handsWithControllers", false);
    script.passthroughCapabilities = json.value("passthroughCapabilities", uint64_t(0));
    script.passthroughDefaultActive = json.value("passthroughDefaultActive", false);
    if (const auto eyes = json.find("eyeTracking"); eyes != json.end() && eyes->is_object()) {
        script.eyeTrackingSupported = true;
        const char* names[] = {"left", "right"};
        for (size_t eye = 0; eye < 2; ++eye) {
            const auto found = eyes->find(names[eye]);
            if (found == eyes->end()) continue;
            script.trackedEyes[eye] = parseKeyframes(*found);
            // The confidence sits beside the pose in the same object. An eye scripted as a list of
            // keys has no place for it and keeps the default.
            if (found->is_object()) script.eyeConfidences[eye] = scriptNumber(found->value("confidence", Json()), 1);
        }
    }
    if (const auto gaze = json.find("eyeGaze"); gaze != json.end()) {
        // Even a null counts as support here; it just gives no gaze poses.
        script.eyeGazeSupported = true;
        script.eyeGaze = parseKeyframes(*gaze);
    }
    for (const Json& event : json.value("events", Json::array()))
        script.events.push_back({event.value("frame", int64_t(0)), event.value("type", ""), event});
    script.endAfterFrames = json.value("endAfterFrames", int64_t(0));
    script.loseSessionsAfterFrames = json.value("loseSessionsAfterFrames", int64_t(0));
    const Json failCalls = json.value("failCalls", Json::object());
    for (const auto& [call, result] : failCalls.items())
        script.failCalls[call] = resultByName(result);
    const Json holdCalls = json.value("holdCalls", Json::object());
    for (const auto& [call, release] : holdCalls.items())
        script.holdCalls[call] = release.get<std::string>();
    script.failSeed = json.value("failSeed", 0u);
    script.reloadEachSync = json.value("reloadEachSync", false);
    script.failRate = json.value("failRate", 0.0);
    script.logPath = json.value("log", "");
    if (const auto captures = json.find("captures"); captures != json.end() && captures->is_object()) {
        script.captureFolder = captures->value("folder", "");
        for (const Json& frame : captures->value("frames", Json::array()))
            script.captureFrames.insert(frame.get<int64_t>());
    }
    script.realTime = json.value("realTime", false);
    return script;
}

// The table owns the object from here on. Handles are drawn from a counter, so removing an object
// does not hand its number to the next one.
uint64_t Headset::add(std::unique_ptr<Object> object) {
    const uint64_t handle = nextHandle++;
    objects.emplace(handle, std::move(object));
    return handle;
}

void Headset::remove(uint64_t handle) {
    // Gathered before anything is removed, because the recursive calls erase entries from the
    // table being walked.
    std::vector<uint64_t> children;
    for (const auto& [child, object] : objects)
        if (object->parent == handle) children.push_back(child);
    // Children go first: a swapchain needs its session to be alive when its images are destroyed,
    // and only after that may the session's Vulkan objects be released.
    for (const uint64_t child : children)
        remove(child);
    const auto found = objects.find(handle);
    if (found == objects.end()) return;
    if (found->second->kind == Kind::Swapchain) {
        if (Session* session = find<Session>(found->second->parent, Kind::Session))
            destroySwapchainImages(*session, static_cast<Swapchain&>(*found->second));
    } else if (found->second->kind == Kind::Session) {
        releaseSessionVulkan(static_cast<Session&>(*found->second));
    }
    objects.erase(found);
}

// Takes the lock itself, so callers such as destroyEyeTracker do not take it first. A handle of
// another kind is refused like an unknown one, and a null name means no log line.
XrResult Headset::destroy(uint64_t handle, Kind kind, const char* logged) {
    std::lock_guard guard(lock);
    if (!find<Object>(handle, kind)) return XR_ERROR_HANDLE_INVALID;
    remove(handle);
    if (logged) logLine({{logged, "destroyed"}});
    return XR_SUCCESS;
}

// Gives the same text the same number each time, so paths can be compared as numbers. Index 0 is
// XR_NULL_PATH and is not searched, so the list must already have an entry there before the first
// text is added.
XrPath Headset::path(const std::string& text) {
    for (size_t i = 1; i < paths.size(); ++i)
        if (paths[i] == text) return XrPath(i);
    paths.push_back(text);
    return XrPath(paths.size() - 1);
}

const std::string* Headset::pathText(XrPath path) const {
    // Null for XR_NULL_PATH and for numbers never given out. The pointer leads into the list, so
    // it should not be kept across a path() call that may add a text.
    return path > 0 && path < paths.size() ? &paths[path] : nullptr;
}

std::optional<XrResult> Headset::failure(const char* call) {
    // A held call blocks until the file named in the script exists, looking every 10 ms. Holding
    // comes before failing, so one call can be scripted to do both.
    if (const auto held = script.holdCalls.find(call); held != script.holdCalls.end()) {
        logLine({{"held", call}});
        while (!std::filesystem::exists(held->second))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        logLine({{"released", call}});
    }
    // A result named by the script wins over the random rate. Callers test whether there is a
    // result, not its value, so even a scripted 0 ends the call early, with success and without
    // its work.
    if (const auto named = script.failCalls.find(call); named != script.failCalls.end()) {
        logLine({{"failed", call}, {"result", named->second}});
        return named->second;
    }
    // The draw lies from 0 up to but not including 1, so a rate of 1 fails each call that gets
    // here and 0.25 about one in four. With a rate of 0 no number is drawn.
    if (script.failRate > 0 && std::uniform_real_distribution<double>(0, 1)(failRandom) < script.failRate) {
        logLine({{"failed", call}, {"result", XR_ERROR_RUNTIME_FAILURE}});
        return XR_ERROR_RUNTIME_FAILURE;
    }
    return std::nullopt;
}

void Headset::logLine(const Json& line) {
    if (!log) return;
    // One compact JSON value per line. Invalid UTF-8, which an application may pass in, is
    // replaced, as the library would otherwise throw.
    const std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::fprintf(log, "%s\n", text.c_str());
    // Flushed at once, so a reader following the file sees each line as it happens and a crash
    // does not lose it.
    std::fflush(log);
}

void Headset::applyScript(const Json& json) {
    script = Script::parse(json);
    // Event, request and random state start afresh with the new script, so the same seed and the
    // same order of calls fail alike. Objects that already exist are left alone.
    firedEvents = 0;
    systemRequests = 0;
    systemAwayRequests = 0;
    failRandom.seed(script.failSeed);
    // The exchange nulls the pointer as the file closes, so a script without a log leaves logLine
    // silent. The new file is opened for appending, which keeps earlier lines.
    if (log) std::fclose(std::exchange(log, nullptr));
    if (!script.logPath.empty()) log = std::fopen(script.logPath.c_str(), "a");
}

void Headset::loadScript() {
    const char* file = std::getenv("FORMWELL_SIMULATED_HEADSET");
    std::string source;
    if (file && *file) {
        std::ifstream in(file);
        source.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Unchanged text keeps the running script with its counters and random sequence. An empty
    // source is applied again each time, as it cannot be told from nothing having been loaded.
    if (!scriptSource.empty() && source == scriptSource) return;
    scriptSource = source;
    // Parsing is told not to throw: bad JSON gives a discarded value, which is no object, so
    // Script::parse returns its defaults. An unset variable or unreadable file ends up with the
    // defaults too.
    applyScript(source.empty() ? Json::object() : Json::parse(source, nullptr, false));
}

void Headset::pushEvent(const XrEventDataBuffer& event) {
    events.push_back(event);
}

void Headset::pushStateChange(Session& session, uint64_t handle, XrSessionState state) {
    session.state = state;
    XrEventDataBuffer buffer{XR_TYPE_EVENT_DATA_BUFFER};
    // The event is written in place over the generic buffer, as OpenXR lays out its events to be
    // read back by their type. State, event and log line are made together here, so a state set
    // elsewhere would go unannounced.
    auto& change = reinterpret_cast<XrEventDataSessionStateChanged&>(buffer);
    change = {XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED, nullptr, reinterpret_cast<XrSession>(handle), state, clock};
    pushEvent(buffer);
    logLine({{"state", int(state)}});
}

// Marks the session as lost before announcing it. The number of requests for which the system
// stays away belongs to the headset, not the session, so it outlives the session until a new
// script clears it.
void Headset::loseSession(Session& session, uint64_t handle, int64_t awayRequests) {
    session.lost = true;
    systemAwayRequests = awayRequests;
    pushStateChange(session, handle, XR_SESSION_STATE_LOSS_PENDING);
}

Headset& headset() {
    // Built on the first call, which C++ makes safe among threads, and the same object for each
    // caller.
    static Headset instance;
    return instance;
}

} // namespace simhead

namespace simhead {

const std::string& Script::profileOf(const std::string& hand) const {
    // Static because a reference is returned: an empty string local to the call would be gone by
    // the time the caller reads it. An unscripted hand thus looks like one whose script names no
    // profile.
    static const std::string kNone;
    const auto found = hands.find(hand);
    return found == hands.end() ? kNone : found->second.profile;
}

} // namespace simhead
