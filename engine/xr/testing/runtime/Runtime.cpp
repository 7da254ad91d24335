// The runtime's entry points: negotiation with the loader, the function table, and the calls of instances, systems,
// paths, strings and events.

#include <openxr/openxr_reflection.h>

#include <algorithm>
#include <cstring>

#include "engine/xr/testing/runtime/Calls.h"

namespace simhead {
namespace {

// Answers an application's OpenXR calls from a scripted, simulated headset. A loader starts at the
// negotiation function near the end, receives getInstanceProcAddr, and through it looks up the
// other calls by name in one table, where an extension's calls are reached only once an instance
// has enabled that extension. The calls share the one object that headset() returns, which holds
// the script, the live objects and the event queue, so they lock it before they read or change it.
// The usual order within a call is lock, handle check, argument checks, scripted failure, then the
// real answer. An instance has to be created before the calls for systems, paths, strings and
// events succeed.
constexpr XrVersion kRuntimeVersion = XR_MAKE_VERSION(0, 3, 0);
// The single id that getSystem hands out and that the calls taking a system compare against. The
// comparison is with this constant alone, so it keeps no record of an earlier getSystem. It must
// stay different from 0, which OpenXR reserves as XR_NULL_SYSTEM_ID.
constexpr XrSystemId kSystemId = 0x51;
/// The loader's interface version that this runtime speaks.
constexpr uint32_t kLoaderRuntimeInterface = 1;

// Looks the handle up among the live objects as an instance. It takes no lock itself: callers hold
// the headset's lock already and keep it for the rest of the call, so the answer stays true while
// they work.
bool validInstance(XrInstance instance) {
    return headset().find<Instance>(handleOf(instance), Kind::Instance) != nullptr;
}

// Builds the advertised list afresh from the script: the scripted names first, in their order,
// then the numbered padding. With two scripted names and extraExtensionCount 3 the list has 5
// entries, the last named XR_SIMULATED_padding_extension_2. createInstance compares against
// script.extensions and not against this list, so the padding only lengthens the enumeration.
std::vector<XrExtensionProperties> offeredExtensions(const Script& script) {
    std::vector<XrExtensionProperties> list;
    const auto add = [&](const std::string& name, uint32_t version) {
        XrExtensionProperties properties{XR_TYPE_EXTENSION_PROPERTIES};
        // extensionName is a fixed array inside the struct, so the size limit cuts a longer
        // scripted name and still leaves a terminating null.
        std::snprintf(properties.extensionName, sizeof properties.extensionName, "%s", name.c_str());
        properties.extensionVersion = version;
        list.push_back(properties);
    };
    for (const std::string& name : script.extensions)
        add(name, 1);
    for (int i = 0; i < script.extraExtensionCount; ++i)
        add("XR_SIMULATED_padding_extension_" + std::to_string(i), 1);
    return list;
}

// Reports zero layers, so capacity and properties are not looked at. It touches no headset state
// and therefore needs neither the lock nor an instance.
XRAPI_ATTR XrResult XRAPI_CALL enumerateApiLayerProperties(uint32_t capacity, uint32_t* count,
                                                           XrApiLayerProperties* properties) {
    if (!count) return XR_ERROR_VALIDATION_FAILURE;
    *count = 0;
    return XR_SUCCESS;
}

// One of the calls that work before an instance exists, so it checks no handle. A named layer is
// refused, because this runtime has no layers whose extensions it could list; null or empty text
// asks for the runtime's own.
XRAPI_ATTR XrResult XRAPI_CALL enumerateInstanceExtensionProperties(const char* layerName, uint32_t capacity,
                                                                    uint32_t* count,
                                                                    XrExtensionProperties* properties) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    // The script is loaded before the first look at h.failure and h.script, since this may be the
    // first call an application makes. createInstance does the same for applications that skip the
    // enumeration.
    h.loadScript();
    if (layerName && *layerName) return XR_ERROR_API_LAYER_NOT_PRESENT;
    if (const auto failed = h.failure("xrEnumerateInstanceExtensionProperties")) return *failed;
    const std::vector<XrExtensionProperties> list = offeredExtensions(h.script);
    return fillArray(list, capacity, count, properties);
}

// Builds the instance in a local unique_ptr and adds it to the headset only after the checks have
// passed. A refusal halfway, such as at the third extension, frees the partial object and leaves
// neither a handle nor a changed event queue behind.
XRAPI_ATTR XrResult XRAPI_CALL createInstance(const XrInstanceCreateInfo* info, XrInstance* instance) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    h.loadScript();
    if (!info || !instance || info->type != XR_TYPE_INSTANCE_CREATE_INFO) return XR_ERROR_VALIDATION_FAILURE;
    if (const auto failed = h.failure("xrCreateInstance")) return *failed;
    // Only the major number counts: an application asking for 1.0 or 1.1 passes, one asking for
    // 2.0 is refused.
    if (XR_VERSION_MAJOR(info->applicationInfo.apiVersion) != 1) return XR_ERROR_API_VERSION_UNSUPPORTED;
    // One instance at a time: a second create fails until destroyInstance has removed the first.
    // Other code here relies on this, for example getVulkanGraphicsRequirements, which marks the
    // instances it finds without comparing handles.
    for (const auto& [handle, object] : h.objects)
        if (object->kind == Kind::Instance) return XR_ERROR_LIMIT_REACHED;
    auto created = std::make_unique<Instance>();
    for (uint32_t i = 0; i < info->enabledExtensionCount; ++i) {
        const std::string name = info->enabledExtensionNames[i];
        // XR_EXT_debug_utils is accepted whether or not the script lists it; other names must
        // appear in script.extensions exactly.
        const bool offered =
            name == "XR_EXT_debug_utils" ||
            std::find(h.script.extensions.begin(), h.script.extensions.end(), name) != h.script.extensions.end();
        if (!offered) return XR_ERROR_EXTENSION_NOT_PRESENT;
        // This set decides later which extension functions findFunction gives out and which
        // abilities getSystemProperties reports. A name enabled twice is stored once, though the
        // log line below repeats the application's list as given.
        created->enabledExtensions.insert(name);
    }
    created->applicationName = info->applicationInfo.applicationName;
    created->apiVersion = info->applicationInfo.apiVersion;
    *instance = reinterpret_cast<XrInstance>(h.add(std::move(created)));
    // Events queued before this moment belong to no living instance, so the new one starts with an
    // empty queue and its first pollEvent cannot return a leftover.
    h.events.clear();
    h.logLine({{"instance", info->applicationInfo.applicationName},
               {"apiVersion", info->applicationInfo.apiVersion},
               {"extensions", std::vector<std::string>(info->enabledExtensionNames,
                                                       info->enabledExtensionNames + info->enabledExtensionCount)}});
    return XR_SUCCESS;
}

