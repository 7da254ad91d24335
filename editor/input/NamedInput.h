#pragma once

#include "engine/core/NamedEnum.h"
#include "engine/core/Namespaces.h"

namespace zq {

/// What the editor asks about instead of keys and buttons. One that no device is bound to is never down.
MORVANE_NAMED_ENUM(NamedInput, uint8_t, SecondaryAction, SecondaryActionDesktop, SecondaryActionSpatial, OpenPalette,
                   OpenColorPicker, OpenRightClickMenu, GripAdjust, SupportTool2D, SupportTool3D, ShiftModifier,
                   CommandModifier, CommandModifierAngleSnap, AlongNormal, QuickCopyModifier, QuickLinkedCopyModifier,
                   SwitchToolPolarity, Quicksave, Undo, Redo, MakeStamp, PaintBucketLayers, MirrorCopy, RadialCopy,
                   BreakMirrorGroup, BreakRadialGroup, BreakArrayGroup, Selection, Cancel, Delete, Hide, ShowAll,
                   ScopeModifier, ScopeIn, ScopeOut, ScopeDirect, FewerCopies, MoreCopies, AddLayer, SceneGrab,
                   CameraFly, CameraModifier, CameraModifierVR, CameraModifierVR2, CameraOrbit, CameraOrbitSnapped,
                   CameraPan, CameraZoom, WorkingPlaneCenterAndOrbit, WorkingPlaneModifier, ToggleSurfaceProject,
                   ToggleWorkingPlaneProject, ToggleAnchorSnap, FlipGesture, Resize, ResizeUniform,
                   ResizeUniformModifier, ResizeUniformInPlaneModifier, ScrubBrushParams, QuickTweakNode, Rotate,
                   RotateSnapModifier, RotatePosX, RotateNegX, RotatePosY, RotateNegY, RotatePosZ, RotateNegZ, SendBack,
                   BringForward, IncreaseRadialSymmetryCount, DecreaseRadialSymmetryCount, IncreaseShapeSidesCount,
                   DecreaseShapeSidesCount, GizmoReset, GizmoToggle, GizmoSpace, MenuPageRight, MenuPageLeft,
                   MenuPageExpand, MenuPageCollapse, ToggleToolLog, AnchorReset, PrimaryAction, PrimaryActionDesktop,
                   PrimaryActionSpatial, ScrollDeltaDesktop, ScrollDeltaSpatial, ToolApply, BooleanApply,
                   ScaleCursorDown, ScaleCursorUp, HardnessDown, HardnessUp, QuickTuneParameterDown,
                   QuickTuneParameterUp, QuickTuneParameter2Down, QuickTuneParameter2Up, FovDecrease, FovIncrease,
                   CameraForward, CameraBack, CameraLeft, CameraRight, CameraUp, CameraDown, CameraZoomIn,
                   CameraZoomOut, StrokeParamA, StrokeParamB, TuneParamA, TuneParamB, RugFromPrimaryDevice,
                   RugFromSupportDevice, RugFromHeadset, RugFromScene, PointerDelta, PointerPosition, PointerLogical,
                   PenPosition, PenTwist, PenTilt, PenInverted, WindowHovered, WindowExtent, WindowContentScale,
                   SpatialInputInUse, PointerInputInUse, AmGuiUp, AmGuiDown, AmGuiLeft, AmGuiRight, AmGuiHideShow,
                   CalibrateView, DevTrackerMark);

inline constexpr size_t kNamedInputCount = static_cast<size_t>(NamedInput::DevTrackerMark) + 1;

/// The places on the controllers where a label can show. Primary ones are on the controller of the dominant hand,
/// secondary ones on the support controller.
MORVANE_NAMED_ENUM(SpatialTooltipMap, uint8_t, ButtonTopPrimary, ButtonBottomPrimary, TriggerPrimary, GripPrimary,
                   ButtonTopSecondary, ButtonBottomSecondary, TriggerSecondary, GripSecondary, UpPrimary, DownPrimary,
                   LeftPrimary, RightPrimary, ClickStickPrimary, ThumbRestPrimary, UpSecondary, DownSecondary,
                   LeftSecondary, RightSecondary, ClickStickSecondary, ThumbRestSecondary, SystemPrimary,
                   SystemSecondary, None);

inline constexpr size_t kSpatialTooltipMapCount = static_cast<size_t>(SpatialTooltipMap::None);

/// True for the places on the controller of the dominant hand. A value past the last place, `None` among them, is
/// reported and is on neither side.
bool isPrimaryLocation(SpatialTooltipMap location);

} // namespace zq
