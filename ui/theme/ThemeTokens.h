/*
 * Declares the tokens by which the rest of the theme code asks for a colour, a size or a font, and
 * the states that a colour can have. An enumerator's name is its key in a theme file, and its
 * number is its slot in the arrays of `Theme`. Files hold names and no numbers, so tokens can be
 * reordered without touching them, but a renamed token no longer finds its old entry. `Count` must
 * stay last, as it gives the arrays their length. The order of `ElementState` must match the order
 * in which the `Theme` constructor lists the four colours.
 */
#pragma once

#include "engine/core/NamedEnum.h"
#include "engine/core/Namespaces.h"

// The names of the values in the theme files. Widgets take their colours from zgui::ColorToken instead.
namespace zq {

// Keys of `colors.yaml`. `None` is 0, `AboutInfoBackground` 1 and `AboutLabel` 2, so the entry
// named "AboutLabel" is resolved into slot 2 of the colour table. `None` has a slot of its own,
// which is also the one read for a token out of range, so it must stay first. The numbers are held
// in a `uint8_t`, which ends at 255, and `Count` has to fit in it as well. A new token needs an
// entry in the file; until then it is drawn in the fallback colour.
MORVANE_NAMED_ENUM(
    ThemeColorToken, uint8_t, None, AboutInfoBackground, AboutLabel, AboutSelected, ActionButtonBackground,
    ActionButtonBackgroundSelected, ActionButtonBorder, ActionButtonBorderSelected, ActionButtonDeleteBorder,
    ActionButtonDeleteBackground, ActionButtonIcon, ActionButtonIconSelected, ActionButtonLabel,
    ActionButtonLabelSelected, ActionContainerBackground, ApplicatorBase, ApplicatorTip, BoldText,
    ButtonGroupHeaderLabel, ButtonGroupHeaderLabelSelected, MorvaneToolOutline, ComponentDisplayBackground,
    ComponentDisplayBorder, ComponentDisplayLabel, ComponentLabel, ComponentLabelGreen, ComponentLabelBlue,
    ComponentSelected, CompoundBorder, CompoundBorderSelected, ContainerBackground, DialogActiveBackground,
    DialogActiveBorder, DialogActiveIcon, DialogActiveLabel, DialogButtonBackground, DialogButtonBorder,
    DialogButtonIcon, DialogButtonLabel, DividerBackground, EmphasizedContainerBackground, EraseToolOutline,
    FocusForeground, FocusBackground, GroupHeaderIcon, GroupHeaderLabel, ImGuiBorder, ImGuiButton, ImGuiButtonActive,
    ImGuiButtonHovered, ImGuiCheckMark, ImGuiCloseButton, ImGuiCloseButtonActive, ImGuiCloseButtonHovered, ImGuiFrameBg,
    ImGuiFrameBgActive, ImGuiFrameBgHovered, ImGuiHeaderActive, ImGuiScrollbarGrab, ImGuiScrollbarGrabActive,
    ImGuiScrollbarGrabHovered, ImGuiTextSelectedBg, ImGuiWindowBackground, ImGuiWindowTitle, ImGuiWindowTitleActive,
    IncrementComponentButtonBackground, IncrementComponentButtonBorder, IncrementComponentButtonIcon, InterfaceCursor,
    InterfaceRay, MenuBarBackground, MenuBarDropdownBackground, MenuBarEntryHovered, MenuBarEntrySelected, MenuBarLabel,
    MenuItemBg, MenuItemSubText, MenuItemText, MenuTopBg, MenuTopText, ModalBgDark, ModalBgLight, MirrorSymmetryPlane,
    OrbitPivot, Outline, PaintToolSilhouette, Pointer, PreMenuSideBg, ProgressBar, ProgressBarBg,
    QuietActionButtonBackground, QuietActionButtonBackgroundSelected, QuietActionButtonBorder,
    QuietActionButtonBorderSelected, QuietActionButtonIcon, QuietActionButtonIconSelected, QuietActionButtonLabel,
    QuietActionButtonLabelSelected, QuietLabel, QuietGroupHeaderIcon, QuietGroupHeaderLabel,
    QuietGroupHeaderLabelSelected, RadialSymmetryAxis, RecordButtonBackground, RecordButtonBackgroundSelected,
    RecordButtonIcon, RecordButtonIconSelected, RecordButtonLabel, RecordButtonLabelSelected, ScopeContainerBackground,
    ShapeButtonBackground, ShapeButtonIcon, ShapeButtonIconSelected, SideTabBg, SideTabText, SideTabTextSel,
    SliderPipBorder, SliderPipCenter, SliderTrack, StampFolderHeader, StampThumbnailIcon, StampThumbnailIconSelected,
    StampThumbnailFolderIcon, StampThumbnailFolderIconSelected, StampThumbnailBg, StampThumbnailBgSelected,
    StampThumbnailBorder, StampThumbnailBorderSelected, StickyNoteBackground, StickyNoteBorder, SwitchButtonBackground,
    SwitchButtonBackgroundSelected, SwitchButtonBorder, SwitchButtonBorderSelected, SwitchButtonIcon, SwitchButtonLabel,
    ToastInformativeContainerBackground, ToastLabel, ToastNegativeContainerBackground, ToastNeutralContainerBackground,
    ToastPositiveContainerBackground, ToastWarningContainerBackground, ToolSmallButtonIcon, ToolSmallButtonIconSelected,
    ToolButtonIcon, ToolButtonIconSelected, ToolButtonIconBg, ToolButtonIconBgSelected, ToolButtonIconBorder,
    ToolButtonIconBorderSelected, ToolModeButtonIcon, ToolModeButtonIconSelected, TooltipBg, TooltipText,
    WelcomeSurveyBoxBackground, WelcomeSurveyBoxButtonLabel, WelcomeSurveyBoxButtonBorder, WelcomeSurveyBoxLabel,
    WorkingPlane, WorkingPlaneAxis, WorkingPlaneGrid, WorkingPlaneUp, Count);

// Keys of `fonts.yaml`, whose entries give a line height in pixels and nothing else; a token
// without one gets 14. Some names also occur among the colour tokens, but each enum has its own
// file and table, so they do not clash. The numbers differ too: `AboutLabel` is 1 here and 2 among
// the colours, so an index from one enum must not be used with the table of another.
MORVANE_NAMED_ENUM(ThemeFontToken, uint8_t, None, AboutLabel, ActionButtonIcon, ActionButtonLabel, ComponentDisplay,
                   ComponentLabel, DetailFont, DialogButtonLabel, GroupHeaderIcon, GroupHeaderLabel, GroupHeaderLarge,
                   IncrementComponentButton, MenuItemMainFont, MenuItemSubFont, MenuTopFont, QuietActionButtonIcon,
                   QuietActionButtonLabel, QuietGroupHeaderIcon, QuietGroupHeaderLabel, QuietGroupHeaderLabelSelected,
                   QuietLabel, QuietToggleButtonIcon, RecordButtonIcon, RecordButtonLabel, ShapeButtonIcon, SideTabFont,
                   SwitchButtonLabel, ToastLabel, ToolButtonIcon, ToolModeButtonIcon, ToolSmallButtonIcon, TooltipFont,
                   WelcomeSurveyBoxFont, WelcomeHeader, WelcomeParagraph, Count);

// Keys of `sizes.yaml`, each with a plain number that is handed out unchanged, with no unit or
// scaling applied. A token that the file lacks gets 32, whatever its name suggests: without an
// entry even `ZeroRounding` would be 32 and not 0. A new token therefore needs its entry in the
// file before its number can be relied on. The same `uint8_t` limit holds as for the colours.
MORVANE_NAMED_ENUM(
    ThemeSizeToken, uint8_t, None, AboutLabelHeight, ActionBorderSize, ActionButtonHeight, AboutBoxWidth,
    BackPanelBevelBack, BackPanelBevelFront, BackPanelRounding, BackPanelThickness, ColorAreaHeight, ComboBoxLineHeight,
    ComponentBorder, ComponentDisplayHeight, ComponentLabelHeight, ComponentMargin, CompoundBorderSize, ContainerMargin,
    ContainerPadding, ContentLayerDepth, ControllerTooltipScale, ControllerTooltipYOffset, DetailLineHeight,
    DialogButtonBorder, DialogButtonHeight, DialogButtonPadX, DialogButtonPadY, DialogButtonRounding, DividerRadius,
    FocusThickness, FocusRounding, GroupHeaderHeight, IncrementComponentButtonHeight, IncrementComponentBorder,
    MenuItemHeight, MenuItemPadding, MenuTopHeight, MenuTopPadX, MenuTopPadY, MenuTopRounding, MenuWidth,
    PickerBoxThickness, PrefTopHeaderPadding, ProgressBarHeight, QuietActionBorderSize, QuietActionButtonHeight,
    QuietToggleButtonHeight, RecordButtonHeight, SeparatorBevelBack, SeparatorBevelFront, SeparatorRounding,
    ShapeButtonHeight, SideTabHeight, SideTabMargin, SideTabMarginZ, SliderHeight, Spacing, SpacingSmall, SpacingMedium,
    SpacingLarge, StampFolderHeaderRounding, StampFolderLipHeight, StampAddButtonSize, StampPickerRounding,
    StampPickerBevel, StampThumbnailBorderSize, SwitchButtonHeight, SwitchComponentHeight, SymmetryRadialIconSize,
    SymmetryRadialThickness, SymmetryPlanarIconSize, SymmetryPlanarThickness, ThinBorder, ThinBorderRounding,
    ToastHeight, ToggleButtonBackgroundDepth, ToolButtonHeight, ToolSmallButtonHeight, ToolModeButtonHeight,
    ToolShapeHeight, TooltipPadding, VisualsIntersectionLineWidth, VisualsXRayBaseOpacity, VisualsXRayExponent,
    VisualsXRayHighAngle, VisualsXRayLowAngle, VisualsXRayBaseOpacityOccluded, VisualsXRayExponentOccluded,
    VisualsXRayHighAngleOccluded, VisualsXRayLowAngleOccluded, WelcomeHeight, WelcomeWidth, WelcomeImgWidth,
    WelcomeSurveyBoxBorder, WelcomeSurveyBoxHeight, WelcomeSurveyBoxRounding, ZeroRounding, Count);

/// Which of a colour token's four colours is meant. The tool outlines use them as two pairs: idle, then applying.
MORVANE_NAMED_ENUM(ElementState, uint8_t, Default, Hovered, Down, Disabled, Count);

} // namespace zq