// Removes the instance and empties the queue, after which createInstance can succeed again. A
// second destroy with the same handle finds no instance and returns XR_ERROR_HANDLE_INVALID.
XRAPI_ATTR XrResult XRAPI_CALL destroyInstance(XrInstance instance) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    if (!validInstance(instance)) return XR_ERROR_HANDLE_INVALID;
    h.remove(handleOf(instance));
    h.events.clear();
    h.logLine({{"instanceDestroyed", true}});
    return XR_SUCCESS;
}

// Needs an instance but no system. The caller must have set the struct's type beforehand; only the
// version and the name are written, so type and next keep the caller's values.
XRAPI_ATTR XrResult XRAPI_CALL getInstanceProperties(XrInstance instance, XrInstanceProperties* properties) {
    std::lock_guard guard(headset().lock);
    if (!validInstance(instance)) return XR_ERROR_HANDLE_INVALID;
    if (!properties || properties->type != XR_TYPE_INSTANCE_PROPERTIES) return XR_ERROR_VALIDATION_FAILURE;
    properties->runtimeVersion = kRuntimeVersion;
    std::snprintf(properties->runtimeName, sizeof properties->runtimeName, "%s", "Formwell Simulated Headset");
    return XR_SUCCESS;
}

// Delivers at most one event per call, oldest first, and returns XR_EVENT_UNAVAILABLE when none
// waits. Applications therefore call it in a loop: with two events queued, two calls succeed and
// the third reports that nothing is left.
XRAPI_ATTR XrResult XRAPI_CALL pollEvent(XrInstance instance, XrEventDataBuffer* event) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    if (!validInstance(instance)) return XR_ERROR_HANDLE_INVALID;
    if (!event) return XR_ERROR_VALIDATION_FAILURE;
    if (const auto failed = h.failure("xrPollEvent")) return *failed;
    // A session that is not focused syncs no input, and still hears the test's script here.
    if (h.script.reloadEachSync) h.loadScript();
    // Runs after the reload and before the test for an empty queue, so that an event which a
    // freshly loaded script makes due can be returned by this same poll and not only by the next
    // one.
    fireScriptedEvents(h);
    if (h.events.empty()) return XR_EVENT_UNAVAILABLE;
    *event = h.events.front();
    h.events.pop_front();
    return XR_SUCCESS;
}

// Turns a result code into its name. The reflection header's list macro expands to one case per
// known result, each setting name to the enumerator's own spelling, so the names follow the header
// in use without a table to maintain here.
XRAPI_ATTR XrResult XRAPI_CALL resultToString(XrInstance instance, XrResult value,
                                              char buffer[XR_MAX_RESULT_STRING_SIZE]) {
    std::lock_guard guard(headset().lock);
    if (!validInstance(instance)) return XR_ERROR_HANDLE_INVALID;
    const char* name = nullptr;
    switch (value) {
#define SIMHEAD_RESULT_NAME(text, number) \
    case number: name = #text; break;
        XR_LIST_ENUM_XrResult(SIMHEAD_RESULT_NAME)
#undef SIMHEAD_RESULT_NAME
            default : break;
    }
    // A code outside the list is spelled with its sign and number: -9999 gives
    // XR_UNKNOWN_FAILURE_-9999 and 9999 gives XR_UNKNOWN_SUCCESS_9999. Negative values are
    // failures in OpenXR, and zero or above are successes.
    if (name)
        std::snprintf(buffer, XR_MAX_RESULT_STRING_SIZE, "%s", name);
    else
        std::snprintf(buffer, XR_MAX_RESULT_STRING_SIZE, "XR_%s_%d", value < 0 ? "UNKNOWN_FAILURE" : "UNKNOWN_SUCCESS",
                      int(value));
    return XR_SUCCESS;
}

