#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/containers/OpenAddressingMap.h"
#include "engine/gpu/HeadsetBinding.h"
#include "engine/gpu/vulkan/OpenXr.h"
#include "engine/math/Mat.h"
#include "engine/math/Pose.h"
#include "engine/xr/VrHandInput.h"
#include "engine/xr/VrSwapchain.h"
#include "engine/xr/XrEyeTrackingFb.h"
#include "engine/xr/XrInputType.h"

namespace morvane {

class RenderDevice;
class RenderTarget;

/// The instance extensions that the program enables when the runtime offers them, by their bit in
/// `VrUtil::m_extensions`.
enum class XrExtension : uint32_t {
    VulkanEnable = 0,
    Passthrough = 1,
    CompositionLayerDepth = 2,
    TouchControllerPro = 3,
    ViveFocus3Controller = 4,
    HapticPcm = 5,
    HapticAmplitudeEnvelope = 6,
    AudioDeviceGuid = 7,
    EyeGazeInteraction = 8,
    EyeTrackingSocial = 9,
    BdController = 10,
    PalmPose = 11,
    Headless = 12,
    ColorSpace = 13,
    PassthroughPreferences = 14,
    /// Never set: it guards bindings of a profile that no runtime names.
    QuestPlus = 15,
    HandTracking = 16,
    HandTrackingDataSource = 17,
    HandJointsMotionRange = 18,
    DetachedControllers = 19,
    SimultaneousHandsAndControllers = 20,
    MxInkStylus = 21,
};

/// Bits of `VrUtil::m_systemCaps`.
enum SystemCap : uint64_t {
    kCapEyeGaze = 0x1,
    kCapPassthrough = 0x2,
    kCapHeadless = 0x4,
    kCapHandTracking = 0x8,
    kCapHandsAndControllers = 0x10,
};

/// One joint of the tracked hand as the last locate found it.
struct VrHandJoint {
    /// In the LOCAL space, in the engine's axes, with scale 1.
    Pose pose;
    /// In the engine's axes, in metres per second.
    Vec3 linearVelocity;
    bool poseValid = false;
    bool velocityValid = false;
};

/// The joints of a hand, from the palm and the wrist to the little finger's tip, in the runtime's order.
inline constexpr size_t kHandJointCount = 26;

/// The program's one wrapper around OpenXR: the instance, system, session, swapchains, spaces, and what each frame
/// locates of the eyes and the head. Reached through `gVrUtil`, which exists only while VR is enabled. Main thread.
class VrUtil : public HeadsetBinding {
public:
    static constexpr float kNearClip = 0.01f;
    static constexpr float kFarClip = 10000;

    VrUtil();
    ~VrUtil() override;

    /// Stops with an assertion when VR is off; callers that only ask whether it is on test `gVrUtil`.
    static VrUtil& instance();
    static bool exists();
    /// The wrapper exists and knows a headset.
    static bool hasSystem();
    /// The wrapper knows a headset whose session has the user's focus.
    static bool hasFocusedSession();
    /// Destroys the wrapper and clears `gVrUtil`.
    static void shutdown();

    /// Creates the OpenXR instance, under a watchdog; true when there is one afterwards.
    bool initialize();
    /// Finds the headset and records its properties; true when a system is known afterwards.
    bool querySystemProperties();
    /// Whether the instance was created with the extension.
    bool hasFeature(XrExtension extension) const { return m_extensions & (uint64_t(1) << uint32_t(extension)); }

    // What the render device asks before it exists.
    std::vector<std::string> getVulkanInstanceExtensions() override;
    std::vector<std::string> getVulkanDeviceExtensions() override;
    VkPhysicalDevice physicalDevice(VkInstance instance) override;
    XrSystemId systemId() const override { return m_systemId; }

