/*
 * Builds the column of settings for the current tool, in one layout for the select tool and
 * another for the rest. Both start with the tool's name and end in the dynamics, which
 * `_guiToolBrushDynamics` draws from pointers into the coordinator's settings; a null pointer
 * leaves its control out. Toggles write through those pointers as they are drawn, so there is no
 * separate step that applies a change. The select tool adds the selection actions and, at the
 * bottom, the node inspector, whose content decides how much height the dynamics may take.
 */
#include "editor/panels/GuiToolOptions.h"

#include <array>

#include "editor/editing/Editor.h"
#include "editor/editing/clipboard/CsgSubset.h"
#include "editor/input/InputBinder.h"
#include "editor/panels/GuiAccessibleState.h"
#include "editor/panels/GuiBrushShape.h"
#include "editor/panels/GuiToolGroups.h"
#include "editor/panels/primitives/ShapeParameters.h"
#include "editor/panels/tools/GuiSculptToolSettings.h"
#include "editor/tools/Coordinator.h"
#include "engine/core/Assert.h"
#include "engine/core/Translations.h"
#include "sculpt/kernels/StampGrid.h"
#include "sculpt/ops/plugin/ParametricStampFormula.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/notices/Feedback.h"
#include "ui/widgets/value/Pickers.h"
#include "ui/widgets/value/Slider.h"

namespace zq {

using namespace zgui;

namespace {

/// Every tool's column is this wide, whatever its tool and shape show, so that the controls that the tools share keep
/// their place. It holds the widest row, the pressure and single-shot toggles side by side.
constexpr float kColumnWidth = 256;
/// Japanese, Korean and Chinese labels of the select tool's actions need more room.
constexpr float kWideColumnWidth = kColumnWidth + 10;
constexpr float kDynamicsPadding = 16;
// Limits, not fixed heights: controls that need more room scroll inside them.
constexpr float kDynamicsMaxHeight = 560, kCompactDynamicsMaxHeight = 280;
constexpr Insets kSelectActionsMargin = Insets::sides(16, 16, 16, 8);

/// Pressure on lets the press scale the stroke down to this; off holds it at full strength.
constexpr float kPressureOnMinimum = 0.05f, kPressureOff = 1;
/// The lazy slider shows the string's length as a fraction of this, in scene units.
constexpr float kLazyRadiusScale = 0.045f;
// The low end of the lazy and steady sliders, so that neither is dragged down to zero; for the
// lazy string it comes to 0.01 * 0.045 = 0.00045 scene units. Turning the smoothing off is left to
// the buttons.
constexpr float kLeastSmoothing = 0.01f;

// Runs parallel to `kFalloffIcons`: a label and its icon share an index, so a curve that is added
// or moved here has to be added or moved there too.
const std::array<LocString, 5> kFalloffLabels{"Tool.FalloffCurves.SmoothStep", "Tool.FalloffCurves.Smooth",
                                              "Tool.FalloffCurves.SmoothOut", "Tool.FalloffCurves.Sharp",
                                              "Tool.FalloffCurves.Linear"};
constexpr std::array<SvgIcon, 5> kFalloffIcons{SvgIcon::FalloffCurveSmoothStep, SvgIcon::FalloffCurveSmooth,
                                               SvgIcon::FalloffCurveSmoothOut, SvgIcon::FalloffCurveRoot,
                                               SvgIcon::FalloffCurveLinear};

/// The input in use in this frame, whose values a setting kept for each input shows. The coordinator learns of a change
/// only after the interface has been drawn.
InputType frameInputType() {
    return inputBinder().isDown(NamedInput::SpatialInputInUse) ? InputType::Spatial : InputType::Mouse;
}

/// The current tool's live values, each null when the tool lacks the setting.
struct ToolSettings {
    int32_t* brushFormat;
    bool* single;
    float* pressureMin;
    bool* lazy;
    float* lazyRadius;
    bool* steady;
    float* steadyAmount;
    float* scale;
    float* hardness;
    float* strength;
    float* colorIntensity;
    float* compressibility;
    int32_t* falloffCurve;
    float* spacing;