// Works like resultToString, with cases generated from the header's list of structure types. The
// helper macro is undefined right after its use so that it does not reach the rest of the code.
XRAPI_ATTR XrResult XRAPI_CALL structureTypeToString(XrInstance instance, XrStructureType value,
                                                     char buffer[XR_MAX_STRUCTURE_NAME_SIZE]) {
    std::lock_guard guard(headset().lock);
    if (!validInstance(instance)) return XR_ERROR_HANDLE_INVALID;
    const char* name = nullptr;
    switch (value) {
#define SIMHEAD_TYPE_NAME(text, number) \
    case number: name = #text; break;
        XR_LIST_ENUM_XrStructureType(SIMHEAD_TYPE_NAME)
#undef SIMHEAD_TYPE_NAME
            default : break;
    }
    std::snprintf(buffer, XR_MAX_STRUCTURE_NAME_SIZE, "%s", name ? name : "XR_UNKNOWN_STRUCTURE_TYPE");
    return XR_SUCCESS;
}

// Decides whether a headset is present for this request. The script can withhold it for good
// through hasSystem, for the first requests through systemAfterRequests, or for a while through
// systemAwayRequests, and each of these gives XR_ERROR_FORM_FACTOR_UNAVAILABLE, which an
// application may answer by asking again.
XRAPI_ATTR XrResult XRAPI_CALL getSystem(XrInstance instance, const XrSystemGetInfo* info, XrSystemId* system) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    if (!validInstance(instance)) return XR_ERROR_HANDLE_INVALID;
    if (!info || !system || info->type != XR_TYPE_SYSTEM_GET_INFO) return XR_ERROR_VALIDATION_FAILURE;
    // Two refusals are kept apart. A form factor other than these two is unsupported outright; the
    // handheld one is recognised but never found, so it gets the same answer as a headset that is
    // not there, and its requests still advance the counters below.
    if (info->formFactor != XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY && info->formFactor != XR_FORM_FACTOR_HANDHELD_DISPLAY)
        return XR_ERROR_FORM_FACTOR_UNSUPPORTED;
    if (const auto failed = h.failure("xrGetSystem")) return *failed;
    // The old value of the counter is compared and the counter then grows. With
    // systemAfterRequests 2, the requests seen as 0 and 1 fail and the third, seen as 2, succeeds.
    // Requests that end earlier, through a bad argument or a scripted failure, are not counted.
    const bool switchedOn = h.systemRequests++ >= h.script.systemAfterRequests;
    const bool recovering = h.systemAwayRequests > 0;
    // Each request uses up one step of the absence, even if it would have failed for another
    // reason. With systemAwayRequests 2, two requests are refused and the next can succeed. Both
    // counters run at once: the refusals here also count towards systemAfterRequests.
    if (recovering) --h.systemAwayRequests;
    const bool found =
        h.script.hasSystem && switchedOn && !recovering && info->formFactor == XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
    h.logLine({{"systemFound", found}});
    if (!found) return XR_ERROR_FORM_FACTOR_UNAVAILABLE;
    *system = kSystemId;
    return XR_SUCCESS;
}

// Fills the base struct, then walks the application's next chain twice: first to log what was
// chained, then to answer the records it knows. The chain itself is never relinked, and the memory
// of each record stays the application's.
XRAPI_ATTR XrResult XRAPI_CALL getSystemProperties(XrInstance instance, XrSystemId system,
                                                   XrSystemProperties* properties) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    if (!validInstance(instance)) return XR_ERROR_HANDLE_INVALID;
    if (system != kSystemId) return XR_ERROR_SYSTEM_INVALID;
    if (!properties || properties->type != XR_TYPE_SYSTEM_PROPERTIES) return XR_ERROR_VALIDATION_FAILURE;
    if (const auto failed = h.failure("xrGetSystemProperties")) return *failed;
    properties->systemId = system;
    properties->vendorId = 0x464d;
    std::snprintf(properties->systemName, sizeof properties->systemName, "%s", h.script.systemName.c_str());
    properties->graphicsProperties = {h.script.maxWidth, h.script.maxHeight, 16};
    properties->trackingProperties = {XR_TRUE, XR_TRUE};
    // Cannot be null here: validInstance found the same handle above and the lock has been held
    // since.
    const Instance* owner = h.find<Instance>(handleOf(instance), Kind::Instance);
    // The records that the application chained, in its order, for tests to read.
    Json chained = Json::array();
    // Each chained type is logged as a number, including types that the second walk does not
    // answer, so a test sees exactly what the application asked for and in which order.
    for (auto* next = static_cast<XrBaseOutStructure*>(properties->next); next; next = next->next)
        chained.push_back(static_cast<int64_t>(next->type));
    h.logLine({{"systemProperties", chained}});
    // An ability is reported only if the script grants it and this instance enabled its extension.
    // With handTrackingSupported true but XR_EXT_hand_tracking not enabled, the record gets
    // XR_FALSE.
    const auto supports = [&](bool scripted, const char* extension) {
        return scripted && owner->enabledExtensions.contains(extension) ? XR_TRUE : XR_FALSE;
    };
    // The casts rest on the OpenXR layout rule that every chained struct begins with type and
    // next, so type tells which struct the memory really is. Records of other types are passed
    // over with their contents untouched. Passthrough is the one case that takes a scripted value
    // instead of a yes or no, with 0 standing in when its extension is not enabled.
    for (auto* next = static_cast<XrBaseOutStructure*>(properties->next); next; next = next->next) {
        if (next->type == XR_TYPE_SYSTEM_EYE_GAZE_INTERACTION_PROPERTIES_EXT)
            reinterpret_cast<XrSystemEyeGazeInteractionPropertiesEXT*>(next)->supportsEyeGazeInteraction =
                supports(h.script.eyeGazeSupported, "XR_EXT_eye_gaze_interaction");
        else if (next->type == XR_TYPE_SYSTEM_HAND_TRACKING_PROPERTIES_EXT)
            reinterpret_cast<XrSystemHandTrackingPropertiesEXT*>(next)->supportsHandTracking =
                supports(h.script.handTrackingSupported, "XR_EXT_hand_tracking");
        else if (next->type == kPassthroughProperties2Type)
            reinterpret_cast<PassthroughProperties2*>(next)->capabilities =
                owner->enabledExtensions.contains("XR_FB_passthrough") ? h.script.passthroughCapabilities : 0;
        else if (next->type == kHandsAndControllersPropertiesType)
            reinterpret_cast<HandsAndControllersProperties*>(next)->supportsSimultaneousHandsAndControllers =
                supports(h.script.handsWithControllers, "XR_META_simultaneous_hands_and_controllers");
        else if (next->type == kSystemEyeTrackingPropertiesType)
            reinterpret_cast<SystemEyeTrackingProperties*>(next)->supportsEyeTracking =
                supports(h.script.eyeTrackingSupported, "XR_FB_eye_tracking_social");
    }
    return XR_SUCCESS;
}

