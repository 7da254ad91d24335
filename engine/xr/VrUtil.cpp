// The instance and the system.

#include "engine/xr/VrUtil.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "engine/app/Watchdog.h"
#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/core/Utf16.h"
#include "engine/reflect/FeatureFlags.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/xr/XrAudioDeviceOculus.h"
#include "engine/xr/XrCalls.h"
#include "engine/xr/XrHandTrackingExtras.h"
#include "engine/xr/XrNames.h"
#include "engine/xr/XrPassthroughFb.h"

namespace morvane {
namespace {

/// The first wait after a lost session, and the longest that the waits grow to.
constexpr std::chrono::milliseconds kFirstSystemSearchWait{250};
constexpr std::chrono::seconds kLongestSystemSearchWait{16};

} // namespace

VrUtil* gVrUtil = nullptr;

namespace {

// Passed to the watchdog that `initialize` starts.
constexpr double kInitTimeoutSeconds = 5;
// The API version asked of the runtime when the instance is created; a runtime that does not
// support it refuses the instance.
constexpr XrVersion kApiVersion = XR_MAKE_VERSION(1, 0, 37);
// Both ends belong to the range, which runs from XR_EXT_hand_tracking at 16 to
// XR_META_simultaneous_hands_and_controllers at 20. The positions in the table below are the bits,
// so a name inserted in front of these would move the range and change what the later bits mean.
constexpr uint32_t kHandTrackingFirstBit = 16;
constexpr uint32_t kHandTrackingLastBit = 20;

/// Names by their bit in `m_extensions`; the empty one is never enabled.
constexpr const char* kExtensionNames[] = {"XR_KHR_vulkan_enable",
                                           "XR_FB_passthrough",
                                           "XR_KHR_composition_layer_depth",
                                           "XR_FB_touch_controller_pro",
                                           "XR_HTC_vive_focus3_controller_interaction",
                                           "XR_FB_haptic_pcm",
                                           "XR_FB_haptic_amplitude_envelope",
                                           "XR_OCULUS_audio_device_guid",
                                           "XR_EXT_eye_gaze_interaction",
                                           "XR_FB_eye_tracking_social",
                                           "XR_BD_controller_interaction",
                                           "XR_EXT_palm_pose",
                                           "XR_MND_headless",
                                           "XR_FB_color_space",
                                           "XR_META_passthrough_preferences",
                                           "",
                                           "XR_EXT_hand_tracking",
                                           "XR_EXT_hand_tracking_data_source",
                                           "XR_EXT_hand_joints_motion_range",
                                           "XR_META_detached_controllers",
                                           "XR_META_simultaneous_hands_and_controllers",
                                           "XR_LOGITECH_mx_ink_stylus_interaction"};

// Reading by word skips runs of whitespace, so "A  B " gives two names and an empty text gives an
// empty list, without empty entries.
std::vector<std::string> splitAtBlanks(const std::string& text) {
    std::vector<std::string> names;
    std::istringstream words(text);
    for (std::string word; words >> word;)
        names.push_back(word);
    return names;
}

// Looks up an extension function by name. A null instance, an unknown name and an extension that
// was not enabled all end in null, so callers test the pointer before the call. The cast is
// unchecked: `Function` must be the exact pointer type that belongs to `name`.
template <class Function>
Function instanceFunction(XrInstance instance, const char* name) {
    PFN_xrVoidFunction function = nullptr;
    if (!instance || XR_FAILED(xrGetInstanceProcAddr(instance, name, &function))) return nullptr;
    return reinterpret_cast<Function>(function);
}

/// The text of a string-returning extension call, or empty when it fails.
std::string extensionText(XrInstance instance, XrSystemId system, const char* name) {
    using Query = XrResult(XRAPI_PTR*)(XrInstance, XrSystemId, uint32_t, uint32_t*, char*);
    const auto query = instanceFunction<Query>(instance, name);
    std::vector<char> text;
    if (!query || !enumerateXr<char>([&](uint32_t capacity, uint32_t* count,
                                         char* buffer) { return query(instance, system, capacity, count, buffer); },
                                     text))
        return {};
    // The runtime's count includes the terminating zero, which must not end up in the string.
    // `strnlen` stops at that zero, or at the end of the buffer if there is none.
    return std::string(text.data(), strnlen(text.data(), text.size()));
}

} // namespace

// Logs successes as well as failures and hands the result back, so that a call can be wrapped in
// it inside an `XR_FAILED` test.
XrResult logXrResult(XrResult result) {
    logInfo("XrResult '{}' ({})", xrResultName(result), static_cast<int>(result));
    return result;
}

VrUtil::VrUtil() {
    for (Mat4* m : {&m_eyeProjection[0], &m_eyeProjection[1], &m_eyeProjectionSymmetric[0],
                    &m_eyeProjectionSymmetric[1], &m_combinedProjection})
        *m = Mat4();
    // The device makes the headset's sessions through the wrapper, the one it was made with or one made after it.
    HeadsetBinding::install(this);
}

// Takes things down in the reverse order of their dependence. The binding goes first, so that no
// session is asked of a wrapper that is going away; the session and the action set follow, and the
// instance comes last because both belong to it.
VrUtil::~VrUtil() {
    HeadsetBinding::uninstall(this);
    destroySession();
    if (m_actionSet) xrDestroyActionSet(m_actionSet);
    if (m_instance) xrDestroyInstance(m_instance);
}

// For callers that cannot go on without VR; the others ask `exists` or `hasSystem` first.
VrUtil& VrUtil::instance() {
    if (!gVrUtil) MORVANE_FATAL("You are trying to use gVrUtil when VR is disabled");
    return *gVrUtil;
}

bool VrUtil::exists() {
    return gVrUtil != nullptr;
}

bool VrUtil::hasSystem() {
    return gVrUtil && gVrUtil->m_systemId != XR_NULL_SYSTEM_ID;
}

bool VrUtil::hasFocusedSession() {
    // `hasSystem` has to come first, as it also covers the null pointer that the second test would
    // follow.
    return hasSystem() && gVrUtil->isSessionFocused();
}

void VrUtil::shutdown() {
    // The global is already null while the destructor runs, so `exists` answers false during the
    // teardown, and a second call deletes a null pointer, which does nothing.
    delete std::exchange(gVrUtil, nullptr);
}

// Lists the API layers for the log, picks the extensions to enable and creates the instance. It
// stores the new handle over `m_instance` without destroying an older one, so it may be called
// only while there is no instance, as `requestRestart` makes sure. The system is not looked for
// here; that is left to `querySystemProperties`.
bool VrUtil::initialize() {
    // The object lives until the function returns, so it spans all the runtime calls below, also
    // on the early returns.
    const Watchdog watchdog = Watchdog::start(kInitTimeoutSeconds, "Error.XrInitHang", "Error.Internal");
    logInfo("Open XR Init new session -- note if it hangs check your runtime");
    m_eyePose[0] = m_eyePose[1] = Pose();
    for (Mat4* m :
         {&m_eyeProjection[0], &m_eyeProjection[1], &m_eyeProjectionSymmetric[0], &m_eyeProjectionSymmetric[1]})
        *m = Mat4();

    std::vector<XrApiLayerProperties> layers;
    // The layers serve only the log, yet a failed enumeration ends the start. An empty list is no
    // failure.
    if (!enumerateXr<XrApiLayerProperties>(
            [](uint32_t capacity, uint32_t* count, XrApiLayerProperties* out) {
                return xrEnumerateApiLayerProperties(capacity, count, out);
            },
            layers, {XR_TYPE_API_LAYER_PROPERTIES})) {
        logWarning("OpenXR Runtime failed to get Layer Props");
        return false;
    }
    if (layers.empty()) {
        logInfo("No OpenXR Layers detected");
    } else {
        std::string list = "List API layer properties\n";
        for (const XrApiLayerProperties& layer : layers)
            list += fmt::format("\t{} {}.{}.{} {} {}\n", layer.layerName, XR_VERSION_MAJOR(layer.specVersion),
                                XR_VERSION_MINOR(layer.specVersion), XR_VERSION_PATCH(layer.specVersion),
                                layer.layerVersion, layer.description);
        logInfo("{}", list);
    }

    // The bits describe one instance, so a repeated start must not keep those of the last one.
    m_extensions = 0;
    std::vector<XrExtensionProperties> offered;
    if (!enumerateXr<XrExtensionProperties>(
            [](uint32_t capacity, uint32_t* count, XrExtensionProperties* out) {
                // A null layer name asks for the extensions of the runtime itself and of the
                // implicitly loaded layers.
                return xrEnumerateInstanceExtensionProperties(nullptr, capacity, count, out);
            },
            offered, {XR_TYPE_EXTENSION_PROPERTIES})) {
        logWarning("OpenXR Runtime failed to get Instance Extension List");
        return false;
    }
    std::vector<const char*> enabled;
    if (offered.empty()) {
        logInfo("No OpenXR Extensions detected\n");
    } else {
        logInfo("List instance extensions");
        const bool handTracking = feature::handTracking.get();
        for (const XrExtensionProperties& extension : offered) {
            const std::string_view name(extension.extensionName,
                                        strnlen(extension.extensionName, XR_MAX_EXTENSION_NAME_SIZE));
            logInfo("\t {:4} {}", extension.extensionVersion, name);
            for (uint32_t bit = 0; bit < std::size(kExtensionNames); ++bit) {
                // Bits 16 to 20 are taken only with the hand tracking flag on. With the flag off
                // they stay clear, so later `hasFeature` tests treat these extensions as if the
                // runtime had not offered them.
                const bool wanted = bit < kHandTrackingFirstBit || bit > kHandTrackingLastBit || handTracking;
                if (!wanted || *kExtensionNames[bit] == 0 || name != kExtensionNames[bit]) continue;
                // Tests the bit before it is set, so a name offered twice is enabled once.
                // XR_FB_passthrough, for example, stands at position 1 and sets the mask value 2.
                // The stored pointer is the one from the constant table, which outlives the list
                // of offers.
                if (!(m_extensions & (uint64_t(1) << bit))) enabled.push_back(kExtensionNames[bit]);
                m_extensions |= uint64_t(1) << bit;
            }
        }
        logInfo("------------------- End of extensions");
    }
    // Rendering goes through Vulkan, so without this extension no instance is created at all.
    if (!hasFeature(XrExtension::VulkanEnable)) {
        logInfo("OpenXR: Runtime doesn't support Vulkan - {}", kExtensionNames[0]);
        return false;
    }

    // The braces zero the whole record. Copying at most one character less than the array holds
    // therefore leaves a terminating zero after the names below.
    XrInstanceCreateInfo info{XR_TYPE_INSTANCE_CREATE_INFO};
    std::strncpy(info.applicationInfo.applicationName, "Orvel Castrelle 3D Formwell", XR_MAX_APPLICATION_NAME_SIZE - 1);
    info.applicationInfo.applicationVersion = 1;
    std::strncpy(info.applicationInfo.engineName, "Morvane", XR_MAX_ENGINE_NAME_SIZE - 1);
    info.applicationInfo.engineVersion = 1;
    info.applicationInfo.apiVersion = kApiVersion;
    info.enabledExtensionCount = static_cast<uint32_t>(enabled.size());
    info.enabledExtensionNames = enabled.data();
    // Functions of extensions belong to the instance they were found for.
    m_createHandTracker = nullptr;
    m_locateHandJoints = nullptr;
    m_getEyeGazes = nullptr;
    const XrResult result = xrCreateInstance(&info, &m_instance);
    if (XR_SUCCEEDED(result)) {
        logInfo("OpenXR: New Instance Created");
        return true;
    }
    // Other methods take a non-null handle for a usable instance, and `requestRestart` calls
    // `initialize` again only when it is null.
    m_instance = XR_NULL_HANDLE;
    // Both branches end in the same false; the result only decides how loudly it is logged.
    if (result == XR_ERROR_RUNTIME_FAILURE || result == XR_ERROR_INITIALIZATION_FAILED) {
        logInfo("OpenXR: No headset detected, common case");
        logXrResult(result);
    } else {
        logSevere("OpenXR: No headset detected, uncommon case");
        logXrResult(result);
    }
    return false;
}

// Finds the headset and reads what it can do. Once a system id is held, it answers true without
// asking the runtime, so it can be called repeatedly. To force a new search, the id must first be
// reset, as `requestRestart` does.
bool VrUtil::querySystemProperties() {
    if (m_exiting || !m_instance) return false;
    if (m_systemId != XR_NULL_SYSTEM_ID) return true;
    // After a lost session the runtime is given time to recover before it is asked again.
    const auto now = std::chrono::steady_clock::now();
    // A wait of zero means that no delay is in force, and every call asks the runtime.
    if (m_systemSearchWait != std::chrono::steady_clock::duration::zero() && now < m_nextSystemSearch) return false;
    const XrSystemGetInfo getInfo{XR_TYPE_SYSTEM_GET_INFO, nullptr, XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY};
    if (XR_FAILED(xrGetSystem(m_instance, &getInfo, &m_systemId))) {
        m_systemId = XR_NULL_SYSTEM_ID;
        // A failed search lengthens a delay that is already running but never starts one. Before
        // the first lost session the next call may thus search again at once.
        if (m_systemSearchWait != std::chrono::steady_clock::duration::zero()) waitForSystem(false);
        return false;
    }

    m_systemCaps = 0;
    // The braces zero these records, and they must live until `xrGetSystemProperties` has filled
    // them, since the chain holds only their addresses.
    XrSystemEyeGazeInteractionPropertiesEXT eyeGaze{XR_TYPE_SYSTEM_EYE_GAZE_INTERACTION_PROPERTIES_EXT};
    XrSystemHandTrackingPropertiesEXT handTracking{XR_TYPE_SYSTEM_HAND_TRACKING_PROPERTIES_EXT};
    XrSystemSimultaneousHandsAndControllersPropertiesMETA handsAndControllers{
        XR_TYPE_SYSTEM_SIMULTANEOUS_HANDS_AND_CONTROLLERS_PROPERTIES_META};
    XrSystemPassthroughProperties2FB passthrough{XR_TYPE_SYSTEM_PASSTHROUGH_PROPERTIES2_FB};
    XrSystemProperties properties{XR_TYPE_SYSTEM_PROPERTIES};
    // Each record goes at the end of the chain, so that the runtime meets them in this order.
    auto* chainEnd = reinterpret_cast<XrBaseOutStructure*>(&properties);
    // Works for any record that begins with the OpenXR `type` and `next` fields. With only
    // passthrough and hand tracking enabled, the chain runs from `properties` to `passthrough` to
    // `handTracking` and ends in null.
    const auto chain = [&chainEnd](auto& record) {
        chainEnd->next = reinterpret_cast<XrBaseOutStructure*>(&record);
        chainEnd = chainEnd->next;
    };
    // A record may be chained only if its extension was enabled on the instance.
    if (hasFeature(XrExtension::Passthrough)) chain(passthrough);
    if (hasFeature(XrExtension::EyeGazeInteraction)) chain(eyeGaze);
    if (hasFeature(XrExtension::HandTracking)) chain(handTracking);
    if (hasFeature(XrExtension::SimultaneousHandsAndControllers)) chain(handsAndControllers);
    if (XR_FAILED(xrGetSystemProperties(m_instance, m_systemId, &properties))) return false;
    const std::string systemName(properties.systemName, strnlen(properties.systemName, XR_MAX_SYSTEM_NAME_SIZE));
    logInfo("System Name: '{}'\n", systemName);

    // The extension shows only that the runtime knows the feature; the capability bit tells
    // whether this system has it. The eye gaze and hand tracking tests below ask both questions in
    // the same way.
    if (hasFeature(XrExtension::Passthrough) && (passthrough.capabilities & XR_PASSTHROUGH_CAPABILITY_BIT_FB)) {
        logInfo("OpenXR: Passthrough Supported: {} {} {}",
                passthrough.capabilities & XR_PASSTHROUGH_CAPABILITY_COLOR_BIT_FB ? "Color" : "Greyscale",
                passthrough.capabilities & XR_PASSTHROUGH_CAPABILITY_LAYER_DEPTH_BIT_FB ? "Depth" : "",
                passthroughPreference());
        m_systemCaps |= kCapPassthrough;
    }
    if (hasFeature(XrExtension::EyeGazeInteraction) && eyeGaze.supportsEyeGazeInteraction) {
        logInfo("System supports Eye Gaze");
        m_systemCaps |= kCapEyeGaze;
    }
    // This mode has no system record to ask, so the user's setting takes the place of the system's
    // answer.
    if (settings::vrHeadless.get() && hasFeature(XrExtension::Headless)) {
        logInfo("System supports No HMD controller only Mode");
        m_systemCaps |= kCapHeadless;
    }
    if (hasFeature(XrExtension::HandTracking) && handTracking.supportsHandTracking) {
        logInfo("System supports Hand Tracking");
        m_systemCaps |= kCapHandTracking;
    }
    if (hasFeature(XrExtension::SimultaneousHandsAndControllers) &&
        handsAndControllers.supportsSimultaneousHandsAndControllers) {
        logInfo("System supports Hand Tracking with Controllers");
        m_systemCaps |= kCapHandsAndControllers;
    }
    m_inputType[0] = m_inputType[1] = XrInputType::Touch;

    std::vector<XrEnvironmentBlendMode> modes;
    if (!enumerateXr<XrEnvironmentBlendMode>(
            [this](uint32_t capacity, uint32_t* count, XrEnvironmentBlendMode* out) {
                return xrEnumerateEnvironmentBlendModes(
                    m_instance, m_systemId, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, capacity, count, out);
            },
            modes) ||
        modes.empty())
        return false;
    // OpenXR lists the modes in the runtime's order of preference, so the first is the default.
    m_blendMode = modes.front();
    m_alphaBlendAvailable = false;
    // A mode the runtime does not offer would fail every frame.
    m_blendModeWithoutPassthrough = std::ranges::find(modes, XR_ENVIRONMENT_BLEND_MODE_OPAQUE) != modes.end()
                                        ? XR_ENVIRONMENT_BLEND_MODE_OPAQUE
                                        : modes.front();
    // With opaque and alpha blend on offer, in either order, the mode without passthrough is
    // opaque. The loop then sets `m_blendMode` to opaque too, notes that alpha blend is available
    // and starts with passthrough paused. A single mode leaves the defaults above in place.
    if (modes.size() >= 2) {
        logInfo("System supports {} Environment Blend Modes", modes.size());
        for (size_t i = 0; i < modes.size(); ++i) {
            if (modes[i] == XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND) {
                logInfo("\t{} : Alpha Blend <-- Using this one", i);
                // The cameras show through the scene only once the user turns passthrough on.
                m_blendMode = m_blendModeWithoutPassthrough;
                m_alphaBlendAvailable = true;
                m_passthroughPaused = true;
            } else {
                logInfo("\t{} : {}", i,
                        modes[i] == XR_ENVIRONMENT_BLEND_MODE_OPAQUE     ? "Opaque"
                        : modes[i] == XR_ENVIRONMENT_BLEND_MODE_ADDITIVE ? "Additive"
                                                                         : "Unknown");
            }
        }
    }

    // The binding requires the question before a session is created; the answer is not needed.
    XrGraphicsRequirementsVulkanKHR requirements{XR_TYPE_GRAPHICS_REQUIREMENTS_VULKAN_KHR};
    if (const auto query =
            instanceFunction<PFN_xrGetVulkanGraphicsRequirementsKHR>(m_instance, "xrGetVulkanGraphicsRequirementsKHR"))
        query(m_instance, m_systemId, &requirements);
    // Stored last, so a new name appears only after the queries above that can return false have
    // succeeded.
    m_systemName = systemName;
    return true;
}

// Used for the log line on passthrough. The views point at string literals, so they stay valid,
// and an empty one means that the preference could not be read.
std::string_view VrUtil::passthroughPreference() const {
    if (!hasFeature(XrExtension::PassthroughPreferences)) return {};
    const auto query =
        instanceFunction<PFN_xrGetPassthroughPreferencesMETA>(m_instance, "xrGetPassthroughPreferencesMETA");
    XrPassthroughPreferencesMETA preferences{XR_TYPE_PASSTHROUGH_PREFERENCES_META};
    // The system is looked for before its session is made, so the runtime can seldom tell the user's choice yet.
    if (!query || XR_FAILED(query(m_session, &preferences))) return {};
    return preferences.flags & XR_PASSTHROUGH_PREFERENCE_DEFAULT_TO_ACTIVE_BIT_META ? "Active" : "Inactive";
}

// The runtime returns the names as one text separated by blanks. An empty list can mean that
// nothing is needed or that the query failed. The system id is part of the query, so the system
// has to be found first.
std::vector<std::string> VrUtil::getVulkanInstanceExtensions() {
    return splitAtBlanks(extensionText(m_instance, m_systemId, "xrGetVulkanInstanceExtensionsKHR"));
}

std::vector<std::string> VrUtil::getVulkanDeviceExtensions() {
    return splitAtBlanks(extensionText(m_instance, m_systemId, "xrGetVulkanDeviceExtensionsKHR"));
}

// The runtime names the GPU that drives the headset, and rendering must use that one. `instance`
// has to be created with the extensions from `getVulkanInstanceExtensions`. Null means that the
// function was not found or that the runtime refused.
VkPhysicalDevice VrUtil::physicalDevice(VkInstance instance) {
    const auto query = instanceFunction<PFN_xrGetVulkanGraphicsDeviceKHR>(m_instance, "xrGetVulkanGraphicsDeviceKHR");
    VkPhysicalDevice device = VK_NULL_HANDLE;
    if (!query || XR_FAILED(logXrResult(query(m_instance, m_systemId, instance, &device)))) return VK_NULL_HANDLE;
    return device;
}

// Sets the earliest time of the next search. `lost` is true for a lost session and false for a
// search that failed; only a loss can bring the wait back to its start.
void VrUtil::waitForSystem(bool lost) {
    const auto now = std::chrono::steady_clock::now();
    using Duration = std::chrono::steady_clock::duration;
    // A session that ran a good while before it was lost starts the waits again from the shortest.
    const bool settled =
        lost && m_focusedAt != std::chrono::steady_clock::time_point() && now - m_focusedAt > std::chrono::minutes(1);
    // Repeated failures wait 250 ms, 500 ms, then 1, 2, 4, 8 and 16 seconds, and stay at 16. The
    // first call finds a wait of zero, which doubling would never change, so it takes the shortest
    // wait instead.
    m_systemSearchWait = m_systemSearchWait == Duration::zero() || settled
                             ? Duration(kFirstSystemSearchWait)
                             : std::min<Duration>(2 * m_systemSearchWait, kLongestSystemSearchWait);
    m_nextSystemSearch = now + m_systemSearchWait;
}

// Starts the search for a headset afresh at the user's wish, but leaves a running session alone.
// The resets have to come before the query at the end: `m_exiting`, an old system id or a pending
// wait would each make it return early without searching.
void VrUtil::requestRestart() {
    if (isSessionRunning()) return;
    // The user asks now: the headset is looked for at once.
    m_systemSearchWait = {};
    destroySession();
    m_systemId = XR_NULL_SYSTEM_ID;
    m_systemName.clear();
    m_exiting = false;
    m_startRefused = false;
    m_restartRequested = true;
    // The result needs no test, because `querySystemProperties` returns false while there is no
    // instance.
    if (!m_instance) initialize();
    querySystemProperties();
}

// Gives the name of the headset's audio output as UTF-8. There is no value without an instance or
// the extension, when the function cannot be found, or when the call fails.
std::optional<std::string> VrUtil::audioOutputDeviceName() const {
    PFN_xrVoidFunction function = nullptr;
    if (!m_instance || !hasFeature(XrExtension::AudioDeviceGuid) ||
        XR_FAILED(xrGetInstanceProcAddr(m_instance, "xrGetAudioOutputDeviceGuidOculus", &function)) || !function)
        return std::nullopt;
    // Zeroed at the start, so a shorter name is followed by zeros whatever the runtime writes.
    char16_t name[kXrAudioDeviceNameLength] = {};
    if (XR_FAILED(logXrResultIfFailed(reinterpret_cast<XrGetAudioOutputDeviceGuid>(function)(m_instance, name))))
        return std::nullopt;
    // A runtime that fills the whole buffer has not ended the name.
    name[kXrAudioDeviceNameLength - 1] = 0;
    return utf16ToUtf8(name);
}

} // namespace morvane