    // Asks for all the settings under one tool and one input, so that the pointers belong
    // together. They point at the coordinator's own values, and a write through them needs no
    // copying back. Build a new set for each draw, as the tool or the input may have changed since
    // the last one.
    ToolSettings(Coordinator& coordinator, ToolName tool, InputType input) {
        brushFormat = coordinator.brushFormat.entry(tool, input);
        single = coordinator.single.entry(tool, input);
        pressureMin = coordinator.pressureMin.entry(tool, input);
        lazy = coordinator.lazy.entry(tool, input);
        lazyRadius = coordinator.lazyRadius.entry(tool, input);
        steady = coordinator.steady.entry(tool, input);
        steadyAmount = coordinator.steadyAmount.entry(tool, input);
        scale = coordinator.scale.entry(tool, input);
        hardness = coordinator.hardness.entry(tool, input);
        strength = coordinator.strength.entry(tool, input);
        colorIntensity = coordinator.colorIntensity.entry(tool, input);
        compressibility = coordinator.compressibility.entry(tool, input);
        falloffCurve = coordinator.falloffCurve.entry(tool, input);
        spacing = coordinator.spacing.entry(tool, input);
    }
};

// Only the explanation differs by tool; the slider and the value behind it are the same for all.
// The two warps share one text.
LocString strengthTooltip(ToolName tool) {
    switch (tool) {
        case ToolName::ElasticWarp:
        case ToolName::InelasticWarp: return "Setting.WarpToolStrength.Tooltip";
        case ToolName::Smooth: return "Setting.SmoothToolStrength.Tooltip";
        case ToolName::Inflate: return "Setting.InflateToolStrength.Tooltip";
        default: return "Setting.AnyToolStrength.Tooltip";
    }
}

/// A slider over a fraction.
void addFractionSlider(LocString label, float* value, std::optional<LocString> tooltip,
                       std::source_location site = std::source_location::current()) {
    // The default argument for `site` is evaluated where the function is called, so each call in
    // the source gives its slider an id of its own. An id taken from this line would be the same
    // for all of them.
    gui().add(Slider{.label = std::move(label),
                     .value = value,
                     .zone = {.id = ZoneGui::idOf(site),
                              .tooltip = tooltip ? std::optional(Tooltip{.title = *tooltip}) : std::nullopt}});
}

/// The current tool's brush, or the shared one for a tool that has none of its own; null for a tool without a brush.
BrushState* brushOf(Coordinator& coordinator) {
    // Two levels of absence with different meanings: an empty optional is a tool without a brush,
    // while an optional that holds null is a tool that paints with the shared brush.
    const std::optional<BrushState*> own = coordinator.currentTool().brushState();
    if (!own) return nullptr;
    return *own ? *own : &coordinator.toolShared().sharedBrushState;
}

// The caller has to make sure that `lazy`, `lazyRadius`, `steady` and `steadyAmount` are all set,
// as they are dereferenced here without a test. The controls stay visible but disabled while the
// brush is placed by the gizmo; a tool without a brush has no placement mode to object, so they
// are enabled for it.
void addStrokeSmoothing(const ToolSettings& settings, const BrushState* brush, bool spatial) {
    const bool enabled = !brush || brush->placementMode(spatial) != PlacementMode::Gizmo;
    gui().add(Detail{.label = "ShapeParams.Smoothing", .zone = {.enabled = enabled}});
    const auto row = gui().add(Row{.alignH = Align::Divide, .hugV = true, .zone = {.enabled = enabled}});

    // The slider works on this local fraction, and the radius is written only when the slider
    // reports a change, so that merely drawing it never rewrites the setting. A radius of 0.009
    // shows as 0.009 / 0.045 = 0.2, and dragging to 0.5 stores 0.5 * 0.045 = 0.0225.
    float lazyFraction = *settings.lazyRadius / kLazyRadiusScale;
    const auto lazySlider = [&] {
        if (gui()
                .add(Slider{.label = "Setting.ToolLazy.Tooltip", .value = &lazyFraction, .min = kLeastSmoothing})
                .triggered)
            *settings.lazyRadius = lazyFraction * kLazyRadiusScale;
    };
    if (gui().add(ActionButton{.label = "ShapeParams.Lazy",
                               .selected = *settings.lazy,
                               .stretchy = true,
                               .zone = {.enabled = enabled, .popover = Popover{.content = lazySlider}}}
                      .setTooltip(Tooltip{.title = "Setting.ToolLazy.Tooltip"}))) {
        *settings.lazy = !*settings.lazy;
        // Lazy and steady exclude each other: switching one on switches the other off. Switching
        // one off leaves the other alone, so both may be off. The lengths are untouched, and a
        // mode that is switched on again has its old amount.
        if (*settings.lazy) *settings.steady = false;
    }

    // Unlike the lazy radius, this amount is stored in the slider's own units, so the slider is
    // bound to the setting itself.
    const auto steadySlider = [&] {
        gui().add(
            Slider{.label = "Setting.ToolSteady.Tooltip", .value = settings.steadyAmount, .min = kLeastSmoothing});
    };
    if (gui().add(ActionButton{.label = "ShapeParams.Steady",
                               .selected = *settings.steady,
                               .stretchy = true,
                               .zone = {.enabled = enabled, .popover = Popover{.content = steadySlider}}}
                      .setTooltip(Tooltip{.title = "Setting.ToolSteady.Tooltip"}))) {
        *settings.steady = !*settings.steady;
        if (*settings.steady) *settings.lazy = false;
    }
}

void addPressureAndSingle(const ToolSettings& settings) {
    // Leaves before the row is opened, so that a tool with neither toggle gets no empty row.
    if (!settings.pressureMin && !settings.single) return;
    const auto row = gui().add(Row{.alignH = Align::Divide, .hugV = true});
    if (settings.pressureMin) {
        // There is no flag for pressure; it is read from the minimum, and any value under 1 counts
        // as on. A minimum of 0.3 therefore shows as on, the first press makes it 1, and the next
        // makes it 0.05: the 0.3 does not come back.
        const bool pressureOn = *settings.pressureMin < kPressureOff;
        if (gui().add(ActionButton{.icon = SvgIcon::Pressure,
                                   .label = "ShapeParams.Pressure",
                                   .selected = pressureOn,
                                   .stretchy = true,
                                   .zone = {.tooltip = Tooltip{.title = "Setting.ToolPressure.Tooltip"}}}))
            *settings.pressureMin = pressureOn ? kPressureOff : kPressureOnMinimum;
    }
    if (settings.single) {
        if (gui().add(ActionButton{.icon = SvgIcon::ToolStamp,
                                   .label = "ShapeParams.Single",
                                   .selected = *settings.single,
                                   .stretchy = true,
                                   .zone = {.tooltip = Tooltip{.title = "Setting.ToolSingle.Tooltip"}}}))
            *settings.single = !*settings.single;
    }
}

/// The loaded module of a parametric stamp brush, when it has parameters to show.
ParametricStampFormula* parametricStampFormula(ToolShared& tools) {
    // The result is a bare pointer that owns nothing, and this shared pointer ends with the
    // function. Use the result within the same draw, while the cache still holds the stamp, and
    // don't store it.
    const std::shared_ptr<const ParametricStamp> stamp = tools.parametricStampCache.getStamp();
    // A missing stamp, a stamp without a formula and a formula of another class all end as null
    // here, since a `dynamic_cast` of null gives null.
    auto* formula = dynamic_cast<ParametricStampFormula*>(stamp ? stamp->formula.get() : nullptr);
    return formula && formula->isValid() && formula->getParameterCount() > 0 ? formula : nullptr;
}

/// The parameters of the brush's shape, of its primitive or of its parametric stamp's module, with the button that
/// puts them back at their defaults at the size the brush has.
void addShapeParameters(BrushState& brush, ToolShared& tools) {
    // Doubles as the choice between the two kinds below: set for a parametric stamp, null for a
    // primitive. The tests that follow return for whatever has nothing to show, before the heading
    // is added, so that no heading or reset button stands alone.
    ParametricStampFormula* formula = nullptr;
    if (brush.sourceKind() == BrushSource::ParametricStamp) {
        formula = parametricStampFormula(tools);
        if (!formula) return;
    } else if (brush.sourceKind() != BrushSource::Primitive || !brush.shapeParams() ||
               !hasVolumeShapeParameters(brush.primClass())) {
        return;
    }
    gui().add(Detail{.label = "ShapeParams.Parameters"});
    if (formula)
        _guiParametricStampParameters(formula);
    else
        guiVolumeShapeParameters(brush.primClass(), *brush.shapeParams());
    if (gui().add(ActionButton{.icon = SvgIcon::Revert,
                               .label = "ShapeParams.Reset",
                               .stretchy = true,
                               .zone = {.tooltip = Tooltip{.title = "ShapeParams.Reset.Tooltip"}}})) {
        // Both kinds reset the brush. A stamp's parameter values live in its module, so they are
        // reset separately, and the flag marks them as changed.
        brush.resetShapeParameters();
        if (formula) {
            formula->resetParameters();
            formula->parametersDirty = true;
        }
    }
}

/// The switch between the brush's formats, for a tool that has a format to choose. True when it was drawn.
bool addBrushFormat(Coordinator& coordinator) {
    // The format's entry is looked up just to learn whether the tool has one for the input in use;
    // the controls themselves work on the brush. Nothing has been drawn when this returns false,
    // and callers use the result to decide on the divider.
    BrushState* brush = brushOf(coordinator);
    if (!brush || !coordinator.brushFormat.entry(coordinator.currentToolName(), frameInputType())) return false;
    const auto palette = zgui::gui().add(Col{.hugV = true});
    _guiBrushFormat(*brush, coordinator.toolShared(), coordinator.currentTool().isVolumeTool());
    return true;
}

/// The shared heading of the tool's name and tabs.
void addToolHeader(const Coordinator& coordinator) {
    // A column of its own, without spacing, so that the name and the tabs count as one item in the
    // tool's column. It is opened even for a tool of no group, for which the header adds nothing.
    const auto header = gui().add(Col{.spacing = 0, .hugV = true});
    guiToolHeader(coordinator);
}

} // namespace

// `ToolName::Move` is the tool that the comments here call the select tool. Both layouts
// dereference the coordinator without a test and rely on the one made here.
void GuiToolOptions::gui(const GuiAccessibleState& state) {
    if (!state.coordinator) return;
    if (state.coordinator->currentToolName() == ToolName::Move)
        moveToolLayout(state);
    else
        generalLayout(state);
}

// Asks for the same tool as `gui` does before it picks the layout with the inspector: content for
// another tool would claim height for something that is not drawn.
bool GuiToolOptions::hasNodeProperties(const GuiAccessibleState& state) const {
    return state.coordinator && state.coordinator->currentToolName() == ToolName::Move &&
           m_nodeProperties.hasContent(state);
}

void GuiToolOptions::generalLayout(const GuiAccessibleState& state) {
    Coordinator& coordinator = *state.coordinator;
    // Each tool keeps its own scroll and open states.
    const auto column = zgui::gui().add(Col{.spacing = 0,
                                            .zone = {.id = ZoneGui::idOf() + uint64_t(coordinator.currentToolName()),
                                                     .width = kColumnWidth,
                                                     .maxDims = {kColumnWidth, kInfinity},
                                                     .margin = Insets::sides(0, 0, 0, 8)}});
    addToolHeader(coordinator);
    if (addBrushFormat(coordinator)) zgui::gui().add(Divider{.zone = {.size = Size::Small}});
    // No inspector follows in this layout, so the dynamics may take their full height of 560.
    _guiToolBrushDynamics(state, false);
}

void GuiToolOptions::moveToolLayout(const GuiAccessibleState& state) {
    Coordinator& coordinator = *state.coordinator;
    const wq::Language language = wqt::currentLanguage().language();
    const bool wideScript =
        language == wq::Language::jaJP || language == wq::Language::koKR || language == wq::Language::zhCN;
    // The plain width is 256, and the three wide scripts get 266. The same number is the column's
    // greatest width below, so that a long label can't push the column wider.
    const float width = wideScript ? kWideColumnWidth : kColumnWidth;
    const auto column = zgui::gui().add(Col{
        .spacing = 0, .zone = {.width = width, .maxDims = {width, kInfinity}, .margin = Insets::sides(0, 0, 0, 8)}});
    addToolHeader(coordinator);
    {
        const auto actions = zgui::gui().add(Col{.hugV = true, .zone = {.margin = kSelectActionsMargin}});
        zgui::gui().add(Detail{.label = "Tool.Select.Actions"});
        {
            const auto row = zgui::gui().add(Row{.alignH = Align::Divide, .hugV = true});
            // As with the fraction sliders, the caller's place in the source gives the id, here
            // through the lambda's own default argument. The signal is passed twice, to be given
            // on a press and to look up the shortcut for the tooltip.
            const auto addAction = [](SvgIcon icon, Signal signal, LocString tooltip,
                                      std::source_location site = std::source_location::current()) {
                zgui::gui().add(ActionButton{
                    .icon = icon,
                    .signal = SignalPayload{signal},
                    .stretchy = true,
                    .zone = {.id = ZoneGui::idOf(site),
                             .tooltip = Tooltip{.title = std::move(tooltip), .shortcut = SignalPayload{signal}}}});
            };
            addAction(SvgIcon::SelectAll, Signal::SelectAll, "Action.SelectAll.Tooltip");
            addAction(SvgIcon::DeselectAll, Signal::DeselectAll, "Action.DeselectAll.Tooltip");
            addAction(SvgIcon::InvertSelection, Signal::InvertSelection, "Action.InvertSelection.Tooltip");
        }
        Editor* editor = state.editor;
        // The button is the last term of the condition, so it is added only when the tests before
        // it hold: an editor, a scope inside a CSG node and at least one selected child. Moving it
        // forward would draw it where there is nothing to split.
        if (editor && editor->isScopeInCsg() && editor->feedback().selectedChildCount > 0 &&
            zgui::gui().add(ActionButton{.icon = SvgIcon::SelectAll,
                                         .label = "Action.SplitPrimContainer",
                                         .stretchy = true,
                                         .zone = {.tooltip = Tooltip{.title = "Action.SplitPrimContainer.Tt"}}})) {
            if (const Result split = splitPrimitiveGroup(*editor); !split) {
                // The button is offered only where a split can be made, so a refusal is a fault worth a report.
                split.error().reportAsAssertion();
                // The report above is for the developers; this tells the user that nothing was
                // split.
                toastResultError("Action.SplitPrimContainer.Fail");
            }
        }
    }
    // The select tool moves nodes and has no brush format: a format here means its settings were built wrongly.
    if (addBrushFormat(coordinator)) {
        MORVANE_FAIL("won't reach here");
        zgui::gui().add(Divider{.zone = {.size = Size::Small}});
    }
    // The inspector is asked before it is drawn, because the dynamics come first and must already
    // leave it room: 280 at most when it has content, 560 otherwise.
    _guiToolBrushDynamics(state, m_nodeProperties.hasContent(state));
    m_nodeProperties.gui(state);
}

// The buttons change nothing themselves. They give a command, and the highlighted one is read from
// the coordinator on each draw, so the highlight moves once the command has been carried out.
void GuiToolOptions::guiGizmoSpace(const GuiAccessibleState& state) {
    if (!state.coordinator) return;
    constexpr struct {
        SvgIcon icon;
        GizmoSpace space;
        const char* tooltip;
    } kSpaces[] = {{SvgIcon::GizmoSpaceLocal, GizmoSpace::Local, "Tt.GizmoSpaceLocal"},
                   {SvgIcon::GizmoSpaceParent, GizmoSpace::Parent, "Tt.GizmoSpaceParent"},
                   {SvgIcon::GizmoSpaceGlobal, GizmoSpace::Global, "Tt.GizmoSpaceGlobal"}};
    const bool spatial = inputBinder().isDown(NamedInput::SpatialInputInUse);
    for (const auto& [icon, space, tooltip] : kSpaces) {
        // One payload serves the press and the shortcut in the tooltip, so that the two can't come
        // to name different spaces.
        const SignalPayload command{Signal::ChangeGizmoSpace, space};
        // All the buttons come from this one line, so the space's value is added to the id to tell
        // them apart.
        zgui::gui().add(ActionButton{
            .icon = icon,
            .signal = command,
            .selected = state.coordinator->gizmoSpace() == space,
            .quiet = true,
            .zone = {.id = ZoneGui::idOf() + uint64_t(space),
                     .size = spatial ? Size::Large : Size::Small,
                     .tooltip = Tooltip{.title = tooltip, .shortcut = command, .placement = Placement::Above}}});
    }
}

// Draws into the container that is open at the call. A tool without dynamics still gets the padded
// column, and its own settings at the end.
void _guiToolBrushDynamics(const GuiAccessibleState& state, bool compact) {
    if (!state.coordinator) return;
    Coordinator& coordinator = *state.coordinator;
    const ToolName tool = coordinator.currentToolName();
    const InputType input = frameInputType();
    // The pointers and `spatial` come from the same reading of the input, so a value kept for the
    // headset is never shown with the rules for the mouse.
    const ToolSettings settings(coordinator, tool, input);
    BrushState* brush = brushOf(coordinator);
    const bool spatial = input == InputType::Spatial;

    const auto column =
        gui().add(Col{.hugV = true,
                      .zone = {.maxDims = {kInfinity, compact ? kCompactDynamicsMaxHeight : kDynamicsMaxHeight},
                               .overflow = Overflow::Scroll,
                               .padding = Insets::symmetric(kDynamicsPadding, 0)}});
    gui().add(Spacer{});
    // Decides on the heading and the sliders under it. Spacing, falloff and smoothing are not
    // counted, so a tool that has just those shows them without the heading.
    const bool anyDynamics = settings.single || settings.pressureMin || settings.scale || settings.hardness ||
                             settings.strength || settings.colorIntensity || settings.compressibility;
    if (anyDynamics) {
        gui().add(Detail{.label = "ShapeParams.Dynamics"});
        // `scale` is only tested here: it tells that the tool has a size, and the control edits
        // that size through the brush.
        if (settings.scale && brush) _guiShapeSize(*brush);
        if (settings.hardness)
            addFractionSlider("ShapeParams.Hardness", settings.hardness, "Settings.ToolHardness.Tooltip");
        if (settings.strength) addFractionSlider("ShapeParams.Strength", settings.strength, strengthTooltip(tool));
        if (settings.colorIntensity) addFractionSlider("Setting.ColorIntensity", settings.colorIntensity, {});
        if (settings.compressibility)
            addFractionSlider("Tool.Warp.Elastic.Compressibility", settings.compressibility,
                              "Setting.ElasticWarpToolCompressibility.Tooltip");
    }
    if (settings.spacing) addFractionSlider("Setting.Spacing", settings.spacing, "Setting.SpacingTooltip");
    addPressureAndSingle(settings);
    if (settings.falloffCurve)
        gui().add(Picker{.label = "ShapeParams.FalloffCurve",
                         .value = settings.falloffCurve,
                         .labels = kFalloffLabels,
                         .icons = kFalloffIcons,
                         .stretchy = true});
    // `addStrokeSmoothing` dereferences all four pointers, so all four are required. The select
    // tool gets these controls in the headset but not with the mouse.
    if (settings.lazy && settings.steady && settings.lazyRadius && settings.steadyAmount &&
        (spatial || tool != ToolName::Move))
        addStrokeSmoothing(settings, brush, spatial);
    if (brush) addShapeParameters(*brush, coordinator.toolShared());
    guiSculptToolSettings(state);
    gui().add(Spacer{});
}

} // namespace zq