    /// Whether the device carries every Vulkan extension that the runtime needs; each one missing is logged.
    bool checkVulkanExtensions(const VulkanDeviceHandles& handles);
    /// Brings the session, swapchains and spaces up on the device. False, with the session torn down again, when any
    /// of it fails; the program then stays on the desktop until VR is entered again.
    bool startSession(RenderDevice& device);
    bool createSession(const XrSessionCreateInfo& info) override;
    void createReferenceSpace(XrReferenceSpaceType type, const Pose& pose);
    void destroySession();
    /// Destroys the layer that shows the passthrough in the frame; the passthrough itself goes with the session.
    void destroyPassthroughLayer();
    /// Drains the runtime's events; `recreate` tells the caller to start the session again. The news that the instance
    /// is about to be lost ends the poll at once, with nothing torn down and `recreate` as the caller gave it.
    void pollEvents(bool& recreate);
    /// A session object exists, whatever its state.
    bool hasSession() const { return m_session != XR_NULL_HANDLE; }
    bool isSessionRunning() const;
    bool isSessionVisible() const;
    /// The session has the user's focus: it takes the controllers' input.
    bool isSessionFocused() const { return hasSession() && m_sessionState == XR_SESSION_STATE_FOCUSED; }
    bool isHeadless() const { return m_systemCaps & kCapHeadless; }
    /// The headset can show its cameras' view behind the scene, and does now.
    bool isPassthroughShown() const;
    /// After the frame's rendering: shows the cameras' view behind the scene, or not, as the user chose. Nothing
    /// changes while the session is not shown or the head is lost.
    void switchPassthrough(bool on);
    /// The user asks to enter VR: any session is rebuilt from a new search for the headset.
    void requestRestart();

    /// The runtime paces the frame here: `xrWaitFrame`, once a frame, while the session runs.
    void waitFrame();
    /// Acquires the frame's images and locates the eyes; does nothing unless the session is visible.
    void prepareFrameViews();
    /// `xrBeginFrame` under the queue's lock, while the session runs and has a display.
    void beginFrame();
    /// Releases the images and submits the layers, or none when nothing was drawn; ends the frame begun.
    void endFrame();
    /// The target of the image acquired for this frame, or null when the frame has nothing to draw into.
    RenderTarget* frameTarget() const;
    /// The 32-bit djb2 hash by which actions are found, of at most 1024 characters of the name.
    static uint32_t actionHash(std::string_view name);
    /// Builds the action set, its actions and the bindings of every controller the runtime may have, and attaches
    /// them to the session.
    void createActions();
    /// Asks for the colour space of sRGB's primaries where the headset offers it, and notes whether it took.
    void applyColorSpace();
    void resetActionSet();
    /// The action of that name, made on first use; the type and paths of its first creation stay.
    XrAction createAction(const std::string& name, XrActionType type);
    void suggestBindings(const std::string& profile, std::vector<XrActionSuggestedBinding>& bindings, bool noPalm);
    /// Null for a path that the runtime refuses.
    XrPath stringToPath(const std::string& text) const;
    /// The controller in a hand, 0 for the left and 1 for the right.
    XrInputType queryInputType(int hand);
    /// Reads both controllers, the eyes' gaze, the head and the tracked hand, once a frame after the frame wait.
    void syncInput(VrHandInput& left, VrHandInput& right, Pose& head);
    /// The developer window "VR Util Input", into the developer GUI's frame when one has begun.
    void drawDebugWindow();
    /// Creates the hand tracker when the system tracks hands, and locates its joints. A hand out of view keeps its
    /// joints as they were; a failed locate marks every joint invalid.
    void updateHandTracking();
    /// Where each eye looks, in the STAGE space, and how sure the runtime is, from social eye tracking. An eye that
    /// the runtime cannot follow keeps its values, as does every eye without a tracker or when the query fails.
    void getEyeGazes(Pose& left, Pose& right, float* leftConfidence, float* rightConfidence);
    /// Starts the eye tracker of social eye tracking where the system has one, or stops the one running. True when
    /// a tracker runs afterwards.
    bool toggleEyeTracking();
    bool getActionBool(uint32_t hash) const;
    /// Within -1 to 1; a value that is not a number reads 0.
    float getActionFloat(uint32_t hash) const;
    /// True when the action is active and its space located; otherwise `pose` keeps its value.
    bool getActionPose(uint32_t hash, Pose& pose) const;
    /// In the LOCAL space at the frame's display time; true only with a valid, plausible position and orientation.
    bool locateSpace(XrSpace space, Pose& pose) const;
    /// The amplitude is clamped to 0 to 1; a duration of 0 or less is the runtime's shortest.
    bool applyHapticVibration(uint32_t hash, float amplitude, float seconds, float frequency);
    /// No amplitudes stop the output and give false. A runtime without amplitude envelopes plays the first amplitude
    /// for the whole duration.
    bool applyHapticEnvelope(uint32_t hash, const float* amplitudes, uint32_t count, float seconds);
    /// Plays the samples, from -1 to 1, evenly over the duration, on a runtime with PCM haptics; no samples stop the
    /// output and give false.
    bool applyHapticPcm(uint32_t hash, const float* samples, uint32_t count, float seconds);

