#pragma once

// The simulated headset: an OpenXR runtime that the loader opens like any other, with a scripted head, hands and
// events, real Vulkan swapchain images on the application's device, and a log of what the application submitted.
// Everything is guarded by one lock; the application may call from any thread, but the state is the headset's alone.

#include <vulkan/vulkan.h>
#define XR_USE_GRAPHICS_API_VULKAN
#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace simhead {

using Json = nlohmann::json;

struct Quat {
    float x = 0, y = 0, z = 0, w = 1;
};
struct Vec3f {
    float x = 0, y = 0, z = 0;
};
struct Pose {
    Quat orientation;
    Vec3f position;
};

Vec3f rotate(const Quat& q, const Vec3f& v);
Quat multiply(const Quat& a, const Quat& b);
Quat conjugate(const Quat& q);
/// `a` after `b`: the pose of b's frame, given in a's frame, seen from a's parent.
Pose compose(const Pose& a, const Pose& b);
Pose invert(const Pose& p);
Pose fromXr(const XrPosef& p);
XrPosef toXr(const Pose& p);

/// A number of the script: a JSON number, or the text "nan", "inf" or "-inf", so that a script can hand the
/// application what JSON cannot spell.
float scriptNumber(const Json& value, float fallback);

/// The script at one moment: keyframes are interpolated linearly by frame number; the last one holds after its frame.
struct Keyframes {
    std::vector<std::pair<int64_t, Pose>> poses;
    Pose at(int64_t frame) const;
};

struct HandScript {
    std::string profile;
    Keyframes grip;
    /// Input paths below the hand ("/input/trigger/value") to their values, by frame; each holds until the next.
    std::vector<std::pair<int64_t, std::map<std::string, float>>> inputs;
    float inputAt(int64_t frame, const std::string& path, bool* found) const;
};

/// A bare hand that the hand tracker follows: its palm pose by frame, and the joints around it as an open hand.
struct TrackedHandScript {
    Keyframes palm;
    /// Whether the hand is in view, by frame; each holds until the next. Active from the start when empty.
    std::vector<std::pair<int64_t, bool>> active;
    /// Joints, by their index in the default joint set, whose position or velocity the headset cannot tell.
    std::set<int> noPosition;
    std::set<int> noVelocity;
    bool activeAt(int64_t frame) const;
};

struct ScriptedEvent {
    int64_t frame = 0;
    std::string type;
    Json detail;
};

/// What the current script asks of the headset. Defaults make a well-behaved headset that runs forever.
struct Script {
    std::vector<std::string> extensions;
    int extraExtensionCount = 0;
    bool hasSystem = true;
    /// The headset is switched on late: this many of the first requests for the system find none.
    int64_t systemAfterRequests = 0;
    std::string systemName = "Simulated Headset";
    /// What XR_OCULUS_audio_device_guid names as the headset's audio output, when it is among the extensions.
    std::string audioOutputDevice;
    /// The Vulkan instance extensions that the headset needs of the device that renders for it, between blanks.
    std::string vulkanInstanceExtensions = "VK_KHR_external_memory_capabilities VK_KHR_get_physical_device_properties2";
    /// The Vulkan device extensions that the headset needs of the device that renders for it, between blanks.
    std::string vulkanDeviceExtensions = "VK_KHR_external_memory VK_KHR_external_memory_fd";
    std::vector<XrEnvironmentBlendMode> blendModes{XR_ENVIRONMENT_BLEND_MODE_OPAQUE};
    /// What XR_FB_color_space offers, when it is among the extensions.
    std::vector<XrColorSpaceFB> colorSpaces{XR_COLOR_SPACE_REC2020_FB, XR_COLOR_SPACE_REC709_FB,
                                            XR_COLOR_SPACE_RIFT_CV1_FB};
    uint32_t viewCount = 2;
    uint32_t recommendedWidth = 320;
    uint32_t recommendedHeight = 240;
    uint32_t maxWidth = 4096;
    uint32_t maxHeight = 4096;
    std::vector<int64_t> colorFormats{VK_FORMAT_R8G8B8A8_SRGB, VK_FORMAT_B8G8R8A8_SRGB};
    std::vector<int64_t> depthFormats{VK_FORMAT_D32_SFLOAT};
    uint32_t colorImageCount = 3;
    uint32_t depthImageCount = 3;
    float ipd = 0.064f;
    /// Of the left eye; the right eye's is its mirror image.
    XrFovf fov{-0.80f, 0.70f, 0.72f, -0.76f};
    bool positionValid = true;
    Keyframes head;
    std::map<std::string, HandScript> hands;
    /// The system tracks bare hands (XR_EXT_hand_tracking): the script names "handTracking", by hand.
    bool handTrackingSupported = false;
    std::map<std::string, TrackedHandScript> trackedHands;
    /// The system tracks hands and controllers at once (XR_META_simultaneous_hands_and_controllers).
    bool handsWithControllers = false;
    /// What XR_FB_passthrough reports of the cameras' view: its capability bits, 0 for none.
    uint64_t passthroughCapabilities = 0;
    /// The user wants the cameras' view on from the start (XR_META_passthrough_preferences).
    bool passthroughDefaultActive = false;
    /// The system reports where the eyes look (XR_EXT_eye_gaze_interaction): the script names "eyeGaze", the gaze's
    /// pose by frame; an empty list is a gaze never found.
    bool eyeGazeSupported = false;
    Keyframes eyeGaze;
    /// The system tracks each eye (XR_FB_eye_tracking_social): the script names "eyeTracking", with the left and the
    /// right eye's gaze by frame and the confidence of each; an eye not named cannot be followed.
    bool eyeTrackingSupported = false;
    std::array<Keyframes, 2> trackedEyes;
    std::array<float, 2> eyeConfidences{1, 1};
    std::vector<ScriptedEvent> events;
    /// After this many submitted frames the headset asks the session to exit; 0 never.
    int64_t endAfterFrames = 0;
    /// Every session is lost once it has submitted this many frames, as a headset that keeps failing; 0 never.
    int64_t loseSessionsAfterFrames = 0;
    std::map<std::string, XrResult> failCalls;
    /// Calls that do not return until the named file exists, as a runtime that hangs until the user sees to it.
    std::map<std::string, std::string> holdCalls;
    uint32_t failSeed = 0;
    /// The script file is read again at every action sync and event poll, so that a test can steer the hands as it
    /// goes.
    bool reloadEachSync = false;
    double failRate = 0;
    std::string logPath;
    std::string captureFolder;
    std::set<int64_t> captureFrames;
    bool realTime = false;

