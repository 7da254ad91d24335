/*
 * Draws the step buttons with the sampler, the picker of the upres method, and the button that
 * converts, with its settings. The buttons send a signal and change nothing themselves, while the
 * picker, the switch and the number field write to the settings at once. The raise button's
 * popover holds guiUpres, the convert button's holds addConversionSettings. The hover preview
 * reads the frame's last child, so its call must directly follow the button it is for.
 */
#include "editor/panels/GuiResolution.h"

#include <algorithm>
#include <array>
#include <span>

#include "editor/editing/Editor.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/panels/GuiAccessibleState.h"
#include "editor/settings/EditingSettings.h"
#include "engine/core/Log.h"
#include "engine/reflect/FeatureFlags.h"
#include "sculpt/ops/resolution/ResolutionChange.h"
#include "sculpt/volume/UpresMethod.h"
#include "ui/signals/Payloads.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/PopoverParts.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/value/NumericInput.h"
#include "ui/widgets/value/Pickers.h"
#include "ui/widgets/value/Toggles.h"

namespace zq {

using namespace zgui;

namespace {

struct UpresChoice {
    LocString label;
    UpresMethod method;
};

const std::array<UpresChoice, 3> kUpresChoices{{{"Setting.UpresMethodLegacy", UpresMethod::Legacy},
                                                {"Setting.UpresMethodSmooth", UpresMethod::Cubic},
                                                {"Setting.UpresMethodSmart", UpresMethod::BiggerBetterMLP}}};
/// The learned method is the last choice, and is offered only with its feature.
constexpr size_t kChoicesWithoutSmart = 2;

constexpr int32_t kLeastConversionResolution = 32, kGreatestConversionResolution = 2048;
/// Around the conversion settings, in interface units.
constexpr float kConversionPopoverPadding = 12;

// A prefix of a static table, so the span stays valid after the return; the order of the table
// decides what is left out without the feature.
std::span<const UpresChoice> upresChoices() {
    return std::span(kUpresChoices).first(feature::smartUpres.get() ? kUpresChoices.size() : kChoicesWithoutSmart);
}

/// Hovering a control that changes resolutions shows the resolution of what it would change.
void previewResolutionOnHover(bool hovered) {
    // Raised again in each frame of the hover; nothing is raised when it ends.
    if (hovered) raise(Signal::ShowCurrentResolution);
}

// `command` is the payload that the button itself sends, so the shortcut shown belongs to the same
// action.
Tooltip commandTooltip(LocString title, SignalPayload command, bool compact) {
    return {.title = std::move(title),
            .shortcut = command,
            .placement = compact ? Placement::Above : Placement::AtDwellPoint};
}

// Both controls edit a local copy that is stored only when it differs, so an open popover does not
// write the settings in each frame.
void addConversionSettings() {
    bool subdivide = settings::meshToMorvaneSubdivide.get();
    gui().add(Switch{.label = "Setting.Subdivision", .value = &subdivide, .stretchy = true});
    if (subdivide != settings::meshToMorvaneSubdivide.get()) settings::meshToMorvaneSubdivide.set(subdivide);

    int32_t resolution = settings::meshToMorvaneResolution.get();
    gui().add(NumericInput{.label = "ActionsMenu.ConvertToMorvaneResolution",
                           .value = &resolution,
                           .min = kLeastConversionResolution,
                           .max = kGreatestConversionResolution});
    // Holds the range whatever the field leaves in the value. A stored value outside it is
    // corrected as soon as the settings are drawn: 4096 becomes 2048, differs from the setting and
    // is written back.
    resolution = std::clamp(resolution, kLeastConversionResolution, kGreatestConversionResolution);
    if (resolution != settings::meshToMorvaneResolution.get()) settings::meshToMorvaneResolution.set(resolution);
}

} // namespace

void guiResolution(const GuiAccessibleState& state, const ResolutionControls& controls) {
    if (!controls.noHeader) gui().add(Detail{.label = "ActionsMenu.Resolution.Header"});
    const auto row = gui().add(Row{.hugV = true, .zone = {.enabled = controls.enabled}});
    // The step buttons take the caller's look; the sampler keeps the toolkit's, with its label, in every row.
    const auto addStepButton = [&](SvgIcon icon, SignalPayload command, LocString tooltip,
                                   std::optional<Popover> popover, std::source_location site) {
        // Both step buttons are added from this one statement, so the id comes from the caller's
        // line; with idOf() alone they would share an id.
        gui().add(ActionButton{.icon = icon,
                               .signal = command,
                               .quiet = controls.quiet,
                               .stretchy = controls.stretchy,
                               .zone = {.id = ZoneGui::idOf(site),
                                        .enabled = controls.enabled,
                                        .size = controls.size,
                                        .popover = std::move(popover)}}
                      .setTooltip(commandTooltip(std::move(tooltip), command, controls.compactTooltip)));
        previewResolutionOnHover(gui().frame().lastChild.zone && gui().frame().lastChild.inScope);
    };
    const SignalPayload lower{Signal::ResolutionChange, StepDirection::Decrease},
        raiseResolution{Signal::ResolutionChange, StepDirection::Increase};
    addStepButton(SvgIcon::Minus, lower, "Tt.ActionDecreaseResolution", {}, std::source_location::current());
    // Captures nothing, so it holds no reference to this call's locals whenever the popover runs
    // it.
    const auto upresPopover = [] {
        _guiPopoverHeader("Setting.UpresMethod", false);
        guiUpres();
    };
    addStepButton(SvgIcon::Plus, raiseResolution, "Tt.ActionIncreaseResolution", Popover{.content = upresPopover},
                  std::source_location::current());
    // Without an arbiter nothing counts as sampling. While a sampling runs, the button is
    // disabled, so a second cannot be started from here.
    const bool sampling = state.arbiter && state.arbiter->isRunning(Interaction::ResolutionSample);
    const SignalPayload sample{Signal::ResolutionSample};
    gui().add(ActionButton{.icon = SvgIcon::ColorPicker,
                           .label = "ActionsMenu.Resolution.Picker",
                           .signal = sample,
                           .stretchy = true,
                           .zone = {.enabled = !sampling}}
                  .setTooltip(commandTooltip("Tt.ResolutionPicker", sample, false)));
    previewResolutionOnHover(gui().frame().lastChild.zone && gui().frame().lastChild.inScope);
}

void guiUpres(float width) {
    const std::span<const UpresChoice> choices = upresChoices();
    // The method that a raise would use, which is the stored one only where it can run.
    const UpresMethod current = getUpresMethod();
    // The current method can be missing from the offered ones; the picker then shows the first
    // entry with a warning in the log, and the method itself stays as it is until the user picks.
    const auto found = std::ranges::find(choices, current, &UpresChoice::method);
    int32_t position = 0;
    if (found == choices.end())
        logWarning("Upres method not found in list: {}; displaying {}", current, choices[0].method);
    else
        position = int32_t(found - choices.begin());

    // Sized for the whole table, of which only the offered choices are filled and handed on:
    // without the feature, the first two of three. It must outlive the add below, which takes a
    // span of it.
    std::array<LocString, kUpresChoices.size()> labels;
    std::ranges::transform(choices, labels.begin(), &UpresChoice::label);
    const auto body = [] {
        guiTitledTooltipBody("Setting.UpresMethod", "Setting.UpresMethod.Tooltip", kTooltipCardWidth,
                             kTooltipCardPadding);
    };
    // `position` counts within `choices`, from which the labels were made in the same order, so it
    // leads back to the method.
    if (gui().add(Picker{.value = &position,
                         .labels = std::span(labels).first(choices.size()),
                         .zone = {.width = width, .tooltip = Tooltip{.body = body, .placement = Placement::Above}}}))
        setUpresMethod(choices[size_t(position)].method);
}

// The button carries its command with or without a selected model; only the settings popover
// depends on one. `iconOnly` drops the label, and the tooltip still names the action.
void guiConvertToMorvane(const Editor& editor, std::optional<Size> size, bool iconOnly, bool quiet) {
    const SignalPayload command{Signal::ConvertToMorvane};
    std::optional<Popover> settingsPopover;
    if (editor.instanceCache().selectedModelCount > 0)
        settingsPopover = Popover{.content = addConversionSettings,
                                  .placement = Placement::Below,
                                  .padding = Insets::all(kConversionPopoverPadding)};
    gui().add(ActionButton{.icon = SvgIcon::Voxels,
                           .label = iconOnly ? LocString{} : LocString{"ActionsMenu.ConvertToMorvane"},
                           .signal = command,
                           .quiet = quiet,
                           .stretchy = true,
                           .zone = {.size = size,
                                    .popover = std::move(settingsPopover),
                                    .tooltip = commandTooltip("Tt.ActionMeshToSdf", command, true)}});
    previewResolutionOnHover(gui().frame().lastChild.zone && gui().frame().lastChild.inScope);
}

} // namespace zq
