// The session, its states, the swapchains and the views of each frame.

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "engine/core/Log.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/math/ViewCamera.h"
#include "engine/xr/VrUtil.h"
#include "engine/xr/XrCalls.h"
#include "engine/xr/XrNames.h"
#include "engine/xr/XrPoses.h"

namespace morvane {
namespace {

// Runs an OpenXR session from its creation to the pictures submitted for each frame. startSession
// obtains the session and, with a display, a colour and a depth swapchain, while pollEvents feeds
// the runtime's state changes into m_sessionState, which isSessionRunning and isSessionVisible
// turn into the gates the frame methods test. A frame goes through waitFrame, prepareFrameViews,
// beginFrame, drawing into frameTarget and endFrame, in that order: prepareFrameViews needs
// m_frameWaited, which beginFrame clears. The layers are built in members by prepareFrameViews and
// handed over by endFrame. destroySession puts the frame flags and handles back, so that a later
// startSession begins afresh.
constexpr int64_t kColorFormat = VK_FORMAT_R8G8B8A8_SRGB;
// Both formats must stay in step with the SRGB8A8 and D32F descriptions in createSwapchains, which
// wrap the runtime's images as textures of those formats.
constexpr int64_t kDepthFormat = VK_FORMAT_D32_SFLOAT;
/// Each eye is one side of a double-wide image.
constexpr uint32_t kEyeCount = 2;

bool isVulkanFormatIn(std::span<const int64_t> formats, int64_t format) {
    return std::ranges::find(formats, format) != formats.end();
}

// Guards the projection maths. The limit 1.57 lies just under half of pi (about 1.5708), so each
// tangent stays finite, and the strict order of the sides rules out a width or height of zero,
// which would be divided by later. A NaN or an infinity fails as well.
bool finiteFov(const XrFovf& fov) {
    return std::isfinite(fov.angleLeft) && std::isfinite(fov.angleRight) && std::isfinite(fov.angleUp) &&
           std::isfinite(fov.angleDown) && fov.angleLeft < fov.angleRight && fov.angleDown < fov.angleUp &&
           fov.angleLeft > -1.57f && fov.angleRight < 1.57f && fov.angleDown > -1.57f && fov.angleUp < 1.57f;
}

} // namespace

// Vulkan wants access to a queue serialised, and the runtime may use the device's queue inside its
// frame and swapchain calls, so those calls are made under this lock. Without a device the result
// owns no mutex and holds nothing.
std::unique_lock<std::mutex> VrUtil::lockQueue() const {
    return m_device ? lockDeviceQueue(*m_device) : std::unique_lock<std::mutex>();
}

// True in the states where the frame loop must turn, even in SYNCHRONIZED, where nothing is shown.
// STOPPING is left out because the session is ended as soon as that state arrives. Once m_exiting
// is set, no state counts as running.
bool VrUtil::isSessionRunning() const {
    return !m_exiting && (m_sessionState == XR_SESSION_STATE_READY || m_sessionState == XR_SESSION_STATE_SYNCHRONIZED ||
                          m_sessionState == XR_SESSION_STATE_VISIBLE || m_sessionState == XR_SESSION_STATE_FOCUSED);
}

// Narrower than isSessionRunning: a session can be running in READY or SYNCHRONIZED while no
// picture is wanted. A headless session is never visible, which keeps it away from swapchain
// images and layers.
bool VrUtil::isSessionVisible() const {
    return !isHeadless() && (m_sessionState == XR_SESSION_STATE_VISIBLE || m_sessionState == XR_SESSION_STATE_FOCUSED);
}

// Either way of showing the cameras is enough: blending by alpha with the surroundings, or a
// passthrough layer behind the scene.
bool VrUtil::isPassthroughShown() const {
    const bool possible = m_alphaBlendAvailable || (m_systemCaps & kCapPassthrough);
    return possible && !m_passthroughPaused && isSessionVisible();
}

// Ignored until the session is visible and the head pose is valid, so a request made earlier is
// dropped rather than remembered.
void VrUtil::switchPassthrough(bool on) {
    if (!isSessionVisible() || !m_headPoseValid) return;
    const bool cameras = m_systemCaps & kCapPassthrough;
    // Without either way to show the cameras there is nothing to switch.
    if (!m_alphaBlendAvailable && !cameras) return;
    // Turning passthrough off goes back to the saved blend mode rather than to a fixed one.
    // endFrame submits m_blendMode, so the change shows with the next frame that ends.
    if (m_alphaBlendAvailable) m_blendMode = on ? XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND : m_blendModeWithoutPassthrough;
    // The cameras' layer runs only while passthrough is on, whichever way the scene is blended over it; a layer that
    // already runs as asked is left alone.
    if (cameras && m_passthroughHandle && on == m_passthroughPaused) {
        // The start and pause functions take the same single handle and return the same type, so
        // one pointer type serves for both. The condition above holds only when a change is due:
        // on while paused starts, off while running pauses.
        PFN_xrVoidFunction change = nullptr;
        xrGetInstanceProcAddr(m_instance, on ? "xrPassthroughStartFB" : "xrPassthroughPauseFB", &change);
        if (change) logXrResultIfFailed(reinterpret_cast<PFN_xrPassthroughStartFB>(change)(m_passthroughHandle));
    }
    m_passthroughPaused = !on;
}

void VrUtil::logSessionStartFailure(std::string_view what) {
    logWarning("OpenXR: the headset session could not start ({})", what);
}

// Needs a live session, since both the listing and the setting are asked of it. The colour space
// is optional: a missing function, a failed listing or an absent Rec. 709 entry leaves the
// runtime's own choice in place and the session goes on.
void VrUtil::applyColorSpace() {
    PFN_xrVoidFunction enumerate = nullptr, set = nullptr;
    if (XR_FAILED(xrGetInstanceProcAddr(m_instance, "xrEnumerateColorSpacesFB", &enumerate)) ||
        XR_FAILED(xrGetInstanceProcAddr(m_instance, "xrSetColorSpaceFB", &set)) || !enumerate || !set)
        return;
    std::vector<XrColorSpaceFB> spaces;
    if (!enumerateXr<XrColorSpaceFB>(
            [&](uint32_t capacity, uint32_t* count, XrColorSpaceFB* out) {
                return reinterpret_cast<PFN_xrEnumerateColorSpacesFB>(enumerate)(m_session, capacity, count, out);
            },
            spaces))
        return;
    // The pictures are made for the colours of sRGB, whose primaries are those of Rec. 709.
    if (std::ranges::find(spaces, XR_COLOR_SPACE_REC709_FB) == spaces.end()) return;
    m_colorSpaceSet =
        XR_SUCCEEDED(logXrResult(reinterpret_cast<PFN_xrSetColorSpaceFB>(set)(m_session, XR_COLOR_SPACE_REC709_FB)));
}

bool VrUtil::checkVulkanExtensions(const VulkanDeviceHandles& handles) {
    // The device enables whatever the runtime named when it was made; a headset switched on later may need more.
    const auto lacks = [](const std::vector<std::string>& have, const std::string& name) {
        return std::ranges::find(have, name) == have.end();
    };
    // Gathered over both lists instead of returning at the first gap, so the log names each
    // missing extension in one go.
    bool complete = true;
    for (const std::string& name : getVulkanInstanceExtensions())
        if (lacks(handles.instanceExtensions, name)) {
            logSevere("Missing Vulkan Instance Extension: {}", name);
            complete = false;
        }
    for (const std::string& name : getVulkanDeviceExtensions())
        if (lacks(handles.deviceExtensions, name)) {
            logSevere("Missing Vulkan Device Extension: {}", name);
            complete = false;
        }
    return complete;
}

// Returns true when the session is ready for use. The failures after the system query set
// m_startRefused, which makes later calls return at once and also stops pollEvents from searching
// for the headset.
bool VrUtil::startSession(RenderDevice& device) {
    if (m_startRefused) return false;
    // Swapchains left from an earlier start belong to the old session, so everything goes before a
    // new start. A session that has no swapchains yet is kept and only completed below.
    if (!m_colorSwapchains.empty()) destroySession();
    m_device = &device;
    if (!m_session) {
        // A failure here does not set m_startRefused: a headset that is merely absent may be found
        // by a later attempt.
        if (!querySystemProperties()) return false;
        if (!device.recreateXrSession()) {
            logSessionStartFailure("the runtime refused the session");
            m_startRefused = true;
            return false;
        }
        // A device made before the headset was found may lack what the runtime needs of it: the session goes again.
        if (!checkVulkanExtensions(vulkanDeviceHandles(device))) {
            destroySession();
            m_startRefused = true;
            return false;
        }
    }
    // Without a display there is nothing to draw into or to blend, so the session alone completes
    // the start.
    if (isHeadless()) return true;
    // Passthrough is created only after the swapchains succeed. If either fails, destroySession
    // removes what was already made, so no half-built session remains.
    if (!createSwapchains(device) || ((m_systemCaps & kCapPassthrough) && !createPassthrough())) {
        destroySession();
        m_startRefused = true;
        return false;
    }
    return true;
}

// Fails only when the passthrough itself cannot be made, which makes startSession give up. A
// failed layer merely leaves a null handle, and endFrame then submits the scene alone.
bool VrUtil::createPassthrough() {
    PFN_xrVoidFunction create = nullptr, createLayer = nullptr;
    xrGetInstanceProcAddr(m_instance, "xrCreatePassthroughFB", &create);
    xrGetInstanceProcAddr(m_instance, "xrCreatePassthroughLayerFB", &createLayer);
    // Made paused: the cameras start only when the user turns passthrough on.
    const XrPassthroughCreateInfoFB info{XR_TYPE_PASSTHROUGH_CREATE_INFO_FB, nullptr, 0};
    // The null tests come first, so that a function the runtime does not provide is never called.
    if (!create || !createLayer ||
        XR_FAILED(
            logXrResult(reinterpret_cast<PFN_xrCreatePassthroughFB>(create)(m_session, &info, &m_passthroughHandle)))) {
        m_passthroughHandle = XR_NULL_HANDLE;
        logSessionStartFailure("the runtime refused the passthrough");
        return false;
    }
    // Without its layer the passthrough shows nothing, and the session goes on.
    // The layer shows whatever its passthrough gives: nothing while that is paused.
    const XrPassthroughLayerCreateInfoFB layer{XR_TYPE_PASSTHROUGH_LAYER_CREATE_INFO_FB, nullptr, m_passthroughHandle,
                                               XR_PASSTHROUGH_IS_RUNNING_AT_CREATION_BIT_FB,
                                               XR_PASSTHROUGH_LAYER_PURPOSE_RECONSTRUCTION_FB};
    if (XR_FAILED(logXrResult(reinterpret_cast<PFN_xrCreatePassthroughLayerFB>(createLayer)(
            m_session, &layer, &m_passthroughLayerHandle))))
        m_passthroughLayerHandle = XR_NULL_HANDLE;
    // Matches the creation flags of 0 above. switchPassthrough compares against this value, so it
    // must be true for the first request to turn the cameras on to start them.
    m_passthroughPaused = true;
    return true;
}

// Creates the session into a local handle and replaces the members only on success. The three
// reference spaces are then made with an identity pose, as prepareFrameViews locates the eyes in
// the local one.
bool VrUtil::createSession(const XrSessionCreateInfo& info) {
    // Controllers alone: the session shows nothing, so it takes no graphics binding.
    XrSessionCreateInfo created = info;
    // The caller's structure is const, so the graphics binding is removed from a copy.
    if (isHeadless()) created.next = nullptr;
    // A refusal leaves the session that runs, if one does, as it was.
    XrSession session = XR_NULL_HANDLE;
    if (XR_FAILED(logXrResult(xrCreateSession(m_instance, &created, &session)))) return false;
    m_session = session;
    // A new session has no state yet: what the last one reached says nothing of it.
    m_sessionState = XR_SESSION_STATE_UNKNOWN;
    m_focusedAt = {};
    std::vector<XrReferenceSpaceType> spaces;
    enumerateXr<XrReferenceSpaceType>(
        [this](uint32_t capacity, uint32_t* count, XrReferenceSpaceType* out) {
            return xrEnumerateReferenceSpaces(m_session, capacity, count, out);
        },
        spaces);
    logInfo("Available reference spaces: {}", spaces.size());
    for (const XrReferenceSpaceType space : spaces)
        logInfo("  Name: {}", xrReferenceSpaceName(space));
    // The spaces are requested whatever the list above says. One the runtime does not support,
    // such as a stage without a set-up play area, ends as a null handle and does not fail the
    // session.
    for (const XrReferenceSpaceType type :
         {XR_REFERENCE_SPACE_TYPE_LOCAL, XR_REFERENCE_SPACE_TYPE_STAGE, XR_REFERENCE_SPACE_TYPE_VIEW})
        createReferenceSpace(type, Pose());
    return true;
}

// Can be called again to move a space: the old handle is destroyed and a new one is made at the
// given pose. Types other than local, stage and view are ignored, as is a call without a session.
void VrUtil::createReferenceSpace(XrReferenceSpaceType type, const Pose& pose) {
    XrSpace* space = type == XR_REFERENCE_SPACE_TYPE_LOCAL   ? &m_localSpace
                     : type == XR_REFERENCE_SPACE_TYPE_STAGE ? &m_stageSpace
                     : type == XR_REFERENCE_SPACE_TYPE_VIEW  ? &m_viewSpace
                                                             : nullptr;
    if (!space || !m_session) return;
    if (*space) xrDestroySpace(std::exchange(*space, XR_NULL_HANDLE));
    const XrReferenceSpaceCreateInfo info{XR_TYPE_REFERENCE_SPACE_CREATE_INFO, nullptr, type, toXrPose(pose)};
    // The handle is put back to null so that destroySession does not try to destroy a space that
    // was never made.
    if (XR_FAILED(xrCreateReferenceSpace(m_session, &info, space))) *space = XR_NULL_HANDLE;
}

// Does nothing when there is no layer, and clears the handle afterwards, so repeated calls are
// harmless. It must run while the session still lives, because the layer belongs to it.
void VrUtil::destroyPassthroughLayer() {
    if (!m_passthroughLayerHandle) return;
    PFN_xrVoidFunction destroy = nullptr;
    xrGetInstanceProcAddr(m_instance, "xrDestroyPassthroughLayerFB", &destroy);
    if (destroy) reinterpret_cast<PFN_xrDestroyPassthroughLayerFB>(destroy)(m_passthroughLayerHandle);
    m_passthroughLayerHandle = XR_NULL_HANDLE;
}

// Accepts a session in any stage of construction, since handles are tested or simply overwritten.
// Child objects and swapchains go before the session that owns them, and m_startRefused and
// m_exiting are left as they are.
void VrUtil::destroySession() {
    for (XrSpace* space : {&m_localSpace, &m_stageSpace, &m_viewSpace})
        if (*space) xrDestroySpace(std::exchange(*space, XR_NULL_HANDLE));
    // The action spaces go with the session; the action set stays until the next session is ready.
    for (auto& [hash, space] : m_actionSpaces)
        space = XR_NULL_HANDLE;
    // Must come before the swapchains are cleared: their render targets wrap images that belong to
    // the runtime and that submitted work may still refer to.
    if (m_device) m_device->flush();
    m_depthSwapchains.clear();
    m_colorSwapchains.clear();
    destroyPassthroughLayer();
    // The passthrough and the trackers go with the session.
    m_passthroughHandle = XR_NULL_HANDLE;
    m_handTracker = XR_NULL_HANDLE;
    m_eyeTracker = XR_NULL_HANDLE;
    m_handTrackingActive = false;
    if (m_session) xrDestroySession(std::exchange(m_session, XR_NULL_HANDLE));
    // A null system makes pollEvents look for the headset again, unless the start was refused, and
    // makes waitFrame and beginFrame return early.
    m_systemId = XR_NULL_SYSTEM_ID;
    m_systemName.clear();
    m_frameBegun = m_frameWaited = m_imagesAcquired = m_frameViewsValid = m_eyesPlaced = false;
    // The next start names the device again; the device may be gone before the wrapper.
    if (m_device) m_device->flush();
    m_device = nullptr;
}

// Tells the caller through recreate whether a new session should be started. The argument is
// written only at the end, so on an early return it keeps the value the caller gave it.
void VrUtil::pollEvents(bool& recreate) {
    if (!m_instance) return;
    // Handed to the caller once the queue is drained; an instance about to be lost ends the poll with no answer.
    bool again = false, destroy = false;
    // Reads and clears the request in one step, so one request leads to one restart.
    if (std::exchange(m_restartRequested, false)) {
        again = true;
        m_sessionState = XR_SESSION_STATE_UNKNOWN;
    }
    // A headset that refused its session is not asked again until the user enters VR again.
    if (m_systemId == XR_NULL_SYSTEM_ID && !m_startRefused) again = querySystemProperties() || again;

    while (true) {
        // Reset before each poll because OpenXR needs the type set on input, while the last event
        // has overwritten it with its own.
        m_eventBuffer = {XR_TYPE_EVENT_DATA_BUFFER};
        // An empty queue is reported as XR_EVENT_UNAVAILABLE, which is a success code. Testing
        // with XR_FAILED would therefore never end the loop.
        if (xrPollEvent(m_instance, &m_eventBuffer) != XR_SUCCESS) break;
        switch (m_eventBuffer.type) {
            case XR_TYPE_EVENT_DATA_INSTANCE_LOSS_PENDING:
                logInfo("XrEventDataInstanceLossPending by {}",
                        reinterpret_cast<const XrEventDataInstanceLossPending&>(m_eventBuffer).lossTime);
                return;
            case XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED:
                onSessionStateChanged(reinterpret_cast<const XrEventDataSessionStateChanged&>(m_eventBuffer), again,
                                      destroy);
                break;
            case XR_TYPE_EVENT_DATA_REFERENCE_SPACE_CHANGE_PENDING: {
                const auto& change = reinterpret_cast<const XrEventDataReferenceSpaceChangePending&>(m_eventBuffer);
                logInfo("Space Change {} - {}",
                        change.referenceSpaceType == XR_REFERENCE_SPACE_TYPE_VIEW    ? "View "
                        : change.referenceSpaceType == XR_REFERENCE_SPACE_TYPE_LOCAL ? "Local"
                        : change.referenceSpaceType == XR_REFERENCE_SPACE_TYPE_STAGE ? "Stage"
                                                                                     : "Other",
                        change.poseValid);
                break;
            }
            case XR_TYPE_EVENT_DATA_EVENTS_LOST:
                logInfo("{} events lost", reinterpret_cast<const XrEventDataEventsLost&>(m_eventBuffer).lostEventCount);
                break;
            case XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED:
                if (!m_session) {
                    logInfo("ERROR: XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED but session is NULL");
                    break;
                }
                // Both hands are asked again, because the event does not say which of them changed
                // its controller.
                m_inputType[0] = queryInputType(0);
                m_inputType[1] = queryInputType(1);
                break;
            default: logInfo("Ignoring event type {}", static_cast<int>(m_eventBuffer.type)); break;
        }
    }
    // Teardown waits until the queue is empty, since the remaining events are still compared with
    // m_session and may change the decision. A restart destroys too: the caller then starts from
    // nothing.
    if (destroy || again) destroySession();
    recreate = again;
}

// Applies one state change and records in the two flags what pollEvents does after the queue is
// drained. It destroys nothing itself. A later event may overturn an earlier one: EXITING after
// IDLE in the same poll clears recreate again.
void VrUtil::onSessionStateChanged(const XrEventDataSessionStateChanged& event, bool& recreate, bool& destroy) {
    const XrSessionState old = std::exchange(m_sessionState, event.state);
    logInfo("XrEventDataSessionStateChanged: state {}->{} session={} time={}", xrSessionStateName(old),
            xrSessionStateName(event.state), reinterpret_cast<uint64_t>(event.session), event.time);
    if (event.session != XR_NULL_HANDLE && event.session != m_session) {
        logInfo("XrEventDataSessionStateChanged for unknown session");
        // The state of another session says nothing about ours.
        m_sessionState = old;
        return;
    }
    switch (event.state) {
        case XR_SESSION_STATE_UNKNOWN:
        case XR_SESSION_STATE_IDLE:
            // Relies on the numeric order of the states. A session that ran and stopped goes from
            // STOPPING (6) to IDLE (1), and 6 is not below READY (2), so a new one is wanted. A
            // fresh session comes from UNKNOWN (0) and is left alone.
            if (old >= XR_SESSION_STATE_READY && m_session) recreate = true;
            break;
        case XR_SESSION_STATE_READY: {
            // A pose from before the session began must not be taken for a current one;
            // switchPassthrough, for one, waits for m_headPoseValid.
            m_headPose = Pose();
            m_headPoseValid = false;
            const XrSessionBeginInfo info{XR_TYPE_SESSION_BEGIN_INFO, nullptr,
                                          isHeadless() ? XrViewConfigurationType(0) : m_viewConfigurationType};
            // OpenXR allows a session to begin only once it has reached READY. Headless sessions
            // have no views, hence the view configuration of 0.
            logXrResult(xrBeginSession(m_session, &info));
            createActions();
            if (hasFeature(XrExtension::ColorSpace)) applyColorSpace();
            break;
        }
        case XR_SESSION_STATE_FOCUSED: m_focusedAt = std::chrono::steady_clock::now(); break;
        // The runtime expects the session to be ended in this state; only then does it move on to
        // IDLE.
        case XR_SESSION_STATE_STOPPING: logXrResult(xrEndSession(m_session)); break;
        case XR_SESSION_STATE_LOSS_PENDING:
            // The session is torn down; a new one is made once the runtime finds the headset again, after a wait
            // that grows while sessions keep being lost, so that a failing headset is not rebuilt every frame.
            destroy = true;
            recreate = false;
            waitForSystem(true);
            logInfo("OpenXR: the headset's session was lost; looking for the headset again in {} ms",
                    std::chrono::duration_cast<std::chrono::milliseconds>(m_systemSearchWait).count());
            break;
        case XR_SESSION_STATE_EXITING:
            destroy = true;
            recreate = false;
            m_exiting = true;
            break;
        default: break;
    }
}

// Builds everything in locals and stores the pair of swapchains only at the very end. A failure on
// the way therefore leaves both lists as they were, and the caller cleans up the session.
bool VrUtil::createSwapchains(RenderDevice& device) {
    logInfo("OpenXr --- CREATE SWAPCHAIN -----");
    // These properties are only logged, so a failure to read them does not stop the start.
    XrSystemProperties properties{XR_TYPE_SYSTEM_PROPERTIES};
    if (XR_SUCCEEDED(xrGetSystemProperties(m_instance, m_systemId, &properties))) {
        logInfo("\tSystem Properties: Name={} VendorId={}", properties.systemName, properties.vendorId);
        logInfo("\tSystem Graphics Properties: MaxWidth={} MaxHeight={} MaxLayers={}",
                properties.graphicsProperties.maxSwapchainImageWidth,
                properties.graphicsProperties.maxSwapchainImageHeight, properties.graphicsProperties.maxLayerCount);
        logInfo("\tSystem Tracking Properties: OrientationTracking={} PositionTracking={}",
                properties.trackingProperties.orientationTracking ? "True" : "False",
                properties.trackingProperties.positionTracking ? "True" : "False");
    }

    if (!enumerateXr<XrViewConfigurationView>(
            [this](uint32_t capacity, uint32_t* count, XrViewConfigurationView* out) {
                return xrEnumerateViewConfigurationViews(m_instance, m_systemId, m_viewConfigurationType, capacity,
                                                         count, out);
            },
            m_viewConfigViews, {XR_TYPE_VIEW_CONFIGURATION_VIEW})) {
        logSessionStartFailure("the runtime lists no views");
        return false;
    }
    // Both eyes are drawn from two views, and a layer must carry as many views as the configuration has.
    if (m_viewConfigViews.size() != kEyeCount) {
        logSessionStartFailure(fmt::format("the headset has {} views, not two", m_viewConfigViews.size()));
        return false;
    }
    // One typed entry for each view, because xrLocateViews writes into these in place and needs
    // the type set beforehand.
    m_views.assign(m_viewConfigViews.size(), {XR_TYPE_VIEW});

    std::vector<int64_t> formats;
    enumerateXr<int64_t>([this](uint32_t capacity, uint32_t* count,
                                int64_t* out) { return xrEnumerateSwapchainFormats(m_session, capacity, count, out); },
                         formats);
    // There is no fallback format. A runtime that offers anything but these two formats, or lists
    // none, cannot be used.
    if (!isVulkanFormatIn(formats, kColorFormat)) {
        logInfo("\tNo runtime swapchain format supported for color swapchain");
        logSessionStartFailure("no colour format");
        return false;
    }
    if (!isVulkanFormatIn(formats, kDepthFormat)) {
        logInfo("\tNo runtime swapchain format supported for depth swapchain");
        logSessionStartFailure("no depth format");
        return false;
    }
    std::string names;
    for (const int64_t format : formats)
        names += format == kColorFormat ? fmt::format("  [{}]", vkFormatName(format))
                                        : fmt::format("  {}", vkFormatName(format));
    logInfo("\tSwapchain Formats: {}", names);

    const XrViewConfigurationView& view = m_viewConfigViews.front();
    logInfo("\tCreating swapchain for view {} with dimensions Width={} Height={} SampleCount={}", 0,
            view.recommendedImageRectWidth, view.recommendedImageRectHeight, view.recommendedSwapchainSampleCount);
    // Doubled in 64 bits so that an absurd recommendation cannot wrap round and pass the size
    // check: 3,000,000,000 becomes 6,000,000,000, which 32 bits cannot hold. A usual eye of 2064 x
    // 2208 gives an image of 4128 x 2208.
    const uint64_t width = uint64_t(view.recommendedImageRectWidth) * kEyeCount;
    const uint64_t height = view.recommendedImageRectHeight;
    const uint64_t largest = device.capabilities().maxTextureSize2d;
    if (width == 0 || height == 0 || width > largest || height > largest) {
        logSessionStartFailure(fmt::format("the recommended eye size {} x {} is beyond the device",
                                           view.recommendedImageRectWidth, view.recommendedImageRectHeight));
        return false;
    }
    XrSwapchainCreateInfo info{XR_TYPE_SWAPCHAIN_CREATE_INFO};
    // Both eyes are drawn into the image at once; the desktop window mirrors the first eye from it.
    info.usageFlags = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT | XR_SWAPCHAIN_USAGE_TRANSFER_SRC_BIT;
    info.format = kColorFormat;
    // The swapchain image has a single sample whatever count the runtime recommends.
    info.sampleCount = 1;
    info.width = static_cast<uint32_t>(width);
    info.height = static_cast<uint32_t>(height);
    info.faceCount = 1;
    info.arraySize = 1;
    info.mipCount = 1;
    auto color = std::make_unique<VrSwapchain>();
    if (!color->create(m_session, info)) {
        logSessionStartFailure("the colour swapchain");
        return false;
    }
    info.usageFlags = XR_SWAPCHAIN_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | XR_SWAPCHAIN_USAGE_SAMPLED_BIT;
    info.format = kDepthFormat;
    auto depth = std::make_unique<VrSwapchain>();
    if (!depth->create(m_session, info)) {
        logSessionStartFailure("the depth swapchain");
        return false;
    }
    // The images are paired by index: each colour image needs a depth image.
    if (depth->m_imageCount < color->m_imageCount) {
        logSessionStartFailure(
            fmt::format("{} depth images for {} colour images", depth->m_imageCount, color->m_imageCount));
        return false;
    }

    const int32_t w = color->m_width, h = color->m_height;
    // Each rectangle holds left, top, right and bottom edges, not a size. With a width of 4128 the
    // eyes get 0 to 2064 and 2064 to 4128. The layer's rectangles in prepareFrameViews hold an
    // offset and an extent instead.
    m_eyeRects[0] = {0, 0, w / 2, h};
    m_eyeRects[1] = {w / 2, 0, 2 * (w / 2), h};
    // Runs over the colour images only. A runtime that gives 3 colour and 4 depth images passes
    // the check above, and the fourth depth image gets no render target.
    for (uint32_t i = 0; i < color->m_imageCount; ++i) {
        logInfo("\timage {} {}", i, reinterpret_cast<uint64_t>(color->m_images[i].image));
        const TextureDesc colorDesc{.width = uint32_t(w),
                                    .height = uint32_t(h),
                                    .format = PixelFormat::SRGB8A8,
                                    .usage = TextureUsage::Attachment | TextureUsage::CopySource};
        const TextureDesc depthDesc{.width = uint32_t(w),
                                    .height = uint32_t(h),
                                    .format = PixelFormat::D32F,
                                    .usage = TextureUsage::Attachment | TextureUsage::Sampled};
        // The runtime hands over Vulkan swapchain images in the attachment layout for their kind,
        // so each texture is declared to start in that state.
        auto colorTexture = std::make_shared<Texture>(
            wrapRuntimeImage(device, color->m_images[i].image, colorDesc, TextureState::ColorAttachment));
        auto depthTexture = std::make_shared<Texture>(
            wrapRuntimeImage(device, depth->m_images[i].image, depthDesc, TextureState::DepthStencilAttachment));
        // This target has depth alone and shares its texture with the colour target below. It must
        // be built first, because the next statement moves the pointer away.
        depth->m_renderTargets[i] =
            std::make_shared<RenderTarget>(device, std::vector<std::shared_ptr<Texture>>{}, depthTexture);
        color->m_renderTargets[i] = std::make_shared<RenderTarget>(
            device, std::vector<std::shared_ptr<Texture>>{std::move(colorTexture)}, std::move(depthTexture));
    }
    m_colorSwapchains.push_back(std::move(color));
    m_depthSwapchains.push_back(std::move(depth));
    logInfo("Done creating swapchains\n ----------------- \n");
    return true;
}

// Blocks until the runtime wants the next frame and fetches its predicted display time.
// m_frameWaited prevents a second wait before the first has been used, and a failed wait leaves it
// false, so the frame is neither prepared nor begun.
void VrUtil::waitFrame() {
    if (m_systemId == XR_NULL_SYSTEM_ID || !m_session || !isSessionRunning() || m_frameWaited) return;
    m_frameState = {XR_TYPE_FRAME_STATE};
    m_frameState.shouldRender = !isHeadless();
    if (XR_FAILED(logXrResultIfFailed(xrWaitFrame(m_session, nullptr, &m_frameState)))) return;
    m_frameWaited = true;
}

// Acquires the images, locates the eyes for the predicted display time and fills the layers.
// Images can be acquired while m_frameViewsValid stays false: the two flags answer different
// questions.
void VrUtil::prepareFrameViews() {
    // Cleared before the first return, so a skipped frame does not show the results of the one
    // before.
    m_imagesAcquired = false;
    m_frameViewsValid = false;
    if (!isSessionVisible() || m_colorSwapchains.empty() || !m_frameWaited) return;
    // Passed on as a function, not as a held lock, so the swapchain takes the queue only when it
    // needs it. The mutex is not recursive: holding it here as well could block the thread on
    // itself.
    const auto lock = [this] { return lockQueue(); };
    VrSwapchain& color = *m_colorSwapchains.front();
    VrSwapchain& depth = *m_depthSwapchains.front();
    const bool submitsDepth = hasFeature(XrExtension::CompositionLayerDepth);
    // A refused image leaves nothing to draw into: the frame ends without a layer.
    if (!color.acquire(lock)) return;
    if (submitsDepth && !depth.acquire(lock)) {
        // The colour image goes back, so that m_imagesAcquired means that each image this frame
        // needs is held, and endFrame can release them without asking which.
        color.release(lock);
        return;
    }
    m_imagesAcquired = true;

    XrViewState viewState{XR_TYPE_VIEW_STATE};
    const XrViewLocateInfo locate{XR_TYPE_VIEW_LOCATE_INFO, nullptr, m_viewConfigurationType,
                                  m_frameState.predictedDisplayTime, m_localSpace};
    uint32_t located = 0;
    const XrResult result =
        xrLocateViews(m_session, &locate, &viewState, uint32_t(m_views.size()), &located, m_views.data());
    const XrViewStateFlags both = XR_VIEW_STATE_ORIENTATION_VALID_BIT | XR_VIEW_STATE_POSITION_VALID_BIT;
    // A successful call may still report fewer views, and entries beyond that number would be left
    // from an earlier frame.
    const bool locatedBoth = XR_SUCCEEDED(result) && located >= kEyeCount;
    std::array<bool, kEyeCount> placeable{};
    for (uint32_t eye = 0; locatedBoth && eye < kEyeCount; ++eye)
        placeable[eye] = isPlausiblePose(m_views[eye].pose) && finiteFov(m_views[eye].fov);
    // Needs both validity bits and both eyes. If only the position bit is missing, the layer still
    // carries the runtime's plausible poses, but the frame counts as not valid and the projections
    // are not renewed.
    const bool valid = (viewState.viewStateFlags & both) == both && std::ranges::all_of(placeable, std::identity{});

    m_projectionViews.assign(m_viewConfigViews.size(), {XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW});
    m_depthInfos.assign(m_viewConfigViews.size(), {XR_TYPE_COMPOSITION_LAYER_DEPTH_INFO_KHR});
    const int32_t halfWidth = color.m_width / 2;
    for (uint32_t eye = 0; eye < kEyeCount; ++eye) {
        XrCompositionLayerProjectionView& view = m_projectionViews[eye];
        // The layer carries where the runtime says the eye is, also while it is unsure of its place; a view that it
        // gave no usable numbers for keeps the identity, so that no strange number goes back.
        view.pose = placeable[eye] ? m_views[eye].pose : XrPosef{{0, 0, 0, 1}, {0, 0, 0}};
        // A symmetric stand-by view of 0.7 radians, about 40 degrees, to each side. It only keeps
        // the layer well formed.
        view.fov = placeable[eye] ? m_views[eye].fov : XrFovf{-0.7f, 0.7f, 0.7f, -0.7f};
        // Both eyes name the same swapchain and differ in the offset: with a half width of 2064
        // the second begins at x = 2064 and is 2064 wide.
        view.subImage = {color.m_handle, {{int32_t(eye) * halfWidth, 0}, {halfWidth, color.m_height}}, 0};
        if (submitsDepth) {
            XrCompositionLayerDepthInfoKHR& depthInfo = m_depthInfos[eye];
            depthInfo.subImage = {depth.m_handle, view.subImage.imageRect, 0};
            depthInfo.minDepth = 0;
            depthInfo.maxDepth = 1;
            // Reversed depth: 1 at the near plane, 0 at the far one.
            depthInfo.nearZ = kFarClip;
            depthInfo.farZ = kNearClip;
            // The layer points into m_depthInfos, and m_projectionLayer into m_projectionViews.
            // endFrame passes these pointers to the runtime, so neither vector may be resized
            // between here and there.
            view.next = &depthInfo;
        }
        // Written only for a valid frame, so while tracking is lost the eyes keep their last good
        // pose.
        if (valid) m_eyePose[eye] = toEnginePose(m_views[eye].pose);
    }
    m_frameViewsValid = valid;
    // Stays set once the eyes have been placed, until destroySession clears it; m_frameViewsValid
    // speaks of this frame alone.
    m_eyesPlaced |= valid;
    // Reads the angles in m_views and the poses in m_projectionViews, so it comes after the loop
    // that fills them, and only when finiteFov has accepted both eyes.
    if (valid) computeProjections();

    m_projectionLayer = {XR_TYPE_COMPOSITION_LAYER_PROJECTION};
    // The picture's colours do not hold its alpha: where nothing covers the background, its colour stays under an
    // alpha of 0, and must not be added over what the headset shows behind the scene.
    m_projectionLayer.layerFlags = XR_COMPOSITION_LAYER_CORRECT_CHROMATIC_ABERRATION_BIT |
                                   XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT |
                                   XR_COMPOSITION_LAYER_UNPREMULTIPLIED_ALPHA_BIT;
    m_projectionLayer.space = m_localSpace;
    m_projectionLayer.viewCount = kEyeCount;
    m_projectionLayer.views = m_projectionViews.data();
    m_passthroughLayer = {XR_TYPE_COMPOSITION_LAYER_PASSTHROUGH_FB, nullptr, 0, XR_NULL_HANDLE,
                          m_passthroughLayerHandle};
}

void VrUtil::computeProjections() {
    // The shape of one eye, not of the double-wide image: 2064 / 2208 is about 0.935.
    const float aspect = float(m_colorSwapchains.front()->m_width / 2) / float(m_colorSwapchains.front()->m_height);
    for (uint32_t eye = 0; eye < kEyeCount; ++eye) {
        const XrFovf& fov = m_views[eye].fov;
        // The angles are signed, so left and down are normally negative, and the sides need not
        // mirror each other. The matrix is built from the four tangents for that reason.
        m_eyeProjection[eye] = offAxisProjection(std::tan(fov.angleLeft), std::tan(fov.angleRight),
                                                 std::tan(fov.angleDown), std::tan(fov.angleUp), kNearClip);
        // Half of the whole vertical angle: 0.9 down and 0.7 up give 0.8 radians, whose tangent is
        // about 1.03. The vertical scale becomes about 0.97 and the horizontal one, through the
        // aspect of 0.935, about 1.04. The horizontal angles play no part.
        const float t = std::tan((std::fabs(fov.angleDown) + std::fabs(fov.angleUp)) / 2);
        Mat4 symmetric = Mat4::diagonal({0, 0, 0, 0});
        symmetric[0][0] = 1 / (t * aspect);
        symmetric[1][1] = 1 / t;
        symmetric[2][3] = -1;
        symmetric[3][2] = kFarClip;
        m_eyeProjectionSymmetric[eye] = symmetric;
    }
    const XrFovf& a = m_views[0].fov;
    const XrFovf& b = m_views[1].fov;
    // Takes the wider angle on each side. Eyes that see from -0.9 to 0.7 and from -0.7 to 0.9
    // combine to -0.9 to 0.9.
    m_combinedProjection = offAxisProjection(
        std::tan(std::min(a.angleLeft, b.angleLeft)), std::tan(std::max(a.angleRight, b.angleRight)),
        std::tan(std::min(a.angleDown, b.angleDown)), std::tan(std::max(a.angleUp, b.angleUp)), kNearClip);

    Vec3 axis[2], position[2], forward[2];
    for (uint32_t eye = 0; eye < kEyeCount; ++eye) {
        const Pose pose = toEnginePose(m_projectionViews[eye].pose);
        position[eye] = pose.position;
        forward[eye] = normalize(pose.yAxis());
        const XrFovf& fov = m_views[eye].fov;
        const float h = fov.angleRight - fov.angleLeft;
        const float v = fov.angleUp - fov.angleDown;
        // The root cannot be zero, since finiteFov demands a positive width and height.
        axis[eye] = Vec3(h, 0, v) / std::sqrt(h * h + v * v);
    }
    const float s = dot(axis[0] + forward[0], axis[1] + forward[1]);
    const Vec3 d = position[0] - position[1];
    // Starts at the midpoint and moves at right angles to the line between the eyes, within the
    // x-y plane. For eyes at x = -0.032 and 0.032, d is (-0.064, 0, 0) and the direction is (0,
    // -0.064, 0): for a head looking along y, a positive s puts the point behind the eyes.
    m_centerEyePosition = (position[0] + position[1]) / 2 + s * Vec3(-d.y, d.x, 0);
}

void VrUtil::beginFrame() {
    if (m_systemId == XR_NULL_SYSTEM_ID || !m_session || !isSessionRunning() || isHeadless() || !m_frameWaited) return;
    XrResult result;
    {
        const auto lock = lockQueue();
        const XrFrameBeginInfo info{XR_TYPE_FRAME_BEGIN_INFO};
        result = xrBeginFrame(m_session, &info);
    }
    // Cleared even if the begin failed, so the next frame waits anew. A discarded earlier frame is
    // reported with a success code and does not stop this one.
    m_frameWaited = false;
    if (XR_FAILED(logXrResultIfFailed(result))) return;
    m_frameBegun = true;
}

// Null when no image is held for this frame, so the caller must test it. The swapchain owns the
// target; the pointer must not be kept beyond the frame or past destroySession.
RenderTarget* VrUtil::frameTarget() const {
    if (!m_imagesAcquired || m_colorSwapchains.empty()) return nullptr;
    const VrSwapchain& color = *m_colorSwapchains.front();
    return color.m_acquiredIndex >= 0 ? color.m_renderTargets[color.m_acquiredIndex].get() : nullptr;
}

// Closes the frame on both paths: one that began is ended with the runtime, and one that did not
// only gives its images back.
void VrUtil::endFrame() {
    const auto lock = [this] { return lockQueue(); };
    if (!m_frameBegun || !m_session) {
        // Without a display no frame begins: the next frame waits again, so that the controllers are found at its time.
        if (isHeadless()) m_frameWaited = false;
        // Images acquired for a frame that did not begin go back unused.
        if (m_imagesAcquired) {
            // Tested as in prepareFrameViews, which acquires a depth image only with this feature;
            // releasing one that was not acquired would be an error.
            if (hasFeature(XrExtension::CompositionLayerDepth)) m_depthSwapchains.front()->release(lock);
            m_colorSwapchains.front()->release(lock);
            m_imagesAcquired = false;
        }
        return;
    }
    // Asked again here because the state may have changed since the images were acquired. They are
    // then released all the same, but not shown.
    const bool submits = m_imagesAcquired && isSessionVisible();
    if (m_imagesAcquired) {
        // The images must be released before xrEndFrame, since the runtime composes from the image
        // last released in each swapchain.
        if (hasFeature(XrExtension::CompositionLayerDepth)) m_depthSwapchains.front()->release(lock);
        m_colorSwapchains.front()->release(lock);
    }
    // The cameras' view lies behind the scene, which the projection layer blends over it by its alpha.
    const XrCompositionLayerBaseHeader* layers[] = {
        reinterpret_cast<const XrCompositionLayerBaseHeader*>(&m_passthroughLayer),
        reinterpret_cast<const XrCompositionLayerBaseHeader*>(&m_projectionLayer)};
    // A passthrough without its layer has nothing to submit.
    const bool behind = (m_systemCaps & kCapPassthrough) && m_passthroughLayer.layerHandle;
    XrFrameEndInfo info{XR_TYPE_FRAME_END_INFO};
    info.displayTime = m_frameState.predictedDisplayTime;
    info.environmentBlendMode = m_blendMode;
    // A frame that began must be ended even with nothing to show, which is what a count of 0 does.
    // With one layer the pointer skips the first entry, so the projection layer goes alone; with
    // two, the cameras come first and lie at the back.
    info.layerCount = submits ? (behind ? 2 : 1) : 0;
    info.layers = submits ? (behind ? layers : layers + 1) : nullptr;
    XrResult result;
    {
        const auto queue = lockQueue();
        result = xrEndFrame(m_session, &info);
    }
    logXrResultIfFailed(result);
    m_lastDisplayTime = m_frameState.predictedDisplayTime;
    m_frameBegun = false;
    m_imagesAcquired = false;
}

} // namespace morvane