    /// The name of the headset's own audio output, from a runtime with the audio-device extension: empty when it names
    /// none, and null without the extension or when the runtime refuses.
    std::optional<std::string> audioOutputDeviceName() const;

    /// The grip pose's offset for each controller type, in the controller's own frame, and the palm pose's; for the
    /// life of the process, and editable in the developer window.
    static std::array<Pose, kXrInputTypeCount> s_gripOffsets;
    static Pose s_palmOffset;

    /// The frame's eyes were located with valid poses.
    bool frameViewsValid() const { return m_frameViewsValid; }
    /// Some frame of this session located the eyes: the eye poses and projections are the headset's, the last it gave.
    bool eyesPlaced() const { return m_eyesPlaced; }

    Pose m_eyePose[2];
    Mat4 m_eyeProjection[2];
    Mat4 m_eyeProjectionSymmetric[2];
    Vec3 m_centerEyePosition;
    Mat4 m_combinedProjection;
    Pose m_headPose;
    bool m_headPoseValid = false;
    std::array<std::array<int32_t, 4>, 2> m_eyeRects{};
    float m_buttonScale = 0.6f;
    /// Asks the next input sync to draw the developer window; the sync clears it.
    bool m_showDebugWindow = false;
    /// Where the developer window last stood, in window pixels, so that the menu's window that asks for it can lie
    /// behind it as its frame; and whether its close button was pressed since the menu's window last asked.
    struct DebugWindowPlace {
        Vec2 position, size;
    };
    std::optional<DebugWindowPlace> m_debugWindowPlace;
    bool m_debugWindowClosed = false;
    bool m_frameBegun = false;
    bool m_exiting = false;
    bool m_restartRequested = false;
    XrInstance m_instance = XR_NULL_HANDLE;
    XrSystemId m_systemId = XR_NULL_SYSTEM_ID;
    XrSession m_session = XR_NULL_HANDLE;
    XrEnvironmentBlendMode m_blendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    /// The mode of the frames while passthrough is off: opaque where the runtime offers it, else the runtime's first.
    XrEnvironmentBlendMode m_blendModeWithoutPassthrough = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    XrFrameState m_frameState{XR_TYPE_FRAME_STATE};
    XrSessionState m_sessionState = XR_SESSION_STATE_UNKNOWN;
    XrEventDataBuffer m_eventBuffer{XR_TYPE_EVENT_DATA_BUFFER};
    XrTime m_lastDisplayTime = 0;
    bool m_alphaBlendAvailable = false;
    /// The hand tracker reported its hand in view at the last locate.
    bool m_handTrackingActive = false;
    /// The tracker follows the left hand, or else the right one.
    bool m_trackLeftHand = true;
    /// The joints come from a hand holding a controller. The runtime reports nothing of it, so it follows what the
    /// locate asked for, which is the hand's unobstructed range.
    bool m_handConformsToController = false;
    bool m_passthroughPaused = false;
    XrViewConfigurationType m_viewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
    std::vector<XrViewConfigurationView> m_viewConfigViews;
    std::vector<XrView> m_views;
    uint64_t m_extensions = 0;
    uint64_t m_systemCaps = 0;
    XrCompositionLayerProjection m_projectionLayer{XR_TYPE_COMPOSITION_LAYER_PROJECTION};
    /// Submitted before the projection layer where the system shows its cameras' view through a layer.
    XrCompositionLayerPassthroughFB m_passthroughLayer{XR_TYPE_COMPOSITION_LAYER_PASSTHROUGH_FB};
    XrPassthroughFB m_passthroughHandle = XR_NULL_HANDLE;
    XrPassthroughLayerFB m_passthroughLayerHandle = XR_NULL_HANDLE;
    std::vector<XrCompositionLayerProjectionView> m_projectionViews;
    std::vector<XrCompositionLayerDepthInfoKHR> m_depthInfos;
    bool m_colorSpaceSet = false;
    std::vector<std::unique_ptr<VrSwapchain>> m_colorSwapchains;
    std::vector<std::unique_ptr<VrSwapchain>> m_depthSwapchains;
    /// Names the one action set, which the session takes when its actions are made.
    XrSessionActionSetsAttachInfo m_attachInfo{XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO};
    XrActionSet m_actionSet = XR_NULL_HANDLE;
    /// Keyed by the hash of the action's name, which is never 0 for a name of the bindings.
    using ActionHashKeys = MixedKeys<uint32_t, 0>;
    static constexpr size_t kFirstActionBuckets = 8;
    OpenAddressingMap<uint32_t, XrAction, ActionHashKeys> m_actions{kFirstActionBuckets};
    /// The spaces of the pose actions.
    OpenAddressingMap<uint32_t, XrSpace, ActionHashKeys> m_actionSpaces{kFirstActionBuckets};
    /// The controller of each interaction profile's path.
    OpenAddressingMap<XrPath, XrInputType> m_profileTypes{kFirstActionBuckets};
    /// Made by the first hand-tracking update of a session; it goes with the session.
    XrHandTrackerEXT m_handTracker = XR_NULL_HANDLE;
    /// Started from the developer window; it goes with the session.
    XrEyeTrackerFB m_eyeTracker = XR_NULL_HANDLE;
    std::array<VrHandJoint, kHandJointCount> m_handJoints{};
    /// Where the left and the right eye look, and how sure the runtime is of each, from 0 to 1: in the STAGE space from
    /// social eye tracking, else in the LOCAL space from the eye-gaze action. Identity and 0 when the frame's input
    /// sync found no gaze.
    Pose m_eyeGaze[2];
    float m_eyeGazeConfidence[2] = {0, 0};
    XrSpace m_localSpace = XR_NULL_HANDLE;
    XrSpace m_stageSpace = XR_NULL_HANDLE;
    XrSpace m_viewSpace = XR_NULL_HANDLE;
    XrPath m_handPaths[2] = {XR_NULL_PATH, XR_NULL_PATH};
    XrInputType m_inputType[2] = {XrInputType::Touch, XrInputType::Touch};
    std::string m_systemName;
    /// What the frame's input sync read of the left and the right hand, and the head.
    std::array<VrHandInput, 2> m_handInput;
    Pose m_syncedHead;

private:
    void onSessionStateChanged(const XrEventDataSessionStateChanged& event, bool& recreate, bool& destroy);
    /// Puts off the next search for the headset: after a lost session, or a search after one that found none.
    void waitForSystem(bool lost);
    /// "Active" or "Inactive" by whether the user wants passthrough on by default, as the runtime tells for the
    /// current session; empty when it cannot tell.
    std::string_view passthroughPreference() const;
    bool createSwapchains(RenderDevice& device);
    void computeProjections();
    std::unique_lock<std::mutex> lockQueue() const;
    void logSessionStartFailure(std::string_view what);
    /// The cameras' view, paused until passthrough is switched on, and its layer; false when the runtime refuses the
    /// view.
    bool createPassthrough();
    /// The gaze of both eyes: from social eye tracking where the runtime has it, else from the eye-gaze action where
    /// the system follows the eyes.
    void readEyeGaze();

