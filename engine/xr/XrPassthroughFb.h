#pragma once

// The passthrough capabilities of XR_FB_passthrough's second revision, as the OpenXR registry gives them, where the
// installed headers know only the first. Headers that have them declare them instead.

#include <openxr/openxr.h>

#if !defined(XR_FB_passthrough_SPEC_VERSION) || XR_FB_passthrough_SPEC_VERSION < 2
inline constexpr XrStructureType XR_TYPE_SYSTEM_PASSTHROUGH_PROPERTIES2_FB = XrStructureType(1000118006);
typedef XrFlags64 XrPassthroughCapabilityFlagsFB;
static const XrPassthroughCapabilityFlagsFB XR_PASSTHROUGH_CAPABILITY_BIT_FB = 0x00000001;
static const XrPassthroughCapabilityFlagsFB XR_PASSTHROUGH_CAPABILITY_COLOR_BIT_FB = 0x00000002;
static const XrPassthroughCapabilityFlagsFB XR_PASSTHROUGH_CAPABILITY_LAYER_DEPTH_BIT_FB = 0x00000004;
typedef struct XrSystemPassthroughProperties2FB {
    XrStructureType type;
    const void* XR_MAY_ALIAS next;
    XrPassthroughCapabilityFlagsFB capabilities;
} XrSystemPassthroughProperties2FB;
#endif

// The user's passthrough preference of XR_META_passthrough_preferences, as the OpenXR registry gives it, where the
// installed headers do not know the extension.
#if !defined(XR_META_passthrough_preferences)
inline constexpr XrStructureType XR_TYPE_PASSTHROUGH_PREFERENCES_META = XrStructureType(1000217000);
typedef XrFlags64 XrPassthroughPreferenceFlagsMETA;
static const XrPassthroughPreferenceFlagsMETA XR_PASSTHROUGH_PREFERENCE_DEFAULT_TO_ACTIVE_BIT_META = 0x00000001;
typedef struct XrPassthroughPreferencesMETA {
    XrStructureType type;
    const void* XR_MAY_ALIAS next;
    XrPassthroughPreferenceFlagsMETA flags;
} XrPassthroughPreferencesMETA;
typedef XrResult(XRAPI_PTR* PFN_xrGetPassthroughPreferencesMETA)(XrSession session,
                                                                 XrPassthroughPreferencesMETA* preferences);
#endif