// The modes come from the script in its order, which matters because OpenXR lists blend modes by
// the runtime's preference. Stereo is the only view configuration accepted, in line with what
// enumerateViewConfigurations reports.
XRAPI_ATTR XrResult XRAPI_CALL enumerateEnvironmentBlendModes(XrInstance instance, XrSystemId system,
                                                              XrViewConfigurationType type, uint32_t capacity,
                                                              uint32_t* count, XrEnvironmentBlendMode* modes) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    if (!validInstance(instance)) return XR_ERROR_HANDLE_INVALID;
    if (system != kSystemId) return XR_ERROR_SYSTEM_INVALID;
    if (type != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO) return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
    if (const auto failed = h.failure("xrEnumerateEnvironmentBlendModes")) return *failed;
    return fillArray(h.script.blendModes, capacity, count, modes);
}

XRAPI_ATTR XrResult XRAPI_CALL enumerateViewConfigurations(XrInstance instance, XrSystemId system, uint32_t capacity,
                                                           uint32_t* count, XrViewConfigurationType* types) {
    std::lock_guard guard(headset().lock);
    if (!validInstance(instance)) return XR_ERROR_HANDLE_INVALID;
    if (system != kSystemId) return XR_ERROR_SYSTEM_INVALID;
    // The single entry has to agree with the type checks in the neighbouring calls for blend
    // modes, properties and views: a type added here alone would be offered and then refused by
    // them.
    const std::vector<XrViewConfigurationType> list{XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO};
    return fillArray(list, capacity, count, types);
}

XRAPI_ATTR XrResult XRAPI_CALL getViewConfigurationProperties(XrInstance instance, XrSystemId system,
                                                              XrViewConfigurationType type,
                                                              XrViewConfigurationProperties* properties) {
    std::lock_guard guard(headset().lock);
    if (!validInstance(instance)) return XR_ERROR_HANDLE_INVALID;
    if (system != kSystemId) return XR_ERROR_SYSTEM_INVALID;
    if (type != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO) return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
    if (!properties || properties->type != XR_TYPE_VIEW_CONFIGURATION_PROPERTIES) return XR_ERROR_VALIDATION_FAILURE;
    properties->viewConfigurationType = type;
    // Says that the application may not submit its own field of view in place of the one the
    // runtime located.
    properties->fovMutable = XR_FALSE;
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL enumerateViewConfigurationViews(XrInstance instance, XrSystemId system,
                                                               XrViewConfigurationType type, uint32_t capacity,
                                                               uint32_t* count, XrViewConfigurationView* views) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    if (!validInstance(instance)) return XR_ERROR_HANDLE_INVALID;
    if (system != kSystemId) return XR_ERROR_SYSTEM_INVALID;
    if (type != XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO) return XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED;
    if (const auto failed = h.failure("xrEnumerateViewConfigurationViews")) return *failed;
    const Script& s = h.script;
    // Makes viewCount identical copies, so both eyes of a scripted pair get the same sizes. The
    // struct's order is width recommended and maximum, then height recommended and maximum, then
    // the sample counts, here 1 recommended and at most 4. The round brackets matter: they select
    // the constructor that takes a count and a value.
    std::vector<XrViewConfigurationView> list(
        s.viewCount, {XR_TYPE_VIEW_CONFIGURATION_VIEW, nullptr, s.recommendedWidth, s.maxWidth, s.recommendedHeight,
                      s.maxHeight, 1, 4});
    return fillArray(list, capacity, count, views);
}

