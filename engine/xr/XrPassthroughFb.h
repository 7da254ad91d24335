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