    RenderDevice* m_device = nullptr;
    /// Set when the frame waited; a frame waits once.
    bool m_frameWaited = false;
    bool m_frameViewsValid = false;
    bool m_eyesPlaced = false;
    /// The images of this frame were acquired, so the layer may be submitted.
    bool m_imagesAcquired = false;
    /// A session start failed; it is not tried again, nor reported again, until VR is entered again.
    bool m_startRefused = false;
    /// After a lost session the headset is looked for again only from `m_nextSystemSearch` on. The wait doubles with
    /// each search that finds none and with each loss soon after the last, up to a limit; zero while no session was
    /// lost, and after the user enters VR again.
    std::chrono::steady_clock::duration m_systemSearchWait{};
    std::chrono::steady_clock::time_point m_nextSystemSearch;
    /// When the session took the focus; never for a session that has not.
    std::chrono::steady_clock::time_point m_focusedAt;
    /// The hand-tracking calls, found once for the instance.
    PFN_xrCreateHandTrackerEXT m_createHandTracker = nullptr;
    PFN_xrLocateHandJointsEXT m_locateHandJoints = nullptr;
    PFN_xrGetEyeGazesFB m_getEyeGazes = nullptr;
};

/// Null while VR is off.
extern VrUtil* gVrUtil;

} // namespace morvane
