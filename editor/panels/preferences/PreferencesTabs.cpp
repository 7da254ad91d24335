/*
 * Draws the controls of the preferences tabs and ties them to their settings. The small helpers
 * pair a label with a widget: switches and sliders edit the setting's own value and then notify
 * it, while pickers work on a copy and store it when it differs. The controls are added afresh on
 * each pass, so one added later in a tab already sees what an earlier one changed. Values that
 * must last between passes, such as a scale drag or the last frame rate, are kept in statics.
 * Interface scales are not written here but sent out as signals.
 */
#include "editor/panels/preferences/PreferencesTabs.h"

#include <cmath>

#include "editor/input/InputBinder.h"
#include "editor/panels/GuiResolution.h"
#include "editor/panels/preferences/LanguageChoice.h"
#include "editor/settings/EditingSettings.h"
#include "editor/settings/InterfaceSettings.h"
#include "editor/settings/ViewSettings.h"
#include "editor/settings/VrSettings.h"
#include "engine/analytics/AnalyticsSettings.h"
#include "engine/core/LocalizedNumbers.h"
#include "engine/reflect/FeatureFlags.h"
#include "engine/reflect/ShellSettings.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/PopoverParts.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/value/Pickers.h"
#include "ui/widgets/value/Toggles.h"

namespace zq {
namespace {

using namespace zgui;

constexpr float kPickerWidth = 264;
constexpr float kLeastTrackWidth = 200;
constexpr float kSectionInset = 2;
/// The interface scales that the sliders offer.
constexpr float kLeastUiScale = 0.75f, kGreatestUiScale = 1.25f;
// The scale signals carry whole percentages, so 0.75 to 1.25 goes out as 75 to 125.
constexpr float kPercent = 100;
/// The trigger's dead zones are set within the upper half of its travel.
constexpr float kLeastDeadZone = 0.5f, kGreatestDeadZone = 1.0f;
/// The spacing between the label and the picker of the raising method.
constexpr float kUpresRowSpacing = 8;

/// The frame rates that the limit offers, in frames a second.
constexpr float kLeastFrameRate = 10, kGreatestFrameRate = 240;

/// A label at the start of the row and its control at the end.
ContainerResult labelledRow(LocString label, std::source_location site = std::source_location::current()) {
    // The id comes from the caller's position in the source, passed down as site; with an id made
    // from this line instead, rows from different callers would share it.
    auto row = gui().add(Row{.alignH = Align::Justify, .hugV = true, .zone = {.id = ZoneGui::idOf(site)}});
    gui().add(Body{.label = std::move(label), .zone = {.size = Size::Small}});
    return row;
}

/// A switch that edits the setting in place.
void addSwitch(LocString label, DeclaredProperty<bool>& setting, std::optional<Tooltip> tooltip = {},
               bool enabled = true, std::source_location site = std::source_location::current()) {
    // The switch writes straight into the setting through the pointer, so notifyEdited has to
    // follow when it reports a change.
    Switch toggle{.label = std::move(label),
                  .value = &setting.editInPlace(),
                  .stretchy = true,
                  .zone = {.id = ZoneGui::idOf(site), .enabled = enabled}};
    if (tooltip) toggle.setTooltip(*tooltip);
    if (gui().add(toggle)) setting.notifyEdited();
}

struct SliderRange {
    float min = 0, max = 1;
};

/// A slider that edits the setting in place, over [0, 1] unless another range is given.
void addSlider(LocString label, DeclaredProperty<float>& setting, std::optional<Tooltip> tooltip = {},
               SliderRange range = {}, bool enabled = true,
               std::source_location site = std::source_location::current()) {
    Slider slider{.label = std::move(label),
                  .value = &setting.editInPlace(),
                  .min = range.min,
                  .max = range.max,
                  .labelStyle = Slider::LabelStyle::Side,
                  .trackWidth = kLeastTrackWidth,
                  .zone = {.id = ZoneGui::idOf(site), .enabled = enabled}};
    if (tooltip) slider.setTooltip(*tooltip);
    if (gui().add(slider).triggered) setting.notifyEdited();
}

/// A picker of a copy of the setting, which is stored when the user chose another entry.
template <class Value>
void addPicker(LocString label, DeclaredProperty<Value>& setting, std::span<const LocString> labels,
               std::optional<Tooltip> tooltip = {}, std::source_location site = std::source_location::current()) {
    const auto row = labelledRow(label, site);
    // The setting's number is used as the index into the labels, so these must follow the order of
    // the setting's values.
    int32_t chosen = static_cast<int32_t>(setting.get());
    // The row already took idOf(site), so the picker takes the next number to keep the two apart.
    gui().add(Picker{.value = &chosen,
                     .labels = labels,
                     .zone = {.id = ZoneGui::idOf(site) + 1, .width = kPickerWidth, .tooltip = std::move(tooltip)}});
    // Comparing first avoids a store on each pass. With the setting at 0, picking the second entry
    // makes chosen 1, which is cast back to Value and stored.
    if (chosen != static_cast<int32_t>(setting.get())) setting.set(static_cast<Value>(chosen));
}

/// Running text across the tab, which wraps rather than widen the dialog.
void addNote(LocString text) {
    gui().add(Body{.label = std::move(text),
                   .stretchy = true,
                   .zone = {.size = Size::Small, .width = kLeastTrackWidth, .overflow = Overflow::Wrap}});
}

Tooltip tooltipText(LocString text) {
    return {.title = std::move(text)};
}

void addLanguagePicker(LanguageChoiceList* languages) {
    const auto row = labelledRow("Preferences.General.Language");
    // Without a list the labels are an empty span, which also disables the picker below.
    const std::span<const LocString> labels =
        languages ? std::span<const LocString>(languages->labels) : std::span<const LocString>();
    int32_t shown = languages && !labels.empty() ? languages->selectedRow() : 0;
    // Kept to tell a pick from a mere redraw: applyRow switches the language and stores it, so it
    // must not run on each pass.
    const int32_t before = shown;
    gui().add(Picker{.value = &shown, .labels = labels, .zone = {.enabled = !labels.empty(), .width = kPickerWidth}}
                  .setTooltip(tooltipText("Setting.Language.Tooltip")));
    if (languages && shown != before) languages->applyRow(shown);
}

/// Number punctuation matters only where the language's differs from English.
bool languageMayNeedUSPunctuation(LanguageChoiceList* languages) {
    // selectedRow gives 0 even for an empty list, so without this test rows[0] below would read
    // past the end.
    if (!languages || languages->rows.empty()) return false;
    // The system's row counts as different too: it holds kSystemLanguage, which is not enUS, even
    // if the system's language is English.
    return languages->rows[size_t(languages->selectedRow())].language != int32_t(wq::Language::enUS);
}

} // namespace

void guiFrameRateLimit(Slider::LabelStyle labelStyle, float trackWidth) {
    // The rate that the slider showed last, which ticking the box again restores.
    static float s_rate = 120;
    // Zero stands for no limit. A stored rate above zero ticks the box.
    DeclaredProperty<int>& limit = settings::targetRefreshOverride;
    bool limited = limit.get() > 0;
    gui().add(Checkbox{.label = "Setting.DesktopFrameRateThrottleEnable",
                       .value = &limited,
                       .zone = {.tooltip = tooltipText("Setting.DesktopFrameRateThrottleEnable.Tooltip")}});
    if (!limited) {
        // Tested first so that an unticked box does not store 0 on each pass. s_rate is left as it
        // was: after a limit of 60, unticking stores 0 and ticking again brings back 60.
        if (limit.get() != 0) limit.set(0);
        return;
    }

    // Takes over a limit that was changed elsewhere. Just after ticking, the limit is still 0, so
    // s_rate keeps its value and the last line stores it. A limit from 1 to 9 is also passed over
    // and replaced by s_rate.
    if (limit.get() >= kLeastFrameRate) s_rate = static_cast<float>(limit.get());
    gui().add(Slider{.label = "Setting.DesktopFrameRateThrottle",
                     .value = &s_rate,
                     .min = kLeastFrameRate,
                     .max = kGreatestFrameRate,
                     .valueText = LocString::format("Zq.Localized_s", formatIntLocalized(static_cast<int>(s_rate))),
                     .labelStyle = labelStyle,
                     .trackWidth = trackWidth,
                     .zone = {.tooltip = tooltipText("Setting.DesktopFrameRateThrottle.Tooltip")}});
    // The slider works in fractions but the setting is whole, so 59.9 is cut to 59, and the next
    // pass starts from 59.
    if (const int rate = static_cast<int>(s_rate); rate != limit.get()) limit.set(rate);
}

void _guiSectionHeader(LocString title, bool withDivider) {
    const auto row =
        gui().add(Row{.alignV = Align::Center, .hugV = true, .zone = {.padding = Insets::symmetric(0, kSectionInset)}});
    gui().addTitle(Heading{.label = std::move(title), .zone = {.size = Size::Large}});
    if (withDivider)
        gui().add(
            Divider{.orientation = Orient::Horizontal, .color = ColorToken::gray_300, .zone = {.size = Size::Small}});
}

void _guiUiScaleSlider(const DeclaredProperty<float>& scale, Signal signal, PendingFloat& drag, ZoneId id) {
    // The slider moves a copy. The setting itself is not written here: the new scale goes out with
    // the signal.
    float value = scale.get();
    // With OnRelease the value is taken when the drag ends, and until then drag holds it between
    // passes. It must therefore outlive this call, and each slider needs one of its own.
    const ZoneFlags flags = gui().add(Slider{.label = "Preferences.UiScale.Label",
                                             .value = &value,
                                             .min = kLeastUiScale,
                                             .max = kGreatestUiScale,
                                             .updatePolicy = UpdatePolicy::OnRelease,
                                             .pending = &drag,
                                             .labelStyle = Slider::LabelStyle::Side,
                                             .trackWidth = kLeastTrackWidth,
                                             .zone = {.id = id, .tooltip = tooltipText("Tt.Preferences/UiScale")}});
    // Rounded, so that a typed 1.05 is not stored as 1.04.
    if (flags.triggered) raise(signal, static_cast<int32_t>(std::lround(value * kPercent)));
}

void _guiGeneralTab(LanguageChoiceList* languages) {
    // In the order of the theme setting's values, because addPicker stores the index of the label
    // as the setting.
    static const LocString kThemes[] = {"Setting.Theme.Choice.Light", "Setting.Theme.Choice.Dark"};
    // Static so that a drag survives from pass to pass, and two because both sliders are drawn by
    // the same function and would otherwise mix their values.
    static PendingFloat s_desktopScaleDrag, s_headsetScaleDrag;

    _guiSectionHeader("Preferences.General", true);
    addLanguagePicker(languages);
    addPicker("Setting.Theme", settings::theme, kThemes);

    _guiSectionHeader("Label.DesktopInterface", true);
    addSlider("Preferences.General.Volume.Desktop", settings::volume2d, tooltipText("Tt.Preferences/DesktopAudio"));
    // The id is made here and not in the helper, where both scale sliders would come out alike.
    _guiUiScaleSlider(settings::uiScale2d, Signal::SetUiScale2d, s_desktopScaleDrag, ZoneGui::idOf());
    // If the user just chose a row in the picker above, the list already reports it, so the switch
    // is enabled or disabled for the new language in this same pass.
    addSwitch("Preferences.General.Language.ForceUSPunctuation", settings::forceUSPunctuation,
              tooltipText("Preferences.General.Language.ForceUSPunctuation.Tooltip"),
              languageMayNeedUSPunctuation(languages));

    _guiSectionHeader("Label.SpatialInterface", true);
    addSlider("Preferences.General.Volume.VR", settings::volume3d, tooltipText("Tt.Preferences/VRAudio"));
    _guiUiScaleSlider(settings::uiScale3d, Signal::SetUiScale3d, s_headsetScaleDrag, ZoneGui::idOf());
    _guiHandednessRow();
    addSwitch("Preferences.Spatial.ControllerTooltips", settings::showTooltips3D,
              tooltipText("Tt.Preferences/VRTooltips"));

    _guiSectionHeader("Preferences.PenAndTablet", true);
    // A change is reported when the dialog closes.
    addSwitch("Preferences.EnableMultitouch", settings::enableMultitouch,
              tooltipText("Tt.Preferences/EnableMultitouch"));
}

void _guiHandednessRow() {
    const auto row = labelledRow("Preferences.Spatial.Handedness");
    // Read once so that both buttons judge by the same value; otherwise a click on the left one
    // could change what the right one shows in the same pass.
    const bool left = settings::isLeftHanded3d.get();
    // A stylus in the dominant hand says which hand that is, so the choice is the system's.
    const SpatialSnapshot& spatial = inputBinder().spatialSnapshot();
    // The stylus is asked about only while headset input is in use. With it in the dominant hand,
    // both buttons are disabled and have a tooltip of their own for that state.
    const bool fromStylus = inputBinder().isDown(NamedInput::SpatialInputInUse) && spatial.stylusInDominantHand(left);
    const auto buttons = gui().add(Row{.alignH = Align::Divide, .hugV = true, .zone = {.width = kLeastTrackWidth}});
    const ZoneParams button{.enabled = !fromStylus,
                            .tooltip = tooltipText("Tt.Preferences/Handedness"),
                            .disabledTooltip = tooltipText("Tt.Preferences/HandednessFromOS")};
    // Clicking the side that is already selected stores nothing.
    if (gui().add(ActionButton{
            .label = "Setting.Handedness.Choice.Left", .selected = left, .stretchy = true, .zone = button}) &&
        !left)
        settings::isLeftHanded3d.set(true);
    if (gui().add(ActionButton{
            .label = "Setting.Handedness.Choice.Right", .selected = !left, .stretchy = true, .zone = button}) &&
        left)
        settings::isLeftHanded3d.set(false);
}

void _guiSpatialTab() {
    _guiSectionHeader("Preferences.Spatial", true);
    _guiHandednessRow();
    addSwitch("Preferences.Spatial.Passthrough", settings::passthrough, tooltipText("Tt.Preferences/Passthrough"));
    addSwitch("Preferences.Spatial.KeepSceneUpright", settings::spatialKeepSceneUpright,
              tooltipText("Tt.Preferences/KeepSceneUpright"));
    addSwitch("Preferences.Spatial.Letterbox", settings::letterboxVr, tooltipText("Tt.Preferences/Letterbox"));

    _guiSectionHeader("Preferences.HapticStrength.Label", true);
    addSwitch("Preferences.Spatial.HapticsEnable", settings::hapticsEnabled,
              guiTitledTooltip("Setting.HapticFeedback.Tooltip", "Setting.HapticFeedback.Tooltip.body"));
    // The empty braces leave the range at 0 to 1. hapticsEnabled is read after its switch was
    // added, so turning haptics off disables the slider in the same pass.
    addSlider("Preferences.HapticStrength.Slider", settings::hapticStrength,
              guiTitledTooltip("Setting.HapticStrength.Tooltip", "Setting.HapticStrength.Tooltip.body"), {},
              settings::hapticsEnabled.get());

    _guiSectionHeader("Preferences.SpatialTuning", true);
    addSlider("Preferences.GrabWeight.Label", settings::grabWeight,
              guiTitledTooltip("Setting.GrabWeight.Tooltip", "Setting.GrabWeight.Tooltip.Body"));
    addSlider("Preferences.TriggerDeadZoneMin.Label", settings::triggerDeadZoneMin, {},
              {kLeastDeadZone, kGreatestDeadZone});
    // The correction below moves the maximum, whichever slider was used: raising the minimum to
    // 0.8 over a maximum of 0.7 lifts the maximum to 0.8, and dragging the maximum below the
    // minimum brings it back up to the minimum.
    addSlider("Preferences.TriggerDeadZoneMax.Label", settings::triggerDeadZoneMax, {},
              {kLeastDeadZone, kGreatestDeadZone});
    // The range of a trigger's travel never runs backwards.
    if (settings::triggerDeadZoneMin.get() > settings::triggerDeadZoneMax.get())
        settings::triggerDeadZoneMax.set(settings::triggerDeadZoneMin.get());
    addSwitch("Preferences.Spatial.PalmErgo", settings::usePalmErgo,
              guiTitledTooltip("Setting.PalmErgonomics.Tooltip", "Setting.PalmErgonomics.Tooltip.Body"),
              !settings::disablePalm.get());

    gui().add(Divider{.orientation = Orient::Horizontal, .color = ColorToken::gray_300, .zone = {.size = Size::Small}});
    // The label speaks of turning VR off while the setting says that it is on, so the switch works
    // on an inverted copy.
    bool vrOff = !settings::vr.get();
    gui().add(Switch{.label = "Preferences.Spatial.DisableVR",
                     .value = &vrOff,
                     .stretchy = true,
                     .zone = {.tooltip = tooltipText("Tt.Preferences/DisableVR")}});
    // Normally the two are opposite. With vr true, vrOff starts false; flipping the switch makes
    // both true, and vr is set to false.
    if (vrOff == settings::vr.get()) settings::vr.set(!vrOff);
}

void _guiEditorTab() {
    static const LocString kGrids[] = {"Setting.GridDisplay.None", "Setting.GridDisplay.OriginOnly",
                                       "Setting.GridDisplay.InfiniteGrid"};

    _guiSectionHeader("Preferences.Editor", true);
    addSwitch("Preferences.Editor.DeEmphasizeOutOfScope", settings::deEmphasizeOutOfScope,
              tooltipText("Tt.Preferences/DeemphOutOfScope"));
    addSwitch("Preferences.Editor.ShowResolution", settings::showResolutionOnPreview,
              guiTitledTooltip("Setting.ShowResolution.Tooltip", "Setting.ShowResolution.Tooltip.Body"));
    addSwitch("Setting.UseSmoothShading", settings::useSmoothShading, tooltipText("Setting.UseSmoothShading.Tooltip"));
    addSwitch("Setting.ExperimentalAmbientOcclusion", settings::enableAmbientOcclusion,
              guiTitledTooltip("Setting.AmbientOcclusion.Tooltip", "Setting.AmbientOcclusion.Tooltip.body"));
    addSwitch("Setting.ExperimentalAmbientOcclusionInVR", settings::enableAmbientOcclusionInVR);
    addSlider(
        "Setting.ExperimentalAmbientOcclusionRadius", settings::ambientOcclusionRadius,
        guiTitledTooltip("Setting.AmbientOcclusionRadius.Tooltip", "Setting.AmbientOcclusionRadius.Tooltip.body"));
    addPicker("Setting.GridDisplayType", settings::gridDisplayType, kGrids,
              tooltipText("Setting.GridDisplayType.Tooltip"));
    // With the flag off the limit is not drawn, and this tab leaves the stored rate as it is.
    if (feature::desktopFrameRateThrottle.get()) guiFrameRateLimit(Slider::LabelStyle::Side, kLeastTrackWidth);
}

void _guiTroubleshootTab() {
    _guiSectionHeader("Preferences.Troubleshoot", true);
    addNote("CrashReporter.RestartNote");
    addSwitch("CrashReporter.Enable", settings::crashReporterUserEnable);
    addSwitch("CrashReporter.IncludeLog", settings::crashReporterIncludeLog);
    addNote("Analytics.RestartNote");
    addSwitch("Analytics.ShareUsageData", settings::shareUsageData, tooltipText("Analytics.ShareUsageData.Tooltip"));
}

void _guiExperimentalTab() {
    _guiSectionHeader("Preferences.Experimental", true);
    addSwitch("Setting.ExperimentalLiveBoolPreview", settings::experimentalLiveBoolPreview,
              guiTitledTooltip("Setting.ExperimentalLiveBoolPreview", "Setting.LiveBooleanPreview.Tooltip.Body"));
    addSwitch("Preferences.AdvancedControls.Label", settings::advancedControls,
              tooltipText("Tt.Preferences/AdvancedControls"));
    addSwitch("Setting.HeadlessMode", settings::fakeHeadless,
              guiTitledTooltip("Setting.HeadlessMode.Tooltip", "Setting.HeadlessMode.TooltipBody"));
    addSwitch(
        "Preferences.Spatial.LegacyPalette", settings::vrLegacyPalette,
        guiTitledTooltip("Preferences.Spatial.LegacyPalette.Tooltip", "Preferences.Spatial.LegacyPalette.TooltipBody"));
    addSwitch("Preferences.Spatial.ToolsGrid", settings::vrToolsGrid);
    {
        // Laid out by hand instead of with addPicker, because guiUpres adds the control itself and
        // is given only a width.
        const auto row = gui().add(Row{.spacing = kUpresRowSpacing, .alignH = Align::Justify, .hugV = true});
        gui().add(Body{.label = "Setting.UpresMethod", .zone = {.size = Size::Small}});
        guiUpres(kPickerWidth);
    }
    // While the flag is off, the switch is left out and this tab does not touch the setting.
    if (feature::userFacingImgui.get())
        addSwitch("Preferences.DeveloperMode", settings::experimentalUserFacingImgui,
                  tooltipText("Preferences.DeveloperMode.Tt"));
}

} // namespace zq
