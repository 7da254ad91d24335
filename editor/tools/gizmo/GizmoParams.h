#pragma once

#include <array>
#include <string_view>

#include "engine/core/Namespaces.h"
#include "engine/reflect/RTTIObject.h"

namespace zq {

/// The sizes, thresholds and colours of the transform gizmo. Lengths are in a space that the handles' view scale
/// carries, so that 0.01 looks like a centimetre seen from a metre through a 45° view; angles in radians, times in
/// seconds. Colours are 0xAABBGGRR.
class GizmoParams : public RTTIObject {
    MORVANE_RTTI_OBJECT(GizmoParams, RTTIObject);

public:
    /// Of each handle family X, Y, Z and the scale knob: standard, hover and focus, each a main and an alt colour.
    static constexpr int kStateColorsPerFamily = 6;
    /// Of each axis: axis line, pie fill, cursor line, delta background, delta text, guide fill out, guide fill in.
    static constexpr int kAxisColorsPerAxis = 7;
    enum AxisColor : int { AxisLine, PieFill, CursorLine, DeltaBackground, DeltaText, GuideFillOut, GuideFillIn };

    GizmoParams();

    float kAxisTranslateRadius = 0.0032447188f;
    float kAxisTranslateHeight = 0.008111797f;
    float kAxisTranslateBevel = 0.0013519662f;
    /// Beyond the face of the gizmo's box.
    float kAxisTranslatePos = 0.1f;
    float kAxisTranslateHitzoneRadius = 0.01f;
    float kAxisTranslateHitzoneHeight = 0.012747f;
    float kAxisRotateRadius = 0.022f;
    float kAxisRotateR0 = 0.0013f;
    float kAxisRotateR1 = 0.0057f;
    float kAxisRotateHeight = 0.0077f;
    float kAxisRotateHitzoneRadius = 0.038187f;
    float kAxisRotateHitzoneHeight = 0.001401f;
    /// Rotation snaps in 15° steps beyond this distance from the centre, in 22.5° steps within it.
    float kAxisRotateSnapRadius = 0.1f;
    float focusScale = 1.2f;
    float downR0Factor = 0.6f;
    float axisLineThickness = 0.0006f;
    float transitionTime = 0.04f;
    float kPlanarTranslateHalfext_xy = 0.004744052f;
    float kPlanarTranslateHalfext_z = 0.0006641673f;
    float kPlanarTranslateRounding = 0.00090999546f;
    float kPlanarTranslateBevel = 0.00046146687f;
    float kPlanarTranslateHitzoneRadius = 0.019945f;
    float kPlanarTranslateHitzoneHeight = 0.004698f;
    float kRotateAndPlanarPos = 0.04f;
    float kUniformScaleRadius = 0.005f;
    /// Kept and stored; the knob's placement does not read it.
    float kUniformScalePos = 0.07f;
    float kUniformScaleHitzoneRadius = 0.01f;
    /// An arrow closer than this to the view direction is hidden.
    float translateHideAngle = 0.47123894f;
    float cameraGizmoDesaturation = 0.5f;
    float backFacingThreshold = -0.3f;
    float viewAlignmentThreshold = 0.8f;
    std::array<uint32_t, 4 * kStateColorsPerFamily> stateColors;
    std::array<uint32_t, 3 * kAxisColorsPerAxis> axisColors;

    uint32_t axisColor(int axis, AxisColor which) const { return axisColors[axis * kAxisColorsPerAxis + which]; }
};

/// The one set that all gizmo code reads; main thread only.
GizmoParams& gizmoParams();

/// Reads the named file of the data folder's "vireo" folder into `gizmoParams`: what it does not hold takes its
/// default. False, with the values unchanged, when it cannot be opened; false when it cannot be read.
bool loadGizmoParams(std::string_view fileName);
/// Writes the reflected values of `gizmoParams` to the named file beside it.
void saveGizmoParams(std::string_view fileName = "gizmo.yaml");

} // namespace zq