// Checks the text against the path format before h.path turns it into an XrPath, so malformed text
// never reaches that store. The result is written only on success.
XRAPI_ATTR XrResult XRAPI_CALL stringToPath(XrInstance instance, const char* text, XrPath* path) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    if (!validInstance(instance)) return XR_ERROR_HANDLE_INVALID;
    if (!text || !path) return XR_ERROR_VALIDATION_FAILURE;
    const std::string value = text;
    // The empty test comes first because front and back need at least one character.
    // "/user/hand/left" passes; "user/hand" lacks the leading slash, "/user/" ends in one,
    // "/user//hand" has an empty part and "/User" has a capital. A lone "/" fails too, as its last
    // character is a slash. The strict size test leaves room for the terminating null within
    // XR_MAX_PATH_LENGTH.
    const bool wellFormed =
        !value.empty() && value.front() == '/' && value.back() != '/' && value.find("//") == std::string::npos &&
        value.size() < XR_MAX_PATH_LENGTH &&
        std::all_of(
            value.begin(), value.end(),
            [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '_' || c == '-' || c == '.';
            });
    if (!wellFormed) return XR_ERROR_PATH_FORMAT_INVALID;
    *path = h.path(value);
    return XR_SUCCESS;
}

// The reverse of stringToPath. A path value for which pathText gives no text is refused as
// invalid, before capacity or buffer are considered.
XRAPI_ATTR XrResult XRAPI_CALL pathToString(XrInstance instance, XrPath path, uint32_t capacity, uint32_t* count,
                                            char* buffer) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    if (!validInstance(instance)) return XR_ERROR_HANDLE_INVALID;
    const std::string* text = h.pathText(path);
    if (!text) return XR_ERROR_PATH_INVALID;
    return fillString(*text, capacity, count, buffer);
}

// The names come from the script as one string, the form XR_KHR_vulkan_enable uses, where the
// application splits it at spaces and enables the parts on its own VkInstance.
XRAPI_ATTR XrResult XRAPI_CALL getVulkanInstanceExtensions(XrInstance instance, XrSystemId system, uint32_t capacity,
                                                           uint32_t* count, char* buffer) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    if (!validInstance(instance)) return XR_ERROR_HANDLE_INVALID;
    if (system != kSystemId) return XR_ERROR_SYSTEM_INVALID;
    return fillString(h.script.vulkanInstanceExtensions, capacity, count, buffer);
}

// The counterpart for the VkDevice, read from a separate script entry so that a test can ask for
// device extensions independently of the instance ones.
XRAPI_ATTR XrResult XRAPI_CALL getVulkanDeviceExtensions(XrInstance instance, XrSystemId system, uint32_t capacity,
                                                         uint32_t* count, char* buffer) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    if (!validInstance(instance)) return XR_ERROR_HANDLE_INVALID;
    if (system != kSystemId) return XR_ERROR_SYSTEM_INVALID;
    return fillString(h.script.vulkanDeviceExtensions, capacity, count, buffer);
}

// Picks the physical device on which the application must render. It takes the first that Vulkan
// lists for the application's own VkInstance, so on a machine with several GPUs the answer follows
// Vulkan's order.
XRAPI_ATTR XrResult XRAPI_CALL getVulkanGraphicsDevice(XrInstance instance, XrSystemId system, VkInstance vulkan,
                                                       VkPhysicalDevice* device) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    if (!validInstance(instance)) return XR_ERROR_HANDLE_INVALID;
    if (system != kSystemId) return XR_ERROR_SYSTEM_INVALID;
    if (!vulkan || !device) return XR_ERROR_VALIDATION_FAILURE;
    if (const auto failed = h.failure("xrGetVulkanGraphicsDeviceKHR")) return *failed;
    uint32_t count = 0;
    // The usual Vulkan pair of calls: the first only counts, the second fills an array of that
    // size.
    vkEnumeratePhysicalDevices(vulkan, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(vulkan, &count, devices.data());
    if (devices.empty()) return XR_ERROR_RUNTIME_FAILURE;
    *device = devices.front();
    return XR_SUCCESS;
}

// Answers with the range from Vulkan 1.0 to 1.3 and records that it was asked. OpenXR requires an
// application to make this call before it creates a Vulkan session, and the flag is what remembers
// it.
XRAPI_ATTR XrResult XRAPI_CALL getVulkanGraphicsRequirements(XrInstance instance, XrSystemId system,
                                                             XrGraphicsRequirementsVulkanKHR* requirements) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    if (!validInstance(instance)) return XR_ERROR_HANDLE_INVALID;
    if (system != kSystemId) return XR_ERROR_SYSTEM_INVALID;
    if (!requirements || requirements->type != XR_TYPE_GRAPHICS_REQUIREMENTS_VULKAN_KHR)
        return XR_ERROR_VALIDATION_FAILURE;
    requirements->minApiVersionSupported = XR_MAKE_VERSION(1, 0, 0);
    requirements->maxApiVersionSupported = XR_MAKE_VERSION(1, 3, 0);
    // Sets the flag on the instance found among the headset's objects. The kind must be tested
    // before the cast, since the same container also holds objects of other kinds.
    for (auto& [handle, object] : h.objects)
        if (object->kind == Kind::Instance) static_cast<Instance&>(*object).graphicsRequirementsQueried = true;
    return XR_SUCCESS;
}

