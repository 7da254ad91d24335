/*
 * Draws the settings for lights, background and ground as three tabs, and pairs the specular maps
 * on disk with their irradiance maps. The registration at the end supplies a factory for the panel
 * object, whose gui() draws the tab row and then the chosen tab. The lights tab edits a copy of
 * the whole lighting record, which is stored back once if it differs; the other two tabs write
 * each setting as its control reports a change. Tab choices, the environment index and the colours
 * before an edit live in one static state, which constructing the panel clears. Image-based
 * lighting goes through listLightingEnvironments() for the choices and irradianceFor() for the
 * matching map.
 */
#include "editor/panels/environment/GuiSupportEnvironment.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "editor/panels/IGuiSupport.h"
#include "editor/panels/materials/HsvColorPicker.h"
#include "editor/settings/EnvironmentSettings.h"
#include "editor/settings/ViewSettings.h"
#include "engine/core/Log.h"
#include "ui/units/FormatFloat.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Choices.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/value/Pickers.h"
#include "ui/widgets/value/Slider.h"
#include "ui/widgets/value/Toggles.h"

// The docked panel of the studio lights, the background and the ground. What it edits are the user's settings, which
// outlast the document and have no undo.

namespace zq {

using namespace zgui;

namespace {

constexpr float kTopSpace = 12, kMargin = 12, kSpacing = 8, kSectionSpacing = 12;
// Both ranges go through wrapIntoRange() after an edit, so the upper end itself is stored as the
// lower one: a rotation of 180 becomes -180, which is the same direction.
constexpr float kLeastAngle = -180, kMostAngle = 180, kLeastAltitude = -90, kMostAltitude = 90;
constexpr float kMostIntensity = 30, kMostEmission = 50;
// Both words serve twice: as the text searched for in lower-cased file names, so they must stay
// lower case, and as the names of the two folders below kLatLongFolder.
constexpr std::string_view kSpecularWord = "specular", kIrradianceWord = "irradiance";
/// Beside the shipped cube maps: latitude-longitude maps, each with an irradiance twin.
constexpr std::string_view kLatLongFolder = "big/textures/specular_and_irradiance";
// Follows the stem of the specular map: "dawn.exr" has its twin in "dawn_lambert_latlong.exr".
constexpr std::string_view kLatLongIrradianceSuffix = "_lambert_latlong.exr";

// The sliders take the address of this formatter, so it lives at namespace scope rather than
// inside angleSlider().
const FormatFloatWithUnit kDegrees{zgui::Unit::Degree, NumberStyle{.maxDecimals = 1}};

enum class EnvironmentTab { Lights, Background, Ground };
// The order is tied to kLights: ImageBased is 0 and has no entry there, and each later value is
// the index of its light plus one, so Fill, 2, is kLights[1]. A new light must be added at the
// same place in both.
enum class LightTab { ImageBased, Key, Fill, Rim };

/// The pickers of the panel, in the order of their colours before an edit.
constexpr AppColorPicker kPanelPickers[] = {AppColorPicker::KeyLight, AppColorPicker::FillLight,
                                            AppColorPicker::RimLight, AppColorPicker::Background};

/// The panel's choices outlast its closing, but not the interface that made it.
struct EnvironmentPanelState {
    EnvironmentTab tab = EnvironmentTab::Lights;
    // Empty until the lights tab is first drawn, because the first choice depends on whether the
    // image-based controls are enabled.
    std::optional<LightTab> lightTab;
    /// Into the list of environments; -1 until it is found again from the setting.
    int32_t environment = -1;
    /// The colour of each picker when its popover opened.
    std::array<std::optional<hsvcolor>, std::size(kPanelPickers)> before;
};

// A static inside a function is built on first use, so the state is ready whenever the first panel
// is constructed, whatever the order in which other static objects start.
EnvironmentPanelState& panelState() {
    static EnvironmentPanelState state;
    return state;
}

// Works byte by byte, so the length never changes and a position found in the result also fits the
// original text; irradianceFor() depends on that. The lambda takes an unsigned char because
// std::tolower is undefined for negative values other than EOF.
std::string lowerCase(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// `extension` must be given in lower case and with its dot, as only the file name is lowered. The
// name has to be longer than the extension, so a file called just ".dds" does not match.
bool hasExtension(const Path& path, std::string_view extension) {
    const std::string name = lowerCase(path.filename());
    return name.size() > extension.size() && name.ends_with(extension);
}

// The existence test comes first, so a missing folder is never listed. Sorting matters beyond
// looks: the panel remembers an environment by its index, and a stable order keeps that index on
// the same file from frame to frame while the folders stay unchanged.
std::vector<Path> sortedFiles(const Path& folder) {
    std::vector<Path> files = folder.exists() ? folder.listFiles() : std::vector<Path>{};
    std::ranges::sort(files, {}, [](const Path& path) { return path.filename(); });
    return files;
}

Path latLongFolder(std::string_view kind) {
    return Path(PathRoot::RawAssetsDirectory, fmt::format("{}/{}", kLatLongFolder, kind));
}

/// Whether a colour popover shows in this frame; its row forgets the colour before the edit when it does not.
bool _guiAddColorPicker(LocId label, hsvcolor& value, AppColorPicker picker) {
    EnvironmentPanelState& panel = panelState();
    // The picker must be one of kPanelPickers; for another one, find() would return the end and
    // the index would lie past the last slot of `before`.
    const auto index = size_t(std::ranges::find(kPanelPickers, picker) - std::begin(kPanelPickers));
    hsvcolor& picked = appColorPicker(picker);
    std::optional<hsvcolor>& before = panel.before[index];
    // The setting is the source in every frame: it overwrites the shared picker colour here, and
    // an edit survives only by being copied back into `value` at the end.
    picked = value;
    bool drawn = false, changed = false;
    {
        // The index doubles as the id of the row, which gives each picker's row its own.
        const auto row = gui().add(Row{.alignH = Align::Justify, .zone = {.id = index}});
        gui().add(Body{.label = label, .zone = {.size = Size::Small}});
        gui().add(ColorSwatch{.color = swatchColor(hsvToRgb(value)),
                              .zone = {.size = Size::Small,
                                       .popover = Popover{.content =
                                                              [&] {
                                                                  drawn = true;
                                                                  // Only the first frame of an open popover stores the
                                                                  // colour, so the picker keeps comparing with what
                                                                  // was there before the edit, not with the frame
                                                                  // before.
                                                                  if (!before) before = picked;
                                                                  const HsvPickerFlags flags =
                                                                      guiHsvColorPicker(picked, *before);
                                                                  // A held control counts as a change too, so the
                                                                  // colour is written back throughout a drag, even in
                                                                  // a frame where it stays the same.
                                                                  changed = flags.changed || flags.held;
                                                              },
                                                          .placement = Placement::Left,
                                                          .open = opensOn(TriggerEvent::OnPrimaryPress),
                                                          .padding = {}}}});
    }
    // `drawn` is set by the popover's content, so this must come after the row's scope has ended.
    // Forgetting the colour here lets the next opening start from the colour of that time.
    if (!drawn) before.reset();
    if (changed) value = picked;
    return changed;
}

bool angleSlider(LocId label, float& degrees, float min, float max) {
    const ZoneFlags flags = gui().add(Slider{
        .label = label, .value = &degrees, .min = min, .max = max, .wrap = DragWrap::Repeat, .formatter = &kDegrees});
    // Wrapped only after an edit: a stored angle outside the range stays as it is until the slider
    // is moved.
    if (flags.triggered) degrees = wrapIntoRange(degrees, min, max);
    return flags.triggered;
}

// Member pointers name the fields of one light inside the shared record, so guiLight() can draw
// any of the three without a branch for each.
struct LightFields {
    LocId tab;
    AppColorPicker picker;
    Vec2 StudioLightingSettings::* azimuthElevation;
    hsvcolor StudioLightingSettings::* hsv;
    float StudioLightingSettings::* brightness;
    float StudioLightingSettings::* shadowSoftness;
    bool StudioLightingSettings::* enable;
    bool StudioLightingSettings::* shadows;
};

using S = StudioLightingSettings;
// The entries must follow the order of LightTab after ImageBased, since the tabs are numbered by
// position in this array and the chosen tab indexes it.
const LightFields kLights[] = {
    {"Setting.Light.Key", AppColorPicker::KeyLight, &S::keyLightAzimElevDeg, &S::keyLightHsv, &S::keyLightBrightness,
     &S::keyLightShadowSoftness, &S::keyLightEnable, &S::keyLightShadows},
    {"Setting.Light.Fill", AppColorPicker::FillLight, &S::filLightAzimElevDeg, &S::filLightHsv, &S::filLightBrightness,
     &S::filLightShadowSoftness, &S::filLightEnable, &S::filLightShadows},
    {"Setting.Light.Rim", AppColorPicker::RimLight, &S::rimLightAzimElevDeg, &S::rimLightHsv, &S::rimLightBrightness,
     &S::rimLightShadowSoftness, &S::rimLightEnable, &S::rimLightShadows},
};

void guiLight(StudioLightingSettings& lighting, const LightFields& light) {
    // The parentheses are needed, because & binds tighter than .* and would otherwise take the
    // address of `lighting`. No result is read in this function; _addLightsPanel() finds edits by
    // comparing the whole record.
    gui().add(Switch{.label = "Setting.Light.On", .value = &(lighting.*light.enable), .stretchy = true});
    _guiAddColorPicker("Label.ColorSupport", lighting.*light.hsv, light.picker);
    gui().add(
        Slider{.label = "Setting.Light.Intensity", .value = &(lighting.*light.brightness), .max = kMostIntensity});
    gui().add(Divider{});
    {
        const auto placement = gui().add(Col{.spacing = kSpacing});
        gui().add(Detail{.label = "Setting.Light.Placement"});
        // x is the azimuth, shown as rotation, and y the elevation, shown as altitude, both in
        // degrees.
        Vec2& angles = lighting.*light.azimuthElevation;
        angleSlider("Setting.Light.Rotation", angles.x, kLeastAngle, kMostAngle);
        angleSlider("Setting.Light.Altitude", angles.y, kLeastAltitude, kMostAltitude);
    }
    gui().add(Divider{});
    {
        const auto rendering = gui().add(Col{.spacing = kSpacing});
        gui().add(Detail{.label = "Setting.Light.RenderMode"});
        gui().add(Switch{.label = "Setting.Light.CastShadows", .value = &(lighting.*light.shadows), .stretchy = true});
        gui().add(Slider{.label = "Setting.Light.ShadowSoftness", .value = &(lighting.*light.shadowSoftness)});
    }
}

// Offers the maps found on disk and stores the chosen one together with its irradiance map. The
// list is read anew each time this is drawn, so the remembered index always refers to the list
// built in the same call.
void guiEnvironmentPicker(StudioLightingSettings& lighting) {
    EnvironmentPanelState& panel = panelState();
    const std::vector<LightingEnvironment> environments = listLightingEnvironments();
    // Matches by stem, not by full path. If nothing matches, the index stays -1 and the search
    // runs again in the next frame; if two files share the stem, the later one wins.
    if (panel.environment < 0) {
        const std::string current = lighting.specularCubemap.stem();
        for (size_t index = 0; index < environments.size(); ++index)
            if (environments[index].specular.stem() == current) panel.environment = int32_t(index);
    }
    std::vector<LocString> names;
    for (const LightingEnvironment& environment : environments)
        names.push_back(LocId::format("Zq.File_s", environment.name));
    if (!gui().add(Picker{.label = "Setting.Light.Ibl",
                          .value = &panel.environment,
                          .labels = names,
                          .stretchy = true,
                          .zone = {.tooltip = Tooltip{.title = "Setting.IblSelection.Tooltip"}}}))
        return;
    // Guards the lookup below against an index that is still -1 or that lies beyond a list which
    // has become shorter.
    if (panel.environment < 0 || panel.environment >= int32_t(environments.size())) return;
    lighting.specularCubemap = environments[size_t(panel.environment)].specular;
    // The two maps are set together so that they belong to the same environment. When no twin
    // exists, the irradiance path becomes empty instead of keeping that of the previous
    // environment.
    lighting.irradianceCubemap = irradianceFor(lighting.specularCubemap);
}

void guiImageBasedLight(StudioLightingSettings& lighting) {
    gui().add(Switch{.label = "Setting.Light.On", .value = &lighting.iblEnable, .stretchy = true});
    gui().add(Slider{.label = "Setting.Light.Intensity",
                     .value = &lighting.iblBrightness,
                     .max = kMostIntensity,
                     .zone = {.tooltip = Tooltip{.title = "Setting.IblIntensity.Tooltip"}}});
    guiEnvironmentPicker(lighting);
    angleSlider("Setting.Light.IblRotation", lighting.iblSpinDeg, kLeastAngle, kMostAngle);
    gui().add(Switch{.label = "Setting.Light.IblSpecularOnly",
                     .value = &lighting.iblSpecularOnly,
                     .stretchy = true,
                     .zone = {.tooltip = makeInfoMessage("Setting.IblSpecularOnly.Tooltip",
                                                         "Setting.IblSpecularOnly.Tooltip.Body")}});
    // This one is a setting of its own, not part of the lighting record, so it is stored at once
    // and does not count in the comparison that _addLightsPanel() returns. The background tab
    // shows the same setting.
    bool useForBackground = settings::envUseIblForBackground.get();
    if (gui().add(Switch{.label = "Setting.Background.UseIbl", .value = &useForBackground, .stretchy = true}))
        settings::envUseIblForBackground.set(useForBackground);
}

// `reset` is called before this function returns, so callers may capture their locals by
// reference.
void guiResetButton(const std::function<void()>& reset) {
    const auto end = gui().add(Col{.spacing = kSectionSpacing});
    gui().add(Divider{});
    if (gui().add(Button{.label = "Setting.Light.ResetAll", .zone = {.size = Size::Small}})) reset();
    gui().add(Spacer{});
}

/// Whether the lighting changed.
bool _addLightsPanel(StudioLightingSettings& lighting) {
    EnvironmentPanelState& panel = panelState();
    const bool iblControls = settings::enableIblControls.get();
    // Besides choosing the first tab, this leaves the image-based tab when its controls have been
    // disabled. After it `lightTab` always holds a value, which the dereference further down
    // needs.
    if (!panel.lightTab || (!iblControls && panel.lightTab == LightTab::ImageBased))
        panel.lightTab = iblControls ? LightTab::ImageBased : LightTab::Key;

    // Every control edits the record; any difference counts, so that each change is seen and saved.
    const StudioLightingSettings before = lighting;
    gui().add(Spacer{.size = kTopSpace});
    {
        const auto column = gui().add(Col{.spacing = kSpacing, .zone = {.margin = Insets::symmetric(kMargin, 0)}});
        gui().add(Heading{.label = "Setting.Lights", .zone = {.size = Size::XXSmall}});
        gui().add(Switch{.label = "Setting.Light.SceneSpace", .value = &lighting.sceneSpaceLights, .stretchy = true});
        gui().add(Slider{.label = "Setting.Light.EmissionIntensity",
                         .value = &lighting.emissionIntensity,
                         .max = kMostEmission,
                         .zone = {.tooltip = Tooltip{.title = "Setting.EmissionIntensity.Tooltip"}}});
        {
            const auto tabs = gui().add(TabGroup{});
            const auto tab = [&](LightTab which, LocId label) {
                if (gui().add(Tab{.label = label,
                                  .selected = panel.lightTab == which,
                                  .zone = {.id = static_cast<ZoneId>(which)}}))
                    panel.lightTab = which;
            };
            // ImageBased keeps its number even when its tab is hidden, so the lights keep the same
            // ids and indices either way.
            if (iblControls) tab(LightTab::ImageBased, "Setting.Light.Ibl");
            for (const LightFields& light : kLights)
                tab(static_cast<LightTab>(&light - kLights + 1), light.tab);
        }
        if (panel.lightTab == LightTab::ImageBased)
            guiImageBasedLight(lighting);
        else
            guiLight(lighting, kLights[static_cast<size_t>(*panel.lightTab) - 1]);
        // Replaces the whole record, so all lights and the image-based settings are reset, not
        // just the tab on show. The index goes back to -1 so that the next frame finds the
        // environment again from the default cube map.
        guiResetButton([&] {
            lighting = StudioLightingSettings{};
            panel.environment = -1;
        });
    }
    return lighting != before;
}

void _addBackgroundPanel() {
    gui().add(Spacer{.size = kTopSpace});
    const auto outer = gui().add(Col{.spacing = kSectionSpacing, .zone = {.margin = Insets::symmetric(kMargin, 0)}});
    const auto column = gui().add(Col{.spacing = kSectionSpacing});
    gui().add(Heading{.label = "Setting.Background", .zone = {.size = Size::XXSmall}});
    bool custom = settings::envTheme.get();
    if (gui().add(Switch{.label = "Setting.Background.CustomColor", .value = &custom, .stretchy = true}))
        settings::envTheme.set(custom);
    // Each control here works on a local copy of its setting, and set() is called only when the
    // control reports an edit.
    hsvcolor color = settings::envHsv.get();
    if (_guiAddColorPicker("Label.ColorSupport", color, AppColorPicker::Background)) settings::envHsv.set(color);
    float gradient = settings::envGradient.get();
    if (gui().add(Slider{.label = "Setting.Background.Gradient", .value = &gradient}).triggered)
        settings::envGradient.set(gradient);
    if (settings::enableIblControls.get()) {
        bool useIbl = settings::envUseIblForBackground.get();
        if (gui().add(Switch{.label = "Setting.Background.UseIbl", .value = &useIbl, .stretchy = true}))
            settings::envUseIblForBackground.set(useIbl);
        float blurriness = settings::envBlurriness.get();
        if (gui().add(Slider{.label = "Setting.Light.IblBlurriness", .value = &blurriness}).triggered)
            settings::envBlurriness.set(blurriness);
    } else {
        // Without the image-based controls this tab has no switch to turn the option off, so it is
        // forced off whenever the tab is drawn.
        settings::envUseIblForBackground.set(false);
    }
    // Touches the background settings alone; the lighting record is left as it is. Nothing is
    // captured, since the settings are global.
    guiResetButton([] {
        settings::envHsv.set(settings::envHsv.defaultValue());
        settings::envBlurriness.set(settings::envBlurriness.defaultValue());
        settings::envGradient.set(settings::envGradient.defaultValue());
        settings::envTheme.set(settings::envTheme.defaultValue());
        settings::envUseIblForBackground.set(settings::envUseIblForBackground.defaultValue());
    });
}

void guiGround() {
    // The picker works with positions in this list, which are cast to and from GridDisplay, so the
    // labels must keep the order of its values.
    static const LocString kGrids[] = {"Setting.GridDisplay.None", "Setting.GridDisplay.OriginOnly",
                                       "Setting.GridDisplay.InfiniteGrid"};
    gui().add(Spacer{.size = kTopSpace});
    {
        const auto column =
            gui().add(Col{.spacing = kSectionSpacing, .zone = {.padding = Insets::symmetric(kMargin, 0)}});
        gui().add(Heading{.label = "Setting.Ground", .zone = {.size = Size::XXSmall}});
        auto grid = static_cast<int32_t>(settings::gridDisplayType.get());
        if (gui().add(Picker{.label = "Setting.GridDisplayType",
                             .value = &grid,
                             .labels = kGrids,
                             .justify = true,
                             .labelStyle = Picker::LabelStyle::Side,
                             .zone = {.tooltip = Tooltip{.title = "Setting.GridDisplayType.Tooltip"}}}) &&
            grid >= 0 && grid < int32_t(std::size(kGrids)))
            settings::gridDisplayType.set(static_cast<GridDisplay>(grid));
    }
    gui().add(Spacer{});
}

class GuiSupportEnvironment final : public IGuiSupport {
public:
    /// The interface makes its panels once, when it starts.
    GuiSupportEnvironment() { panelState() = {}; }

    // Draws the tab row before the switch, so a newly chosen tab shows its content in the same
    // frame. Within the class the name gui means this method, which is why the interface is
    // reached as zgui::gui().
    void gui(const GuiAccessibleState&) override {
        EnvironmentPanelState& panel = panelState();
        // Sliders and fields stretch, so the panel keeps the width of its header.
        const auto column =
            zgui::gui().add(Col{.spacing = 0, .zone = {.width = supportPanelWidth(SupportMenu::Environment)}});
        {
            const auto tabs = zgui::gui().add(TabGroup{.zone = {.margin = Insets::symmetric(kMargin, 0)}});
            const struct {
                EnvironmentTab tab;
                LocId label;
                SvgIcon icon;
            } kTabs[] = {{EnvironmentTab::Lights, "Setting.Lights", SvgIcon::LightSun},
                         {EnvironmentTab::Background, "Setting.Background", SvgIcon::SkyImage},
                         {EnvironmentTab::Ground, "Setting.Ground", SvgIcon::GuidePlanar}};
            for (const auto& [tab, label, icon] : kTabs)
                if (zgui::gui().add(Tab{.icon = icon,
                                        .label = label,
                                        .selected = panel.tab == tab,
                                        .zone = {.id = static_cast<ZoneId>(tab), .size = Size::Small}}))
                    panel.tab = tab;
        }
        switch (panel.tab) {
            case EnvironmentTab::Lights: {
                StudioLightingSettings lighting = settings::studioLighting.get();
                // Every light's picker holds its light's colour, also while another light's tab is shown.
                for (const LightFields& light : kLights)
                    appColorPicker(light.picker) = lighting.*light.hsv;
                // The setting is written only when something differs, so merely showing the tab
                // stores nothing.
                if (_addLightsPanel(lighting)) settings::studioLighting.set(lighting);
                break;
            }
            case EnvironmentTab::Background: _addBackgroundPanel(); break;
            case EnvironmentTab::Ground: guiGround(); break;
        }
    }
};

// Constructing this object at program start registers the panel. The lambda states its return type
// because make_unique yields a pointer to the derived class.
const SupportPanelRegistration registration{SupportMenu::Environment, []() -> std::unique_ptr<IGuiSupport> {
                                                return std::make_unique<GuiSupportEnvironment>();
                                            }};

} // namespace

// Measures the value from `min`, reduces it by the span and adds `min` again. In -180 to 180, 190
// gives an offset of 370, reduced to 10, and so -170.
float wrapIntoRange(float value, float min, float max) {
    const float span = max - min;
    // Written as a negation so that a NaN span is caught along with an empty or reversed range.
    // NaN and infinite values also end here and give `min`.
    if (!(span > 0) || !std::isfinite(value)) return min;
    float offset = std::fmod(value - min, span);
    // std::fmod keeps the sign of its first argument, so a value below `min` leaves a negative
    // offset: -190 gives -10, then 350, and so 170.
    if (offset < 0) offset += span;
    return min + offset;
}

std::vector<LightingEnvironment> listLightingEnvironments() {
    std::vector<LightingEnvironment> environments;
    // The name is cut before "_specular", so "harbour_specular_hd" is shown as "harbour". When the
    // stem lacks that text, find() returns npos and substr() keeps the whole stem.
    const auto add = [&](const Path& file) {
        const std::string stem = file.stem();
        environments.push_back(
            {.specular = file, .name = stem.substr(0, stem.find(fmt::format("_{}", kSpecularWord)))});
    };
    // The irradiance twins of these cube maps lie in the same folder, so the word is required to
    // keep them out of the list. The latitude-longitude maps have a folder for each kind and need
    // only the extension.
    for (const Path& file : sortedFiles(defaultIblDirectory()))
        if (hasExtension(file, ".dds") && lowerCase(file.stem()).find(kSpecularWord) != std::string::npos) add(file);
    for (const Path& file : sortedFiles(latLongFolder(kSpecularWord)))
        if (hasExtension(file, ".exr")) add(file);
    return environments;
}

Path irradianceFor(const Path& specular) {
    Path irradiance;
    if (hasExtension(specular, ".dds")) {
        std::string name = specular.filename();
        // The word is found in a lowered copy but replaced in the original, so the rest of the
        // name keeps its case: "Harbour_Specular.dds" becomes "Harbour_irradiance.dds".
        const size_t at = lowerCase(name).find(kSpecularWord);
        if (at != std::string::npos) name.replace(at, kSpecularWord.size(), kIrradianceWord);
        irradiance = specular.parent() / name;
    } else {
        irradiance = latLongFolder(kIrradianceWord) / fmt::format("{}{}", specular.stem(), kLatLongIrradianceSuffix);
    }
    if (irradiance.exists()) return irradiance;
    logInfo("couldn't find an irradiance {} for specular {} ", irradiance, specular);
    return {};
}

} // namespace zq