    static Script parse(const Json& json);
    /// The scripted profile of a hand ("left" or "right"), or empty.
    const std::string& profileOf(const std::string& hand) const;
};

enum class Kind {
    Instance,
    Session,
    Space,
    Swapchain,
    ActionSet,
    Action,
    HandTracker,
    EyeTracker,
    Passthrough,
    PassthroughLayer
};

struct Object {
    explicit Object(Kind kind) : kind(kind) {}
    virtual ~Object() = default;
    Kind kind;
    uint64_t parent = 0;
};

struct SwapchainImage {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
};

struct Swapchain : Object {
    Swapchain() : Object(Kind::Swapchain) {}
    XrSwapchainCreateInfo info{};
    bool depth = false;
    std::vector<SwapchainImage> images;
    std::deque<uint32_t> acquired;
    std::optional<uint32_t> waited;
    uint32_t nextIndex = 0;
    std::optional<uint32_t> lastReleased;
};

struct Space : Object {
    Space() : Object(Kind::Space) {}
    XrReferenceSpaceType reference = XR_REFERENCE_SPACE_TYPE_LOCAL;
    /// Zero for a reference space.
    uint64_t action = 0;
    XrPath subactionPath = XR_NULL_PATH;
    Pose offset;
};

struct ActionSet : Object {
    ActionSet() : Object(Kind::ActionSet) {}
    std::string name;
    bool attached = false;
};

struct Action : Object {
    Action() : Object(Kind::Action) {}
    std::string name;
    /// The name that the runtime shows the user, unique within the action set as the name is.
    std::string localizedName;
    XrActionType type = XR_ACTION_TYPE_BOOLEAN_INPUT;
    std::vector<XrPath> subactionPaths;
    /// The current value of each input that a sync found, for changes since the previous sync.
    std::map<XrPath, float> lastValues;
    std::map<XrPath, XrTime> changeTimes;
};

struct HandTracker : Object {
    HandTracker() : Object(Kind::HandTracker) {}
    XrHandEXT hand = XR_HAND_LEFT_EXT;
};

struct Passthrough : Object {
    Passthrough() : Object(Kind::Passthrough) {}
    bool running = false;
};

struct PassthroughLayer : Object {
    PassthroughLayer() : Object(Kind::PassthroughLayer) {}
    uint64_t passthrough = 0;
};

struct EyeTracker : Object {
    EyeTracker() : Object(Kind::EyeTracker) {}
};

struct Session;

/// A read-back of a colour image in flight, collected at a frame wait once the device has done it.
struct PendingCapture {
    int64_t frame = -1;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    uint32_t width = 0, height = 0;
    VkFormat format = VK_FORMAT_UNDEFINED;
    /// The frame showed the cameras' view behind the scene: by alpha blending, or a passthrough layer that ran.
    bool cameras = false;
    /// Of the projection layer: whether the scene blends over what lies behind by its alpha, and whether its colours
    /// come without the alpha multiplied in.
    XrCompositionLayerFlags layerFlags = 0;
    /// The depth image that came with the colour one, read back beside it, when the layer had one.
    VkBuffer depthBuffer = VK_NULL_HANDLE;
    VkDeviceMemory depthMemory = VK_NULL_HANDLE;
};