/// The call of XR_OCULUS_audio_device_guid: the scripted device's name in UTF-16, ended by a 0, cut to fit. Only
/// names of ASCII characters are scripted.
XRAPI_ATTR XrResult XRAPI_CALL getAudioOutputDeviceGuid(XrInstance instance, char16_t buffer[kAudioDeviceNameLength]) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    if (!validInstance(instance)) return XR_ERROR_HANDLE_INVALID;
    if (!buffer) return XR_ERROR_VALIDATION_FAILURE;
    if (const auto failed = h.failure("xrGetAudioOutputDeviceGuidOculus")) return *failed;
    const std::string& name = h.script.audioOutputDevice;
    // One element is kept back for the ending 0, so a name of exactly kAudioDeviceNameLength
    // characters loses its last one. The copy widens each char to one UTF-16 unit, which is
    // correct for ASCII. The log line below keeps the full name.
    const size_t length = std::min<size_t>(name.size(), kAudioDeviceNameLength - 1);
    std::copy_n(name.begin(), length, buffer);
    buffer[length] = 0;
    h.logLine({{"audioOutputDevice", name}});
    return XR_SUCCESS;
}

/// Replaces the script of a running headset with the JSON text, for tests in the application's own process.
XRAPI_ATTR XrResult XRAPI_CALL controlSimulatedHeadset(XrInstance instance, const char* json) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    if (!validInstance(instance)) return XR_ERROR_HANDLE_INVALID;
    // The last argument makes the parser return a discarded value instead of throwing, so bad text
    // becomes an error code and no exception leaves the call. The new script is applied only after
    // this test, so a refused text leaves the running one in place.
    const Json parsed = Json::parse(json ? json : "", nullptr, false);
    if (parsed.is_discarded()) return XR_ERROR_VALIDATION_FAILURE;
    h.applyScript(parsed);
    // The count of fired events belongs to the script just replaced; without this reset the new
    // script's events would be measured against the old progress.
    h.firedEvents = 0;
    return XR_SUCCESS;
}

// One row of the lookup table. The pointer is stored without its real signature, and the
// application must cast it back to the type that belongs to the name before calling.
struct NamedFunction {
    const char* name;
    PFN_xrVoidFunction function;
    /// The extension that must be enabled, or null for the core.
    const char* extension = nullptr;
};

// The cast removes the signature, so the compiler cannot notice a name paired with the wrong
// function. Take care that both halves match when adding a row.
#define SIMHEAD_FUNCTION(name, function) {name, reinterpret_cast<PFN_xrVoidFunction>(function)}
#define SIMHEAD_EXTENSION(name, function, extension) {name, reinterpret_cast<PFN_xrVoidFunction>(function), extension}

// Declared ahead because the table lists this function while its body, by way of findFunction,
// reads the table.
XRAPI_ATTR XrResult XRAPI_CALL getInstanceProcAddr(XrInstance instance, const char* name, PFN_xrVoidFunction* function);

