/*
 * Supplies the types for creating an eye tracker on a session, asking it for both eyes' gazes in
 * one call, and destroying it. The functions exist here only as pointer types, so a caller must
 * fetch their addresses from the runtime before use.
 */
#pragma once

// The records of social eye tracking, XR_FB_eye_tracking_social, as the OpenXR registry gives them, where the
// installed headers are older than the extension. Headers that have them declare them instead.

#include <openxr/openxr.h>

#ifndef XR_FB_eye_tracking_social
#define XR_FB_eye_tracking_social 1
// A handle of its own type, which can be compared with XR_NULL_HANDLE.
XR_DEFINE_HANDLE(XrEyeTrackerFB)
inline constexpr XrStructureType XR_TYPE_EYE_TRACKER_CREATE_INFO_FB = XrStructureType(1000202001);
inline constexpr XrStructureType XR_TYPE_EYE_GAZES_INFO_FB = XrStructureType(1000202002);
inline constexpr XrStructureType XR_TYPE_EYE_GAZES_FB = XrStructureType(1000202003);
inline constexpr XrStructureType XR_TYPE_SYSTEM_EYE_TRACKING_PROPERTIES_FB = XrStructureType(1000202004);
typedef enum XrEyePositionFB { XR_EYE_POSITION_LEFT_FB = 0, XR_EYE_POSITION_RIGHT_FB = 1 } XrEyePositionFB;
#define XR_EYE_POSITION_COUNT_FB 2
// The runtime reads and writes these records directly, so the order and types of their fields must
// not change.
typedef struct XrEyeTrackerCreateInfoFB {
    XrStructureType type;
    const void* XR_MAY_ALIAS next;
} XrEyeTrackerCreateInfoFB;
typedef struct XrEyeGazesInfoFB {
    XrStructureType type;
    const void* XR_MAY_ALIAS next;
    XrSpace baseSpace;
    XrTime time;
} XrEyeGazesInfoFB;
typedef struct XrSystemEyeTrackingPropertiesFB {
    XrStructureType type;
    void* XR_MAY_ALIAS next;
    // Filled in by xrGetSystemProperties when this record is chained to XrSystemProperties through
    // its next pointer.
    XrBool32 supportsEyeTracking;
} XrSystemEyeTrackingPropertiesFB;
typedef struct XrEyeGazeFB {
    // Check this for each eye before using its pose.
    XrBool32 isValid;
    XrPosef gazePose;
    float gazeConfidence;
} XrEyeGazeFB;
typedef struct XrEyeGazesFB {
    XrStructureType type;
    void* XR_MAY_ALIAS next;
    // Indexed by XrEyePositionFB: gaze[0] is the left eye, gaze[1] the right.
    XrEyeGazeFB gaze[XR_EYE_POSITION_COUNT_FB];
    XrTime time;
} XrEyeGazesFB;
typedef XrResult(XRAPI_PTR* PFN_xrCreateEyeTrackerFB)(XrSession session, const XrEyeTrackerCreateInfoFB* createInfo,
                                                      XrEyeTrackerFB* eyeTracker);
typedef XrResult(XRAPI_PTR* PFN_xrDestroyEyeTrackerFB)(XrEyeTrackerFB eyeTracker);
typedef XrResult(XRAPI_PTR* PFN_xrGetEyeGazesFB)(XrEyeTrackerFB eyeTracker, const XrEyeGazesInfoFB* gazeInfo,
                                                 XrEyeGazesFB* eyeGazes);
#endif
