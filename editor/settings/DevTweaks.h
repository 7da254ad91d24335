#pragma once

#include <cstdint>

namespace zq {

/// The add-material tool's preview styles, in the order the developer window lists them.
enum class MaterialToolVisual : int32_t { SolidSweep, SolidSweepPending, Solid, Ghost, Axis };

/// Process-wide switches of the cameras, the pointer, the gizmo and the debug visuals that the "Dev Tweaks" window
/// edits. They start at these values in every process and are never saved. Main thread.
struct DevTweaks {
    // Orbit camera
    bool autoCenter = false;
    bool disableOrientToWorkingPlane = false;
    bool disableClampPitch = false;
    bool showFocusingMetrics = false;
    // Working camera
    bool disableSnapTo90 = false;
    bool disableOrientToCamera = false;
    // Interface
    bool useSurfaceProjectRay = true;
    float slopProjectForward = 0;
    float slopBackProject = 0;
    float pointerMoveAside = 0;
    // Gizmo
    bool showHitboxes = false;
    bool hideBackFacingHandles = true;
    // Visuals
    bool showGroupOrigin = false;
    bool showLayerOrigin = false;
    bool showHoveredOrigin = false;
    bool showHoveredCenter = false;
    bool showBrushBounds = false;
    bool showInstanceBounds = false;
    // Brush
    MaterialToolVisual materialToolVisual = MaterialToolVisual::SolidSweep;

    /// The pointer pushed slightly aside and projected onto the surface.
    void applyPelagoStylePreset() {
        pointerMoveAside = -0.007f;
        useSurfaceProjectRay = true;
    }
    /// The pointer along the eye's ray, with slop both ways.
    void applyEyeRayPreset() {
        slopProjectForward = 320;
        slopBackProject = 300;
        pointerMoveAside = 0;
        useSurfaceProjectRay = false;
    }
};

DevTweaks& devTweaks();

} // namespace zq