// The complete set of calls an application can reach by name: a function without a row here is
// reported as unsupported. Rows may stand in any order as long as names are unique, because the
// search compares whole names and stops at the first match. Rows with an extension stay hidden
// until the instance enables it.
const NamedFunction kFunctions[] = {
    SIMHEAD_FUNCTION("xrGetInstanceProcAddr", getInstanceProcAddr),
    SIMHEAD_FUNCTION("xrEnumerateApiLayerProperties", enumerateApiLayerProperties),
    SIMHEAD_FUNCTION("xrEnumerateInstanceExtensionProperties", enumerateInstanceExtensionProperties),
    SIMHEAD_FUNCTION("xrCreateInstance", createInstance),
    SIMHEAD_FUNCTION("xrDestroyInstance", destroyInstance),
    SIMHEAD_FUNCTION("xrGetInstanceProperties", getInstanceProperties),
    SIMHEAD_FUNCTION("xrPollEvent", pollEvent),
    SIMHEAD_FUNCTION("xrResultToString", resultToString),
    SIMHEAD_FUNCTION("xrStructureTypeToString", structureTypeToString),
    SIMHEAD_FUNCTION("xrGetSystem", getSystem),
    SIMHEAD_FUNCTION("xrGetSystemProperties", getSystemProperties),
    SIMHEAD_FUNCTION("xrEnumerateEnvironmentBlendModes", enumerateEnvironmentBlendModes),
    SIMHEAD_FUNCTION("xrEnumerateViewConfigurations", enumerateViewConfigurations),
    SIMHEAD_FUNCTION("xrGetViewConfigurationProperties", getViewConfigurationProperties),
    SIMHEAD_FUNCTION("xrEnumerateViewConfigurationViews", enumerateViewConfigurationViews),
    SIMHEAD_FUNCTION("xrStringToPath", stringToPath),
    SIMHEAD_FUNCTION("xrPathToString", pathToString),
    SIMHEAD_FUNCTION("xrCreateSession", createSession),
    SIMHEAD_FUNCTION("xrDestroySession", destroySession),
    SIMHEAD_FUNCTION("xrBeginSession", beginSession),
    SIMHEAD_FUNCTION("xrEndSession", endSession),
    SIMHEAD_FUNCTION("xrRequestExitSession", requestExitSession),
    SIMHEAD_FUNCTION("xrEnumerateReferenceSpaces", enumerateReferenceSpaces),
    SIMHEAD_FUNCTION("xrCreateReferenceSpace", createReferenceSpace),
    SIMHEAD_FUNCTION("xrGetReferenceSpaceBoundsRect", getReferenceSpaceBoundsRect),
    SIMHEAD_FUNCTION("xrCreateActionSpace", createActionSpace),
    SIMHEAD_FUNCTION("xrLocateSpace", locateSpace),
    SIMHEAD_FUNCTION("xrDestroySpace", destroySpace),
    SIMHEAD_FUNCTION("xrWaitFrame", waitFrame),
    SIMHEAD_FUNCTION("xrBeginFrame", beginFrame),
    SIMHEAD_FUNCTION("xrEndFrame", endFrame),
    SIMHEAD_FUNCTION("xrLocateViews", locateViews),
    SIMHEAD_FUNCTION("xrEnumerateSwapchainFormats", enumerateSwapchainFormats),
    SIMHEAD_FUNCTION("xrCreateSwapchain", createSwapchain),
    SIMHEAD_FUNCTION("xrDestroySwapchain", destroySwapchain),
    SIMHEAD_FUNCTION("xrEnumerateSwapchainImages", enumerateSwapchainImages),
    SIMHEAD_FUNCTION("xrAcquireSwapchainImage", acquireSwapchainImage),
    SIMHEAD_FUNCTION("xrWaitSwapchainImage", waitSwapchainImage),
    SIMHEAD_FUNCTION("xrReleaseSwapchainImage", releaseSwapchainImage),
    SIMHEAD_FUNCTION("xrCreateActionSet", createActionSet),
    SIMHEAD_FUNCTION("xrDestroyActionSet", destroyActionSet),
    SIMHEAD_FUNCTION("xrCreateAction", createAction),
    SIMHEAD_FUNCTION("xrDestroyAction", destroyAction),
    SIMHEAD_FUNCTION("xrSuggestInteractionProfileBindings", suggestInteractionProfileBindings),
    SIMHEAD_FUNCTION("xrAttachSessionActionSets", attachSessionActionSets),
    SIMHEAD_FUNCTION("xrGetCurrentInteractionProfile", getCurrentInteractionProfile),
    SIMHEAD_FUNCTION("xrGetActionStateBoolean", getActionStateBoolean),
    SIMHEAD_FUNCTION("xrGetActionStateFloat", getActionStateFloat),
    SIMHEAD_FUNCTION("xrGetActionStateVector2f", getActionStateVector2f),
    SIMHEAD_FUNCTION("xrGetActionStatePose", getActionStatePose),
    SIMHEAD_FUNCTION("xrSyncActions", syncActionsCall),
    SIMHEAD_FUNCTION("xrEnumerateBoundSourcesForAction", enumerateBoundSourcesForAction),
    SIMHEAD_FUNCTION("xrGetInputSourceLocalizedName", getInputSourceLocalizedName),
    SIMHEAD_FUNCTION("xrApplyHapticFeedback", applyHapticFeedback),
    SIMHEAD_FUNCTION("xrStopHapticFeedback", stopHapticFeedback),
    SIMHEAD_EXTENSION("xrGetVulkanInstanceExtensionsKHR", getVulkanInstanceExtensions, "XR_KHR_vulkan_enable"),
    SIMHEAD_EXTENSION("xrGetVulkanDeviceExtensionsKHR", getVulkanDeviceExtensions, "XR_KHR_vulkan_enable"),
    SIMHEAD_EXTENSION("xrGetVulkanGraphicsDeviceKHR", getVulkanGraphicsDevice, "XR_KHR_vulkan_enable"),
    SIMHEAD_EXTENSION("xrGetVulkanGraphicsRequirementsKHR", getVulkanGraphicsRequirements, "XR_KHR_vulkan_enable"),
    SIMHEAD_EXTENSION("xrGetAudioOutputDeviceGuidOculus", getAudioOutputDeviceGuid, "XR_OCULUS_audio_device_guid"),
    SIMHEAD_EXTENSION("xrEnumerateColorSpacesFB", enumerateColorSpaces, "XR_FB_color_space"),
    SIMHEAD_EXTENSION("xrSetColorSpaceFB", setColorSpace, "XR_FB_color_space"),
    SIMHEAD_EXTENSION("xrCreatePassthroughFB", createPassthrough, "XR_FB_passthrough"),
    SIMHEAD_EXTENSION("xrDestroyPassthroughFB", destroyPassthrough, "XR_FB_passthrough"),
    SIMHEAD_EXTENSION("xrPassthroughStartFB", startPassthrough, "XR_FB_passthrough"),
    SIMHEAD_EXTENSION("xrPassthroughPauseFB", pausePassthrough, "XR_FB_passthrough"),
    SIMHEAD_EXTENSION("xrCreatePassthroughLayerFB", createPassthroughLayer, "XR_FB_passthrough"),
    SIMHEAD_EXTENSION("xrDestroyPassthroughLayerFB", destroyPassthroughLayer, "XR_FB_passthrough"),
    SIMHEAD_EXTENSION("xrGetPassthroughPreferencesMETA", getPassthroughPreferences, "XR_META_passthrough_preferences"),
    SIMHEAD_EXTENSION("xrCreateEyeTrackerFB", createEyeTracker, "XR_FB_eye_tracking_social"),
    SIMHEAD_EXTENSION("xrDestroyEyeTrackerFB", destroyEyeTracker, "XR_FB_eye_tracking_social"),
    SIMHEAD_EXTENSION("xrGetEyeGazesFB", getEyeGazes, "XR_FB_eye_tracking_social"),
    SIMHEAD_EXTENSION("xrCreateHandTrackerEXT", createHandTracker, "XR_EXT_hand_tracking"),
    SIMHEAD_EXTENSION("xrDestroyHandTrackerEXT", destroyHandTracker, "XR_EXT_hand_tracking"),
    SIMHEAD_EXTENSION("xrLocateHandJointsEXT", locateHandJoints, "XR_EXT_hand_tracking"),
    SIMHEAD_EXTENSION("xrResumeSimultaneousHandsAndControllersTrackingMETA", resumeHandsAndControllers,
                      "XR_META_simultaneous_hands_and_controllers"),
    SIMHEAD_FUNCTION("xrControlSimulatedHeadsetFORMWELL", controlSimulatedHeadset),
};

