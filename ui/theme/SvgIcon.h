#pragma once

#include <array>
#include <optional>

#include "engine/core/NamedEnum.h"
#include "engine/core/Namespaces.h"

namespace zq {

/// Every icon of the user interface. Those that start with "xxx_" have no settled name.
MORVANE_NAMED_ENUM(
    SvgIcon, int32_t, None, AddCircle, ArrowDown, ArrowLeft, ArrowRight, ArrowUp, Attach, Blank, BooleanIntersect,
    BooleanSplit, BooleanSubtract, BooleanUnion, Bug, CameraFocus, CameraMovie, Cancel, CaptureTypeImage, CheckboxCheck,
    CheckboxIndeterminate, Checkmark, ChevronDoubleDown, ChevronDoubleLeft, ChevronDoubleRight, ChevronDoubleUp,
    ChevronDown, ChevronLeft, ChevronRight, ChevronUp, Morvane, ClipboardCopy, ClipboardCut, ClipboardPaste, ColorFill,
    ColorPicker, ConstraintAnchor, ConstraintAngle, ConstraintAxis, ConstraintGrid, ConstraintSurface, CopyModeArray,
    CopyModeKaleidoscope, CopyModeLinked, CopyModeMirror, CopyModeRadial, CopyModeTile, Dashboard, DecreaseResolution,
    Delete, DeselectAll, DeviceDesktop, Disk, Document, Duplicate, Export, FalloffCurveLinear, FalloffCurveRoot,
    FalloffCurveSmooth, FalloffCurveSmoothOut, FalloffCurveSmoothStep, Feedback, FillCavities, Filter, Flip, Folder,
    FolderOpen, Pastrune, Gizmo, GizmoSpaceGlobal, GizmoSpaceLocal, GizmoSpaceParent, GroupAction, GuideAxis,
    GuideLinear, GuidePlanar, Hamburger, Hand, Hold, Home, IncreaseResolution, InvertSelection, Keyboard, Layer,
    LazyCursor, LightEnvironment, LightSun, Lightbulb, LightingImageBased, LinkBreakAction, LinkGeneric, ListFlat,
    ListHierarchical, LockOff, LockOn, Material, PelagoParticles, PelagoSheets, PelagoStrokes, Merge, MessageAlert,
    MessageCheckCircle, MessageHelp, MessageInfo, MessageWarning, Minus, MoreHorizontal, MoreVertical, NewDocument,
    ObjectParametric, ObjectParametricAdd, OpenPalette, Paintbrush, PanelClose, PanelMinimize, PanelPinOff, PanelPinOn,
    PauseCircle, Placeholder, PlayCircle, Plus, Pressure, PrimitiveGroup, PropertiesOpen, Recenter, Redo,
    ReferencePointCenter, ReferencePointOrigin, Refresh, Rename, Replace, ResetRotate, Resize, ResizeUniformModifier,
    Revert, RotateRight, Sample, SceneGraphOpen, ScopeIn, ScopeOut, Search, SelectAll, Selection, SetCustomPoint,
    Settings, ShadedCube, ShapeCapsule, ShapeCircleNew, ShapeContinuousSphere, ShapeCube, ShapeCylinder, ShapeEgg,
    ShapeGouge, ShapeMuscle, ShapeNgon, ShapeSphere, ShapeSquareNew, ShapeTorus, ShapeWedge, Shell, Shuffle, SkyImage,
    SmoothAverage, SmoothFill, SmoothFlatten, SplitByIslands, StatusLight, SteadyCursor, SwitchToolPolarity,
    SymmetryKaleidoscope, SymmetryMirror, SymmetryRadial, ToggleAnchorSnap, ToolBuildup, ToolCrease, ToolCrop,
    ToolErase, ToolFlatten, ToolInflate, ToolMask, ToolModeContinuous, ToolMove, ToolPinch, ToolPolish, ToolSelect,
    ToolSmooth, ToolSplit, ToolStamp, ToolStampAdd, ToolSurfacePaint, Undo, UngroupAction, ViewGrid, VisibleOff,
    VisibleOn, Voxels, WarpModeElastic, WarpModeInelastic, WorkingPlane, Wrench, YouTube, xxx_3DAxis,
    xxx_ArrayDuplicateBreak, xxx_Carve, xxx_CloudStatusDisconnected, xxx_ColorTest0, xxx_ColorTest1, xxx_ColorTest2,
    xxx_DuplicateRadialRotateBreak, xxx_Edit, xxx_FlyCamera, xxx_ImageAdd, xxx_LayerAdd, xxx_LayersLinked,
    xxx_LightArea, xxx_MirrorDuplicateBreak, xxx_Placeholder, xxx_Polygons, xxx_ReleaseNotes, xxx_RemoveFloaters,
    xxx_RepeatRadial, xxx_SpotLight, xxx_Strength, xxx_Switch, xxx_Taper, xxx_TexelDensity, xxx_UserAvatar,
    xxx_ViewTransparency, xxx_WarpContinous);

inline constexpr size_t kSvgIconCount = static_cast<size_t>(SvgIcon::xxx_WarpContinous) + 1;

/// Says where each icon is in the font system's albums. Read-only, for any thread.
class SvgIconTable {
public:
    /// From a JSON array whose n-th element names the glyph in slot n. Faults are reported, and leave icons without a
    /// slot.
    explicit SvgIconTable(std::string_view json);

    /// Reads the shipped albums' list of names from the data folder; without it, no icon has a slot.
    static SvgIconTable load();
    /// The table of the shipped albums, loaded on first use.
    static const SvgIconTable& instance();

    /// None for an icon that draws nothing.
    std::optional<int32_t> find(SvgIcon icon) const;

private:
    std::array<std::optional<int32_t>, kSvgIconCount> m_slots;
};

} // namespace zq

namespace zgui {
using zq::SvgIcon;
}
