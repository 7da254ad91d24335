// The cameras' view behind the scene: the passthrough, which runs or is paused, and its layers.

#include "engine/xr/testing/runtime/Calls.h"

namespace simhead {
namespace {

// Starting and pausing both come through here. Setting the state it already has succeeds too, and
// is logged again, so the log counts calls and not changes.
XrResult setRunning(XrPassthroughFB handle, bool running) {
    Headset& h = headset();
    // Held to the end, since the pointer that `find` returns is good only while no other thread
    // can remove the object.
    std::lock_guard guard(h.lock);
    Passthrough* passthrough = h.find<Passthrough>(handleOf(handle), Kind::Passthrough);
    if (!passthrough) return XR_ERROR_HANDLE_INVALID;
    passthrough->running = running;
    h.logLine({{"passthrough", running ? "started" : "paused"}});
    return XR_SUCCESS;
}

} // namespace

XRAPI_ATTR XrResult XRAPI_CALL createPassthrough(XrSession session, const XrPassthroughCreateInfoFB* info,
                                                 XrPassthroughFB* passthrough) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    if (!h.find<Session>(handleOf(session), Kind::Session)) return XR_ERROR_HANDLE_INVALID;
    if (!info || !passthrough || info->type != XR_TYPE_PASSTHROUGH_CREATE_INFO_FB) return XR_ERROR_VALIDATION_FAILURE;
    // A script that leaves the capability bits at 0 has a headset without passthrough: creation is
    // refused even for a valid session and info.
    if (!h.script.passthroughCapabilities) return XR_ERROR_FEATURE_UNSUPPORTED;
    // Asked after the checks above, so a malformed call gets its own error and a scripted failure
    // hits only a call that would otherwise succeed.
    if (const auto failed = h.failure("xrCreatePassthroughFB")) return *failed;
    auto created = std::make_unique<Passthrough>();
    // Ties the passthrough to its session: removing the session removes it, and its layers in
    // turn.
    created->parent = handleOf(session);
    // Without the flag the passthrough starts paused, and stays so until `startPassthrough`.
    created->running = info->flags & XR_PASSTHROUGH_IS_RUNNING_AT_CREATION_BIT_FB;
    // Must come before the move below, which leaves `created` null.
    h.logLine({{"passthrough", "created"}, {"running", created->running}});
    *passthrough = reinterpret_cast<XrPassthroughFB>(h.add(std::move(created)));
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL destroyPassthrough(XrPassthroughFB passthrough) {
    return headset().destroy(handleOf(passthrough), Kind::Passthrough);
}

XRAPI_ATTR XrResult XRAPI_CALL startPassthrough(XrPassthroughFB passthrough) {
    return setRunning(passthrough, true);
}

XRAPI_ATTR XrResult XRAPI_CALL pausePassthrough(XrPassthroughFB passthrough) {
    return setRunning(passthrough, false);
}

XRAPI_ATTR XrResult XRAPI_CALL createPassthroughLayer(XrSession session, const XrPassthroughLayerCreateInfoFB* info,
                                                      XrPassthroughLayerFB* layer) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    if (!h.find<Session>(handleOf(session), Kind::Session)) return XR_ERROR_HANDLE_INVALID;
    if (!info || !layer || info->type != XR_TYPE_PASSTHROUGH_LAYER_CREATE_INFO_FB) return XR_ERROR_VALIDATION_FAILURE;
    if (!h.find<Passthrough>(handleOf(info->passthrough), Kind::Passthrough)) return XR_ERROR_HANDLE_INVALID;
    if (info->purpose != XR_PASSTHROUGH_LAYER_PURPOSE_RECONSTRUCTION_FB &&
        info->purpose != XR_PASSTHROUGH_LAYER_PURPOSE_PROJECTED_FB)
        return XR_ERROR_VALIDATION_FAILURE;
    if (const auto failed = h.failure("xrCreatePassthroughLayerFB")) return *failed;
    auto created = std::make_unique<PassthroughLayer>();
    // The layer goes with its passthrough.
    created->parent = handleOf(info->passthrough);
    // The same handle as `parent`, for another use: `parent` decides when the layer is removed,
    // this one lets `describePassthroughLayer` look up whether the passthrough runs.
    created->passthrough = handleOf(info->passthrough);
    *layer = reinterpret_cast<XrPassthroughLayerFB>(h.add(std::move(created)));
    h.logLine({{"passthroughLayer", "created"}, {"purpose", int(info->purpose)}});
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL destroyPassthroughLayer(XrPassthroughLayerFB layer) {
    return headset().destroy(handleOf(layer), Kind::PassthroughLayer, "passthroughLayer");
}

XRAPI_ATTR XrResult XRAPI_CALL getPassthroughPreferences(XrSession session, PassthroughPreferences* preferences) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    const bool known = h.find<Session>(handleOf(session), Kind::Session) != nullptr;
    // Logged before the refusal, so that a query with an unknown session shows in the log too.
    h.logLine({{"passthroughPreferences", known ? "session" : "no session"}});
    if (!known) return XR_ERROR_HANDLE_INVALID;
    if (!preferences || preferences->type != kPassthroughPreferencesType) return XR_ERROR_VALIDATION_FAILURE;
    preferences->flags = h.script.passthroughDefaultActive ? 1 : 0;
    return XR_SUCCESS;
}

// Takes no lock itself: the caller must hold `h.lock` for as long as the lookups here run. For an
// unknown layer `description` is left untouched.
XrResult describePassthroughLayer(Headset& h, const XrCompositionLayerPassthroughFB& layer, Json* description) {
    const PassthroughLayer* found = h.find<PassthroughLayer>(handleOf(layer.layerHandle), Kind::PassthroughLayer);
    if (!found) return XR_ERROR_HANDLE_INVALID;
    // The running state is read at each call, not kept in the layer, so a pause shows in the next
    // description. A passthrough that is not found counts as not running.
    const Passthrough* passthrough = h.find<Passthrough>(found->passthrough, Kind::Passthrough);
    *description = {{"type", "passthrough"}, {"flags", layer.flags}, {"running", passthrough && passthrough->running}};
    return XR_SUCCESS;
}

} // namespace simhead