#undef SIMHEAD_FUNCTION
#undef SIMHEAD_EXTENSION

// The lookup that the loader receives at negotiation. The output is set to null before the handle
// and name are judged, so those failures leave no stale pointer with the caller.
XRAPI_ATTR XrResult XRAPI_CALL getInstanceProcAddr(XrInstance instance, const char* name,
                                                   PFN_xrVoidFunction* function) {
    if (!name || !function) return XR_ERROR_VALIDATION_FAILURE;
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    const Instance* owner = h.find<Instance>(handleOf(instance), Kind::Instance);
    *function = nullptr;
    if (!owner) {
        // Without an instance only the functions that make one are reached.
        static const char* const kGlobal[] = {"xrEnumerateInstanceExtensionProperties", "xrEnumerateApiLayerProperties",
                                              "xrCreateInstance"};
        // Two cases without an instance are kept apart: a handle that is not null but names no
        // instance is an error in itself, while a null handle is allowed and merely limits the
        // choice to the names above. Those rows carry no extension, so findFunction can work with
        // a null owner.
        if (instance != XR_NULL_HANDLE) return XR_ERROR_HANDLE_INVALID;
        if (std::none_of(std::begin(kGlobal), std::end(kGlobal), [&](const char* g) { return !std::strcmp(g, name); }))
            return XR_ERROR_FUNCTION_UNSUPPORTED;
    }
    *function = findFunction(owner, name);
    return *function ? XR_SUCCESS : XR_ERROR_FUNCTION_UNSUPPORTED;
}

} // namespace

// Walks the table from the start and compares names exactly, including case and vendor suffix. It
// takes no lock, so the caller must make sure that the instance stays alive during the call.
PFN_xrVoidFunction findFunction(const Instance* instance, const char* name) {
    for (const NamedFunction& entry : kFunctions) {
        if (std::strcmp(entry.name, name) != 0) continue;
        // A null instance has enabled nothing, so it is refused for extension rows before its set
        // would be read. With an instance lacking XR_FB_passthrough, xrCreatePassthroughFB gives
        // null just as an unknown name does.
        if (entry.extension && (!instance || !instance->enabledExtensions.contains(entry.extension))) return nullptr;
        return entry.function;
    }
    return nullptr;
}

} // namespace simhead

extern "C" __attribute__((visibility("default"))) XrResult
xrNegotiateLoaderRuntimeInterface(const simhead::LoaderInfo* loaderInfo, simhead::RuntimeRequest* request) {
    using namespace simhead;
    // Type and exact size of both structs are compared before any other field is used, so a loader
    // built with a different layout is turned away. The null tests must stay first, and nothing is
    // written to request until the checks have passed.
    if (!loaderInfo || !request || loaderInfo->structType != kLoaderInfoStruct ||
        loaderInfo->structSize != sizeof(LoaderInfo) || request->structType != kRuntimeRequestStruct ||
        request->structSize != sizeof(RuntimeRequest))
        return XR_ERROR_INITIALIZATION_FAILED;
    // The loader offers a range and this runtime's version must lie within it, ends included. A
    // range of 1 to 1 or 1 to 3 is accepted, 2 to 3 is refused.
    if (loaderInfo->minInterfaceVersion > kLoaderRuntimeInterface ||
        loaderInfo->maxInterfaceVersion < kLoaderRuntimeInterface)
        return XR_ERROR_INITIALIZATION_FAILED;
    request->runtimeInterfaceVersion = kLoaderRuntimeInterface;
    request->runtimeApiVersion = XR_CURRENT_API_VERSION;
    // The only route by which the loader reaches the other calls. The function has no exported
    // name of its own, so it leaves by this pointer.
    request->getInstanceProcAddr = getInstanceProcAddr;
    return XR_SUCCESS;
}

/// For a test in the process that loaded the runtime: `probe` is called with `context` in the calls that
/// `simhead::QueueProbe` names, on the application's thread, until it is set again; null ends it.
extern "C" __attribute__((visibility("default"))) void simheadSetQueueProbe(simhead::QueueProbe probe, void* context) {
    simhead::Headset& h = simhead::headset();
    // Probe and context are changed together under the lock, so a reader that also holds it never
    // pairs a new probe with an old context. The context is kept as a bare pointer: the test still
    // owns it and must keep it alive until it sets another probe or null.
    const std::lock_guard guard(h.lock);
    h.queueProbe = probe;
    h.queueProbeContext = context;
}