struct Session : Object {
    Session() : Object(Kind::Session) {}
    XrSessionState state = XR_SESSION_STATE_UNKNOWN;
    bool headless = false;
    bool running = false;
    bool exitRequested = false;
    /// The system's own menu has the input: the session stays visible, and is focused again only once it goes.
    bool focusTaken = false;
    /// The runtime lost the session: its frames and input are refused until it is destroyed.
    bool lost = false;
    XrGraphicsBindingVulkanKHR binding{};
    VkQueue queue = VK_NULL_HANDLE;
    VkCommandPool pool = VK_NULL_HANDLE;
    /// Oldest first: the device finishes them in the order of their submission.
    std::deque<PendingCapture> captures;
    int64_t frameIndex = 0;
    int64_t submittedFrames = 0;
    /// The real seconds spent in this frame's `xrWaitFrame`, reported with its `xrEndFrame`.
    double waitSeconds = 0;
    bool frameWaited = false;
    bool frameBegun = false;
    std::map<XrPath, XrPath> currentProfiles;
    std::vector<uint64_t> attachedSets;
};

struct Instance : Object {
    Instance() : Object(Kind::Instance) {}
    std::set<std::string> enabledExtensions;
    std::string applicationName;
    XrVersion apiVersion = 0;
    /// Sessions with a Vulkan binding need the requirements asked for first.
    bool graphicsRequirementsQueried = false;
    /// Suggested bindings: profile path to pairs of action and binding path.
    std::map<XrPath, std::vector<std::pair<uint64_t, XrPath>>> bindings;
};

/// Called in each call that may use the application's Vulkan queue (the acquire and the release of a swapchain image,
/// the begin and the end of a frame), which the application must make under its own lock of that queue, and in the
/// two waits, which it must make without it.
using QueueProbe = void (*)(const char* call, void* context);

/// The headset's whole state; `lock` guards it.
struct Headset {
    std::recursive_mutex lock;
    Script script;
    std::string scriptSource;
    std::unordered_map<uint64_t, std::unique_ptr<Object>> objects;
    uint64_t nextHandle = 0x5100;
    std::vector<std::string> paths{""};
    std::deque<XrEventDataBuffer> events;
    std::mt19937 failRandom;
    FILE* log = nullptr;
    XrTime clock = 1'000'000'000;
    /// How many of the script's events have been sent; they are kept in frame order.
    size_t firedEvents = 0;
    /// The requests for the system since the script was applied.
    int64_t systemRequests = 0;
    /// After a lost session, this many of the next requests for the system find none while the headset recovers.
    int64_t systemAwayRequests = 0;
    /// Set by a test in the application's process through `simheadSetQueueProbe`; null otherwise.
    QueueProbe queueProbe = nullptr;
    void* queueProbeContext = nullptr;

    /// Tells the probe, if any, that `call` has begun on the application's thread.
    void probeQueue(const char* call) const {
        if (queueProbe) queueProbe(call, queueProbeContext);
    }

    template <class T>
    T* find(uint64_t handle, Kind kind) {
        const auto found = objects.find(handle);
        return found != objects.end() && found->second->kind == kind ? static_cast<T*>(found->second.get()) : nullptr;
    }
    uint64_t add(std::unique_ptr<Object> object);
    /// Removes the object and every object made from it.
    void remove(uint64_t handle);
    /// An xrDestroy call: a handle that is not an object of this kind is refused; otherwise the object goes with every
    /// object made from it, and the log says so under `logged` where one is given.
    XrResult destroy(uint64_t handle, Kind kind, const char* logged = nullptr);

    XrPath path(const std::string& text);
    const std::string* pathText(XrPath path) const;

    /// The scripted failure of a call, if any: named in the script or drawn from the seeded rate.
    std::optional<XrResult> failure(const char* call);
    void logLine(const Json& line);
    void loadScript();
    void applyScript(const Json& json);
    void pushEvent(const XrEventDataBuffer& event);
    void pushStateChange(Session& session, uint64_t handle, XrSessionState state);
    /// The session is lost; the headset stays, though it finds no system for `awayRequests` requests.
    void loseSession(Session& session, uint64_t handle, int64_t awayRequests);
};

Headset& headset();

/// The frame period of the simulated display, in nanoseconds.
inline constexpr XrDuration kFramePeriod = 11'111'111;

/// The runtime's functions by name; null for a name it does not have or an extension the instance did not enable.
PFN_xrVoidFunction findFunction(const Instance* instance, const char* name);

// The pieces of the runtime, in the files named after them.
void destroySwapchainImages(Session& session, Swapchain& swapchain);
void releaseSessionVulkan(Session& session);
/// Copies the released colour image of the frame for reading back; called inside `xrEndFrame`.
/// `depth`, when given, is read back beside the colour image, from its own last released image.
/// `cameras` tells whether the frame shows the cameras' view behind the scene, and `layerFlags` how the projection
/// layer blends over it.
void startCapture(Session& session, Swapchain& swapchain, uint32_t image, int64_t frame, bool cameras,
                  XrCompositionLayerFlags layerFlags, Swapchain* depth = nullptr);
/// Collects the copies that the device has finished, or with `wait` all of them; called inside `xrWaitFrame`, outside
/// the application's queue lock, where nobody waits, and as the session ends.
void finishCaptures(Session& session, bool wait);

} // namespace simhead
