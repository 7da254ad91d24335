#pragma once

// The runtime's calls, by the file that holds them, and what they share.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/xr/testing/runtime/Headset.h"

namespace simhead {

// The records of the loader's negotiation, which its headers do not install. Their layout is the loader's interface
// version 1.
enum LoaderStruct : int32_t { kLoaderInfoStruct = 1, kRuntimeRequestStruct = 3 };

struct LoaderInfo {
    LoaderStruct structType;
    uint32_t structVersion;
    size_t structSize;
    uint32_t minInterfaceVersion;
    uint32_t maxInterfaceVersion;
    XrVersion minApiVersion;
    XrVersion maxApiVersion;
};
static_assert(sizeof(LoaderInfo) == 40);

struct RuntimeRequest {
    LoaderStruct structType;
    uint32_t structVersion;
    size_t structSize;
    uint32_t runtimeInterfaceVersion;
    XrVersion runtimeApiVersion;
    PFN_xrGetInstanceProcAddr getInstanceProcAddr;
};
static_assert(sizeof(RuntimeRequest) == 40);

/// The length, with its ending 0, of the device name of XR_OCULUS_audio_device_guid, whose call the headers declare
/// only for Windows: its name comes in UTF-16 code units here too.
inline constexpr uint32_t kAudioDeviceNameLength = 128;

// The vibrations of XR_FB_haptic_amplitude_envelope and XR_FB_haptic_pcm, whose records the installed headers are
// older than, as the registry lays them out.
inline constexpr XrStructureType kAmplitudeEnvelopeVibrationType = XrStructureType(1000173001);
inline constexpr XrStructureType kPcmVibrationType = XrStructureType(1000209001);
inline constexpr uint32_t kMaxEnvelopeAmplitudes = 256;
inline constexpr uint32_t kMaxPcmSamples = 4000;

struct AmplitudeEnvelopeVibration {
    XrStructureType type;
    const void* next;
    XrDuration duration;
    uint32_t amplitudeCount;
    const float* amplitudes;
};
static_assert(sizeof(AmplitudeEnvelopeVibration) == 40);

struct PcmVibration {
    XrStructureType type;
    const void* next;
    uint32_t bufferSize;
    const float* buffer;
    float sampleRate;
    XrBool32 append;
    uint32_t* samplesConsumed;
};
static_assert(sizeof(PcmVibration) == 48);

// Social eye tracking, XR_FB_eye_tracking_social, whose records the installed headers are older than.
inline constexpr XrStructureType kEyeTrackerCreateInfoType = XrStructureType(1000202001);
inline constexpr XrStructureType kEyeGazesInfoType = XrStructureType(1000202002);
inline constexpr XrStructureType kEyeGazesType = XrStructureType(1000202003);
inline constexpr XrStructureType kSystemEyeTrackingPropertiesType = XrStructureType(1000202004);
using EyeTrackerHandle = struct EyeTrackerOpaque*;

struct EyeGazesInfo {
    XrStructureType type;
    const void* next;
    XrSpace baseSpace;
    XrTime time;
};

struct EyeGaze {
    XrBool32 isValid;
    XrPosef gazePose;
    float gazeConfidence;
};

struct EyeGazes {
    XrStructureType type;
    void* next;
    EyeGaze gaze[2];
    XrTime time;
};
static_assert(sizeof(EyeGazes) == 96);

struct SystemEyeTrackingProperties {
    XrStructureType type;
    void* next;
    XrBool32 supportsEyeTracking;
};

// The hand-tracking data source, XR_EXT_hand_tracking_data_source, and the tracking of hands and controllers at once,
// XR_META_simultaneous_hands_and_controllers, whose records the installed headers are older than.
inline constexpr XrStructureType kHandTrackingDataSourceInfoType = XrStructureType(1000428000);
inline constexpr XrStructureType kHandsAndControllersPropertiesType = XrStructureType(1000532001);
inline constexpr XrStructureType kHandsAndControllersResumeInfoType = XrStructureType(1000532002);

struct HandTrackingDataSourceInfo {
    XrStructureType type;
    const void* next;
    uint32_t requestedDataSourceCount;
    const int32_t* requestedDataSources;
};

struct HandsAndControllersProperties {
    XrStructureType type;
    void* next;
    XrBool32 supportsSimultaneousHandsAndControllers;
};

// The capabilities of XR_FB_passthrough's second revision, which the installed headers are older than.
inline constexpr XrStructureType kPassthroughProperties2Type = XrStructureType(1000118006);

struct PassthroughProperties2 {
    XrStructureType type;
    const void* next;
    uint64_t capabilities;
};

// The user's passthrough preference of XR_META_passthrough_preferences, which the installed headers do not know.
inline constexpr XrStructureType kPassthroughPreferencesType = XrStructureType(1000217000);

struct PassthroughPreferences {
    XrStructureType type;
    const void* next;
    uint64_t flags;
};

template <class Handle>
uint64_t handleOf(Handle handle) {
    return reinterpret_cast<uint64_t>(handle);
}

/// The two-call idiom: the count alone when the capacity is 0, else the elements when they fit.
template <class T>
XrResult fillArray(const std::vector<T>& list, uint32_t capacity, uint32_t* count, T* out) {
    if (!count) return XR_ERROR_VALIDATION_FAILURE;
    *count = static_cast<uint32_t>(list.size());
    if (capacity == 0) return XR_SUCCESS;
    if (capacity < list.size()) return XR_ERROR_SIZE_INSUFFICIENT;
    if (!out) return XR_ERROR_VALIDATION_FAILURE;
    std::copy(list.begin(), list.end(), out);
    return XR_SUCCESS;
}

/// The same for text, whose count includes the terminating zero.
inline XrResult fillString(const std::string& text, uint32_t capacity, uint32_t* count, char* out) {
    if (!count) return XR_ERROR_VALIDATION_FAILURE;
    *count = static_cast<uint32_t>(text.size() + 1);
    if (capacity == 0) return XR_SUCCESS;
    if (capacity < text.size() + 1) return XR_ERROR_SIZE_INSUFFICIENT;
    if (!out) return XR_ERROR_VALIDATION_FAILURE;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return XR_SUCCESS;
}

/// Queues the script's events whose frame has come.
void fireScriptedEvents(Headset& h);

// Session.cpp
XRAPI_ATTR XrResult XRAPI_CALL createSession(XrInstance, const XrSessionCreateInfo*, XrSession*);
XRAPI_ATTR XrResult XRAPI_CALL destroySession(XrSession);
XRAPI_ATTR XrResult XRAPI_CALL beginSession(XrSession, const XrSessionBeginInfo*);
XRAPI_ATTR XrResult XRAPI_CALL endSession(XrSession);
XRAPI_ATTR XrResult XRAPI_CALL requestExitSession(XrSession);
XRAPI_ATTR XrResult XRAPI_CALL enumerateColorSpaces(XrSession, uint32_t, uint32_t*, XrColorSpaceFB*);
XRAPI_ATTR XrResult XRAPI_CALL setColorSpace(XrSession, XrColorSpaceFB);
XRAPI_ATTR XrResult XRAPI_CALL enumerateReferenceSpaces(XrSession, uint32_t, uint32_t*, XrReferenceSpaceType*);
XRAPI_ATTR XrResult XRAPI_CALL createReferenceSpace(XrSession, const XrReferenceSpaceCreateInfo*, XrSpace*);
XRAPI_ATTR XrResult XRAPI_CALL getReferenceSpaceBoundsRect(XrSession, XrReferenceSpaceType, XrExtent2Df*);
XRAPI_ATTR XrResult XRAPI_CALL createActionSpace(XrSession, const XrActionSpaceCreateInfo*, XrSpace*);
XRAPI_ATTR XrResult XRAPI_CALL locateSpace(XrSpace, XrSpace, XrTime, XrSpaceLocation*);
XRAPI_ATTR XrResult XRAPI_CALL destroySpace(XrSpace);
XRAPI_ATTR XrResult XRAPI_CALL waitFrame(XrSession, const XrFrameWaitInfo*, XrFrameState*);
XRAPI_ATTR XrResult XRAPI_CALL beginFrame(XrSession, const XrFrameBeginInfo*);
XRAPI_ATTR XrResult XRAPI_CALL endFrame(XrSession, const XrFrameEndInfo*);
XRAPI_ATTR XrResult XRAPI_CALL locateViews(XrSession, const XrViewLocateInfo*, XrViewState*, uint32_t, uint32_t*,
                                           XrView*);

// Swapchains.cpp
XRAPI_ATTR XrResult XRAPI_CALL enumerateSwapchainFormats(XrSession, uint32_t, uint32_t*, int64_t*);
XRAPI_ATTR XrResult XRAPI_CALL createSwapchain(XrSession, const XrSwapchainCreateInfo*, XrSwapchain*);
XRAPI_ATTR XrResult XRAPI_CALL destroySwapchain(XrSwapchain);
XRAPI_ATTR XrResult XRAPI_CALL enumerateSwapchainImages(XrSwapchain, uint32_t, uint32_t*, XrSwapchainImageBaseHeader*);
XRAPI_ATTR XrResult XRAPI_CALL acquireSwapchainImage(XrSwapchain, const XrSwapchainImageAcquireInfo*, uint32_t*);
XRAPI_ATTR XrResult XRAPI_CALL waitSwapchainImage(XrSwapchain, const XrSwapchainImageWaitInfo*);
XRAPI_ATTR XrResult XRAPI_CALL releaseSwapchainImage(XrSwapchain, const XrSwapchainImageReleaseInfo*);

// Actions.cpp
XRAPI_ATTR XrResult XRAPI_CALL createActionSet(XrInstance, const XrActionSetCreateInfo*, XrActionSet*);
XRAPI_ATTR XrResult XRAPI_CALL destroyActionSet(XrActionSet);
XRAPI_ATTR XrResult XRAPI_CALL createAction(XrActionSet, const XrActionCreateInfo*, XrAction*);
XRAPI_ATTR XrResult XRAPI_CALL destroyAction(XrAction);
XRAPI_ATTR XrResult XRAPI_CALL suggestInteractionProfileBindings(XrInstance,
                                                                 const XrInteractionProfileSuggestedBinding*);
XRAPI_ATTR XrResult XRAPI_CALL attachSessionActionSets(XrSession, const XrSessionActionSetsAttachInfo*);
XRAPI_ATTR XrResult XRAPI_CALL getCurrentInteractionProfile(XrSession, XrPath, XrInteractionProfileState*);
XRAPI_ATTR XrResult XRAPI_CALL getActionStateBoolean(XrSession, const XrActionStateGetInfo*, XrActionStateBoolean*);
XRAPI_ATTR XrResult XRAPI_CALL getActionStateFloat(XrSession, const XrActionStateGetInfo*, XrActionStateFloat*);
XRAPI_ATTR XrResult XRAPI_CALL getActionStateVector2f(XrSession, const XrActionStateGetInfo*, XrActionStateVector2f*);
XRAPI_ATTR XrResult XRAPI_CALL getActionStatePose(XrSession, const XrActionStateGetInfo*, XrActionStatePose*);
XRAPI_ATTR XrResult XRAPI_CALL syncActionsCall(XrSession, const XrActionsSyncInfo*);
XRAPI_ATTR XrResult XRAPI_CALL enumerateBoundSourcesForAction(XrSession, const XrBoundSourcesForActionEnumerateInfo*,
                                                              uint32_t, uint32_t*, XrPath*);
XRAPI_ATTR XrResult XRAPI_CALL getInputSourceLocalizedName(XrSession, const XrInputSourceLocalizedNameGetInfo*,
                                                           uint32_t, uint32_t*, char*);
XRAPI_ATTR XrResult XRAPI_CALL applyHapticFeedback(XrSession, const XrHapticActionInfo*, const XrHapticBaseHeader*);
XRAPI_ATTR XrResult XRAPI_CALL stopHapticFeedback(XrSession, const XrHapticActionInfo*);

/// The top-level path of the eyes, whose gaze is bound through the eye-gaze profile.
inline constexpr const char* kEyesPath = "/user/eyes_ext";
inline constexpr const char* kEyeGazeProfile = "/interaction_profiles/ext/eye_gaze_interaction";

/// The hand of the first input that the hands' current profiles bind to the action, or null.
XrPath boundHand(Headset& h, const Session& session, uint64_t action);

/// Gives each hand of a session with attached actions the controller that the script puts in it, where the
/// application has bindings for it, and takes it out where the script has none. True when a hand's profile changed.
bool takeScriptedControllers(Headset& h, Session& session);

/// The world pose of a hand's grip, or of the eyes' gaze, at the session's frame, and whether it is there at all.
bool handPose(const Headset& h, const Session& session, XrPath hand, Pose* pose);

/// The world pose of a space at the session's current frame.
bool spacePose(Headset& h, const Session& session, const Space& space, Pose* pose);

// Passthrough.cpp
XRAPI_ATTR XrResult XRAPI_CALL createPassthrough(XrSession, const XrPassthroughCreateInfoFB*, XrPassthroughFB*);
XRAPI_ATTR XrResult XRAPI_CALL destroyPassthrough(XrPassthroughFB);
XRAPI_ATTR XrResult XRAPI_CALL startPassthrough(XrPassthroughFB);
XRAPI_ATTR XrResult XRAPI_CALL pausePassthrough(XrPassthroughFB);
XRAPI_ATTR XrResult XRAPI_CALL createPassthroughLayer(XrSession, const XrPassthroughLayerCreateInfoFB*,
                                                      XrPassthroughLayerFB*);
XRAPI_ATTR XrResult XRAPI_CALL destroyPassthroughLayer(XrPassthroughLayerFB);
XRAPI_ATTR XrResult XRAPI_CALL getPassthroughPreferences(XrSession, PassthroughPreferences*);
/// How a submitted passthrough layer reads in the log, or a failure for a layer that names none.
XrResult describePassthroughLayer(Headset& h, const XrCompositionLayerPassthroughFB& layer, Json* description);

// EyeTracking.cpp
XRAPI_ATTR XrResult XRAPI_CALL createEyeTracker(XrSession, const XrBaseInStructure*, EyeTrackerHandle*);
XRAPI_ATTR XrResult XRAPI_CALL destroyEyeTracker(EyeTrackerHandle);
XRAPI_ATTR XrResult XRAPI_CALL getEyeGazes(EyeTrackerHandle, const EyeGazesInfo*, EyeGazes*);

// HandTracking.cpp
XRAPI_ATTR XrResult XRAPI_CALL createHandTracker(XrSession, const XrHandTrackerCreateInfoEXT*, XrHandTrackerEXT*);
XRAPI_ATTR XrResult XRAPI_CALL destroyHandTracker(XrHandTrackerEXT);
XRAPI_ATTR XrResult XRAPI_CALL resumeHandsAndControllers(XrSession, const XrBaseInStructure*);
XRAPI_ATTR XrResult XRAPI_CALL locateHandJoints(XrHandTrackerEXT, const XrHandJointsLocateInfoEXT*,
                                                XrHandJointLocationsEXT*);

} // namespace simhead
