#pragma once

// The records of the hand-tracking data source, XR_EXT_hand_tracking_data_source, and of the tracking of hands and
// controllers at once, XR_META_simultaneous_hands_and_controllers, as the OpenXR registry gives them, where the
// installed headers are older than the extensions. Headers that have them declare them instead.

#include <openxr/openxr.h>

#ifndef XR_EXT_hand_tracking_data_source
#define XR_EXT_hand_tracking_data_source 1
inline constexpr XrStructureType XR_TYPE_HAND_TRACKING_DATA_SOURCE_INFO_EXT = XrStructureType(1000428000);
typedef enum XrHandTrackingDataSourceEXT {
    XR_HAND_TRACKING_DATA_SOURCE_UNOBSTRUCTED_EXT = 1,
    XR_HAND_TRACKING_DATA_SOURCE_CONTROLLER_EXT = 2,
} XrHandTrackingDataSourceEXT;
typedef struct XrHandTrackingDataSourceInfoEXT {
    XrStructureType type;
    const void* XR_MAY_ALIAS next;
    uint32_t requestedDataSourceCount;
    XrHandTrackingDataSourceEXT* requestedDataSources;
} XrHandTrackingDataSourceInfoEXT;
#endif

#ifndef XR_META_simultaneous_hands_and_controllers
#define XR_META_simultaneous_hands_and_controllers 1
inline constexpr XrStructureType XR_TYPE_SYSTEM_SIMULTANEOUS_HANDS_AND_CONTROLLERS_PROPERTIES_META =
    XrStructureType(1000532001);
inline constexpr XrStructureType XR_TYPE_SIMULTANEOUS_HANDS_AND_CONTROLLERS_TRACKING_RESUME_INFO_META =
    XrStructureType(1000532002);
typedef struct XrSystemSimultaneousHandsAndControllersPropertiesMETA {
    XrStructureType type;
    void* XR_MAY_ALIAS next;
    XrBool32 supportsSimultaneousHandsAndControllers;
} XrSystemSimultaneousHandsAndControllersPropertiesMETA;
typedef struct XrSimultaneousHandsAndControllersTrackingResumeInfoMETA {
    XrStructureType type;
    const void* XR_MAY_ALIAS next;
} XrSimultaneousHandsAndControllersTrackingResumeInfoMETA;
typedef XrResult(XRAPI_PTR* PFN_xrResumeSimultaneousHandsAndControllersTrackingMETA)(
    XrSession session, const XrSimultaneousHandsAndControllersTrackingResumeInfoMETA* resumeInfo);
#endif
