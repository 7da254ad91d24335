/*
 * Expands a short list of labelled inputs into a table with one entry per NamedInput, so that a
 * lookup is a plain array index. The list is sparse and its rows may stand in any order; the table
 * is dense and follows the numbering of the enum. namedInputInfo builds the table on its first
 * call and hands out references into it from then on. isPrimaryLocation does not use the table and
 * sorts controller places case by case.
 */
#include "editor/input/NamedInputInfo.h"

#include <array>

#include "engine/core/Assert.h"

namespace zq {
namespace {

using enum NamedInput;

// One row of the list: `input` picks the table entry that the other two fields fill.
struct LabelledInput {
    NamedInput input;
    SvgIcon icon;
    const char* text;
};

// An input without a row keeps the defaults of NamedInputInfo. A row may have a text but no icon,
// as StrokeParamA does, so the icon alone does not tell whether an input has a label.
constexpr LabelledInput kLabelledInputs[] = {
    {OpenPalette, SvgIcon::OpenPalette, "NamedInput.OpenPalette"},
    {GripAdjust, SvgIcon::Placeholder, "NamedInput.GripAdjust"},
    {SupportTool3D, SvgIcon::ToolSmooth, "NamedInput.SupportTool3D"},
    {CommandModifierAngleSnap, SvgIcon::ConstraintAngle, "NamedInput.CommandModifierAngleSnap"},
    {QuickCopyModifier, SvgIcon::Duplicate, "NamedInput.QuickCopyModifier"},
    {SwitchToolPolarity, SvgIcon::SwitchToolPolarity, "NamedInput.SwitchToolPolarity"},
    {Undo, SvgIcon::Undo, "NamedInput.Undo"},
    {Redo, SvgIcon::Redo, "NamedInput.Redo"},
    {Selection, SvgIcon::ToolSelect, "NamedInput.Selection"},
    {Cancel, SvgIcon::Cancel, "NamedInput.Cancel"},
    {Delete, SvgIcon::Delete, "NamedInput.Delete"},
    {Hide, SvgIcon::VisibleOff, "NamedInput.Hide"},
    {ShowAll, SvgIcon::VisibleOn, "NamedInput.ShowAll"},
    {ScopeModifier, SvgIcon::ScopeIn, "NamedInput.ScopeModifier"},
    {ScopeOut, SvgIcon::ScopeOut, "NamedInput.ScopeOut"},
    {ScopeDirect, SvgIcon::ScopeIn, "NamedInput.ScopeDirect"},
    {CameraModifierVR, SvgIcon::Hand, "NamedInput.CameraModifierVR"},
    {CameraModifierVR2, SvgIcon::Hand, "NamedInput.CameraModifierVR2"},
    {ToggleAnchorSnap, SvgIcon::ToggleAnchorSnap, "NamedInput.ToggleAnchorSnap"},
    {FlipGesture, SvgIcon::Flip, "NamedInput.FlipGesture"},
    {Resize, SvgIcon::Resize, "NamedInput.Resize"},
    {ResizeUniform, SvgIcon::Resize, "NamedInput.ResizeUniform"},
    {ResizeUniformInPlaneModifier, SvgIcon::Placeholder, "NamedInput.ResizeUniformInPlaneModifier"},
    {GizmoToggle, SvgIcon::Gizmo, "NamedInput.GizmoToggle"},
    {MenuPageRight, SvgIcon::ChevronRight, "NamedInput.MenuPageRight"},
    {MenuPageLeft, SvgIcon::ChevronLeft, "NamedInput.MenuPageLeft"},
    {MenuPageExpand, SvgIcon::ChevronDown, "NamedInput.MenuPageExpand"},
    {MenuPageCollapse, SvgIcon::ChevronUp, "NamedInput.MenuPageCollapse"},
    {PrimaryAction, SvgIcon::Placeholder, "NamedInput.PrimaryAction"},
    {ToolApply, SvgIcon::ToolStamp, "NamedInput.ToolApply"},
    {ScaleCursorDown, SvgIcon::ChevronDown, "NamedInput.ScaleCursorDown"},
    {ScaleCursorUp, SvgIcon::ChevronUp, "NamedInput.ScaleCursorUp"},
    {StrokeParamA, SvgIcon::None, "NamedInput.StrokeParamA"},
    {StrokeParamB, SvgIcon::None, "NamedInput.StrokeParamB"},
};

std::array<NamedInputInfo, kNamedInputCount> makeTable() {
    // The braces give all entries their defaults before the rows overwrite theirs. Of two rows for
    // one input, the later would win.
    std::array<NamedInputInfo, kNamedInputCount> table{};
    for (const auto& [input, icon, text] : kLabelledInputs)
        table[static_cast<size_t>(input)] = {icon, text};
    return table;
}

} // namespace

const NamedInputInfo& namedInputInfo(NamedInput input) {
    static const std::array<NamedInputInfo, kNamedInputCount> table = makeTable();
    const auto index = static_cast<size_t>(input);
    // A value from outside the enum is reported and gets entry 0. That is SecondaryAction, which
    // has no row, so the caller sees an entry without an icon.
    if (index < table.size()) return table[index];
    MORVANE_FAIL("Bad index {}", index);
    return table.front();
}

bool isPrimaryLocation(SpatialTooltipMap location) {
    using enum SpatialTooltipMap;
    // The sides alternate in the enum: 0 to 3 are primary, 4 to 7 secondary, 8 to 13 primary, 14
    // to 19 secondary, 20 primary and 21 secondary. One comparison could not replace the cases,
    // and a new place needs a case of its own.
    switch (location) {
        case ButtonTopPrimary:
        case ButtonBottomPrimary:
        case TriggerPrimary:
        case GripPrimary:
        case UpPrimary:
        case DownPrimary:
        case LeftPrimary:
        case RightPrimary:
        case ClickStickPrimary:
        case ThumbRestPrimary:
        case SystemPrimary: return true;
        case ButtonTopSecondary:
        case ButtonBottomSecondary:
        case TriggerSecondary:
        case GripSecondary:
        case UpSecondary:
        case DownSecondary:
        case LeftSecondary:
        case RightSecondary:
        case ClickStickSecondary:
        case ThumbRestSecondary:
        case SystemSecondary: return false;
        default: MORVANE_FAIL("Missing case for {}", location); return false;
    }
}

} // namespace zq
