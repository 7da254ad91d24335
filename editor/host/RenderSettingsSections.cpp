/*
 * Draws sections of ImGui controls that tune the rendered picture, writing to the values the
 * renderer works with. Scene values are edited in place in the scene graph's frame record, so
 * those sections draw nothing while there is no graph. The studio lighting is a setting: it is
 * copied, edited and stored again only if it differs, which the lights and the image-based section
 * both do on the same object. A few choices that can't be read back from those values, such as the
 * environment and the grid's placement, live in globals between frames. The functions must be
 * called inside an ImGui window.
 */
#include "editor/host/RenderSettingsSections.h"

#include <algorithm>
#include <iterator>

#include <imgui.h>

#include "editor/editing/Editor.h"
#include "editor/feedback/GridRenderer.h"
#include "editor/feedback/GuiRenderingSystem.h"
#include "editor/feedback/OutlineRenderer.h"
#include "editor/host/ColorFinetuneEdit.h"
#include "editor/host/DeveloperRenderToggles.h"
#include "editor/panels/environment/GuiSupportEnvironment.h"
#include "editor/settings/EnvironmentSettings.h"
#include "editor/settings/ViewSettings.h"
#include "engine/devui/ImGuiSlider.h"
#include "engine/render/RenderFrameInfo.h"
#include "engine/render/SceneGraph.h"
#include "engine/render/ssao/Ssao.h"
#include "engine/xr/VrUtil.h"
#include "engine/xr/XrNames.h"
#include "sculpt/render/SculptSurfaceRenderer.h"

namespace zq {
namespace {

// Shows the channels as float RGB; the HDR flag lifts the upper limit of 1, so tints may be
// brighter than white.
constexpr ImGuiColorEditFlags kHdrColor =
    ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_HDR | ImGuiColorEditFlags_DisplayRGB | ImGuiColorEditFlags_Float;
// Changes only how the colour is displayed: the edited array still holds RGB, so callers that
// store HSV convert on both sides.
constexpr ImGuiColorEditFlags kHsvColor =
    ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_DisplayHSV | ImGuiColorEditFlags_Float;

// One light's fields as pointers to members of the lighting settings, so a single loop can draw
// the same controls for each light on whichever copy it holds.
struct StudioLight {
    const char* label;
    Vec2 StudioLightingSettings::* azimuthElevation;
    hsvcolor StudioLightingSettings::* hsv;
    float StudioLightingSettings::* brightness;
    float StudioLightingSettings::* wrap;
    bool StudioLightingSettings::* enable;
    bool StudioLightingSettings::* shadows;
};

using S = StudioLightingSettings;
// A label is also the ImGui id of its light's controls, so the labels must differ from one
// another.
const StudioLight kStudioLights[] = {
    {"Key  Light", &S::keyLightAzimElevDeg, &S::keyLightHsv, &S::keyLightBrightness, &S::keyLightWrap,
     &S::keyLightEnable, &S::keyLightShadows},
    {"Fill Light", &S::filLightAzimElevDeg, &S::filLightHsv, &S::filLightBrightness, &S::filLightWrap,
     &S::filLightEnable, &S::filLightShadows},
    {"Rim  Light", &S::rimLightAzimElevDeg, &S::rimLightHsv, &S::rimLightBrightness, &S::rimLightWrap,
     &S::rimLightEnable, &S::rimLightShadows},
};

// A named choice and the value that the frame record stores for it. The first entry, with 0, is
// also what the combo shows for a value that isn't in the table.
struct WallpaperIcon {
    const char* label;
    int32_t codePoint;
};
constexpr WallpaperIcon kWallpaperIcons[] = {{"None", 0},      {"Union", 11},     {"Intersection", 8},
                                             {"Subtract", 10}, {"BreakLink", 87}, {"MakeLink", 88}};

/// Stores an edited copy of the studio lighting; an edit that changed nothing leaves the settings unsaved.
void storeStudioLighting(const StudioLightingSettings& lighting) {
    // The callers run in every frame, so storing without this comparison would write the settings
    // constantly.
    if (!(lighting == settings::studioLighting.get())) settings::studioLighting.set(lighting);
}

/// The chosen environment of the "IBL" combo, kept between frames.
int g_iblChoice = 0;

/// Where the ground plane lies: the room's floor, the scene's root, or the current scope. Until one is chosen the grid
/// lies where the editor puts it.
constexpr const char* kPlanePlacements[] = {"Rug", "Root", "Scope"};
// An index into the labels above; the switch in the ground plane section depends on their order.
int g_planePlacement = 0;
// Set by the first choice and not cleared here, so from then on the section places the grid.
bool g_planePlaced = false;

// Each end of the background's gradient has its own editor object, which lives on between frames.
ColorFinetuneEdit g_bottomColor;
ColorFinetuneEdit g_topColor;

/// An integer slider over a float copy, whose result is truncated into the field.
bool intSlider(const char* label, int32_t& value, int low, int high) {
    float shown = static_cast<float>(value);
    if (!ImGui::SliderFloat(label, &shown, static_cast<float>(low), static_cast<float>(high), "%.0f")) return false;
    // The cast drops the fraction, and the clamp is needed because ImGui lets a value typed after
    // Ctrl+click leave the slider's range. With a range of 0 to 3, 2.7 is stored as 2 and 9 as 3.
    value = std::clamp(static_cast<int32_t>(shown), low, high);
    return true;
}

} // namespace

void drawAmbientOcclusionSection() {
    // A reference to the live tuning, so the controls bound to it take effect at once. Only the
    // enable switch and the radius are settings, which pass through local copies and are written
    // back at the end.
    SsaoTuning& tuning = Ssao::tuning();
    bool enabled = settings::enableAmbientOcclusion.get();
    ImGui::Checkbox("ssao", &enabled);
    ImGui::Checkbox("slices", &tuning.slices);
    ImGui::Checkbox("viewspace calculations (try unticking this for VR)", &tuning.viewSpace);
    ImGui::SliderFloat("fPowExponent", &tuning.powExponent, 1, 4, "%.3f");
    ImGui::SliderFloat("fNDotVBias", &tuning.nDotVBias, 0, 0.5f, "%.3f");
    ImGui::SliderFloat("fSmallScaleAOAmount", &tuning.smallScaleAmount, 0, 2, "%.3f");
    ImGui::SliderFloat("fLargeScaleAOAmount", &tuning.largeScaleAmount, 0, 2, "%.3f");
    float radius = settings::ambientOcclusionRadius.get();
    ImGui::SliderFloat("radiusInMeters", &radius, 0, 1, "%.3f");
    ImGui::SliderFloat("maxScreenSpacePixelRadius", &tuning.maxScreenSpacePixelRadius, 0, 1000, "%.3f");
    ImGui::SliderFloat("brightnessBias", &tuning.brightnessBias, 0, 1, "%.3f");
    ImGui::Checkbox("blur", &tuning.blur);
    ImGui::SliderFloat("fBlurSharpness1", &tuning.blurSharpness, 0, 400, "%.3f");
    ImGui::Checkbox("show just AO", &tuning.showJustAo);
    // The application copies both settings into every frame's record.
    settings::enableAmbientOcclusion.set(enabled);
    settings::ambientOcclusionRadius.set(radius);
}

void drawStudioDirectionalsSection() {
    // All three lights and the ambient slider edit this one copy, which is stored once at the end,
    // so several edits make a single write.
    StudioLightingSettings lighting = settings::studioLighting.get();
    for (const StudioLight& light : kStudioLights) {
        // "On", "Color" and the other labels repeat for each light; the pushed id keeps a drag on
        // one from moving the others.
        ImGui::PushID(light.label);
        ImGui::TextUnformatted(light.label);
        ImGui::SameLine();
        ImGui::Checkbox("On", &(lighting.*light.enable));
        ImGui::SameLine();
        ImGui::Checkbox("Shadows", &(lighting.*light.shadows));
        // In degrees: x is the azimuth, a full turn from -180 to 180, and y the elevation, from
        // straight down at -90 to straight up at 90.
        Vec2& angles = lighting.*light.azimuthElevation;
        ImGui::DragFloat("Azimuth", &angles.x, 0.1f, -180, 180);
        ImGui::DragFloat("Elevation", &angles.y, 0.1f, -90, 90);
        color3 rgb = hsvToRgb(lighting.*light.hsv);
        // Converted back only after an edit. Rounding in the round trip could make the copy differ
        // from the stored lighting in every frame, and a grey would lose its hue, which RGB can't
        // hold.
        if (ImGui::ColorEdit3("Color", rgb.data(), kHsvColor)) lighting.*light.hsv = rgbToHsv(rgb);
        imguiSliderFloatPower("Brightness", &(lighting.*light.brightness), 0, 20, "%3.3f", 2);
        ImGui::SliderFloat("Wrap", &(lighting.*light.wrap), 0, 1, "%.3f");
        ImGui::PopID();
    }
    ImGui::SliderFloat("ambient", &lighting.ambientAmount, 0, 1, "%.3f");
    storeStudioLighting(lighting);
}

void drawGlobalDirectionalLightSection() {
    SceneGraph* graph = SceneGraph::instance();
    if (!graph) return;
    // A reference, not a copy: the sliders write straight into the record and there is no store
    // step.
    RenderFrameInfo& frame = graph->renderSettings();
    DeveloperRenderToggles& toggles = developerRenderToggles();
    // The components are edited one by one, so the length of the vector changes along with its
    // direction.
    ImGui::SliderFloat("globalLightDir x", &frame.globalLightDirection.x, -1, 1, "%.3f");
    ImGui::SliderFloat("globalLightDir y", &frame.globalLightDirection.y, -1, 1, "%.3f");
    ImGui::SliderFloat("globalLightDir z", &frame.globalLightDirection.z, -1, 1, "%.3f");
    ImGui::ColorEdit3("globalLightDiffuseColor", frame.globalLightDiffuseColor.data(), kHdrColor);
    ImGui::SameLine();
    // This switch and the two "& IBL" ones go to the developer toggles and leave the colours and
    // brightness in the record as they are.
    ImGui::Checkbox("No Sun", &toggles.noSun);
    ImGui::SliderFloat("globalLightBrightness", &frame.globalLightBrightness, 0, 10, "%.3f");
    ImGui::SliderFloat("wrapLighting", &frame.wrapLighting, 0, 1, "%.3f");
    ImGui::Checkbox("No Diffuse (& IBL)", &toggles.noDiffuse);
    ImGui::SameLine();
    ImGui::Checkbox("No Specular (& IBL)", &toggles.noSpecular);
    // On by default: the scene's spot, point and area lights, the debug spot light and the sun among them, light
    // nothing until this is turned off.
    ImGui::Checkbox("No Dynamic Lights", &frame.noDynamicLights);
}

void drawImageBasedLightingSection() {
    const std::vector<LightingEnvironment> environments = listLightingEnvironments();
    // An empty list draws no combo, and the clamp below relies on this, since its upper bound
    // would be -1.
    if (!environments.empty()) {
        // The list is fetched anew on each call and may have become shorter: a kept choice of 7
        // among 5 environments becomes 4.
        g_iblChoice = std::clamp(g_iblChoice, 0, static_cast<int>(environments.size()) - 1);
        // Captures nothing, so that it converts to the plain function pointer ImGui takes; the
        // list arrives through the data argument.
        const auto name = [](void* data, int index, const char** text) {
            *text = static_cast<const LightingEnvironment*>(data)[index].name.c_str();
            return true;
        };
        const int count = static_cast<int>(environments.size());
        // ImGui wants a mutable pointer, but the callback only reads, so casting const away
        // changes nothing. The count is passed twice: as the number of items and as the height of
        // the popup in items, so that the list opens without scrolling.
        if (ImGui::Combo("IBL", &g_iblChoice, name, const_cast<LightingEnvironment*>(environments.data()), count,
                         count)) {
            // A fresh copy, so that the pick changes the cubemaps and leaves the rest of the
            // lighting as it is stored.
            StudioLightingSettings lighting = settings::studioLighting.get();
            lighting.specularCubemap = environments[static_cast<size_t>(g_iblChoice)].specular;
            // Without an irradiance map of its own, the environment keeps the one it had.
            if (const Path irradiance = irradianceFor(lighting.specularCubemap); !irradiance.empty())
                lighting.irradianceCubemap = irradiance;
            storeStudioLighting(lighting);
        }
    }
    // Must be read after the combo has stored its pick. A copy taken earlier would still hold the
    // old cubemaps, and the store below would put them back.
    StudioLightingSettings lighting = settings::studioLighting.get();
    DeveloperRenderToggles& toggles = developerRenderToggles();
    ImGui::ColorEdit3("iblAmbientTint", lighting.iblAmbientTint.data(), kHdrColor);
    ImGui::SameLine();
    ImGui::Checkbox("No Ambient IBL", &toggles.noAmbientIbl);
    ImGui::ColorEdit3("iblSpecularTint", lighting.iblSpecularTint.data(), kHdrColor);
    ImGui::SameLine();
    ImGui::Checkbox("No Specular IBL", &toggles.noSpecularIbl);
    ImGui::SliderFloat("IBLBrightness", &lighting.iblBrightness, 0, 10, "%.3f");
    ImGui::SliderFloat("IBLSpin", &lighting.iblSpinDeg, -180, 180, "%.3f");
    ImGui::SliderFloat("emissionIntensity", &lighting.emissionIntensity, 0, 50, "%.3f");
    // The same field as the "ambient" slider of the studio lights, so moving either one moves
    // both.
    ImGui::SliderFloat("ambientAmount", &lighting.ambientAmount, 0, 1, "%.3f");
    storeStudioLighting(lighting);

    // Everything above works on settings and toggles and needs no scene; only the controls below
    // are left out without a graph.
    SceneGraph* graph = SceneGraph::instance();
    if (!graph) return;
    RenderFrameInfo& frame = graph->renderSettings();
    ImGui::ColorEdit3("iblDisplayTint", frame.iblDisplayTint.data(), kHdrColor);
    ImGui::SliderFloat("iblDisplayBlurriness", &frame.iblDisplayBlurriness, 0, 1, "%.3f");
    ImGui::SliderFloat("bgVisibility", &frame.bgVisibility, 0, 1, "%.3f");
}

void drawBackgroundSection() {
    SceneGraph* graph = SceneGraph::instance();
    if (!graph) return;
    RenderFrameInfo& frame = graph->renderSettings();
    ImGui::ColorEdit3("BG Color", frame.clearColor.data(), kHdrColor);
    g_bottomColor.edit("Bottom Color", frame.bgColorLo);
    g_topColor.edit("Top Color", frame.bgColorHi);
    // Shapes the blend of the two colours above and, like them, is written straight into the
    // record.
    ImGui::SliderFloat("Color Ramp", &frame.bgColorRamp, 1, 30, "%.3f");
    ImGui::SliderFloat("Vignette Toe", &frame.bgVignetteToe, 0, 1, "%.3f");
    ImGui::SliderFloat("Vignette Shoulder", &frame.bgVignetteShoulder, 0, 1, "%.3f");
}

void drawGroundPlaneSection(const Editor& editor) {
    GuiRenderingSystem* overlays = GuiRenderingSystem::instance();
    // The grid's renderer may be missing even when the overlay system exists, so both are tested.
    if (!overlays || !overlays->gridRenderer) return;
    GridRenderer& grid = *overlays->gridRenderer;
    ImGui::ColorEdit4("Line color", grid.uniforms.lineColor.data(), ImGuiColorEditFlags_Float);
    ImGui::ColorEdit4("Base color", grid.uniforms.baseColor.data(), ImGuiColorEditFlags_Float);
    // Until it is moved, the lines' width follows the viewer's height above the plane.
    float width = grid.lineWidth.value_or(grid.uniforms.lineWidths.x);
    // Fills the optional only when the slider moves. Assigning it in every frame would fix the
    // width at its first value and end the automatic one.
    if (ImGui::SliderFloat("Line width", &width, 0.00001f, 0.25f, "%.5f")) grid.lineWidth = width;
    ImGui::Checkbox("Infinite grid", &grid.infinite);
    if (ImGui::Combo("Plane placement", &g_planePlacement, kPlanePlacements,
                     static_cast<int>(std::size(kPlanePlacements))))
        g_planePlaced = true;
    // Keeps the section from touching the placement before the first choice.
    if (!g_planePlaced) return;
    // Runs in every frame after a choice, not just on the pick, so the grid follows the root when
    // it moves and the scope when it changes.
    switch (g_planePlacement) {
        case 0: grid.placement = Mat4::identity(); break;
        case 1: grid.placement = grid.rootTransform(); break;
        // Read from right to left: the scope's frame is taken into the scene, then through the
        // root's transform. The default case stands for index 2, "Scope".
        default: grid.placement = grid.rootTransform() * editor.sceneFromScope().toMatrix(); break;
    }
}

void drawScopedOutShadingSection() {
    SceneGraph* graph = SceneGraph::instance();
    if (!graph) return;
    RenderFrameInfo& frame = graph->renderSettings();
    // The three grey controls edit the record in place, each within 0 to 1.
    ImGui::SliderFloat("Grey weight", &frame.greyWeight, 0, 1, "%.3f");
    ImGui::SliderFloat("Grey reduce center", &frame.greyReduceCenter, 0, 1, "%.3f");
    ImGui::SliderFloat("Grey reduce range", &frame.greyReduceRange, 0, 1, "%.3f");
}

void drawPostSection() {
    SceneGraph* graph = SceneGraph::instance();
    if (!graph) return;
    RenderFrameInfo& frame = graph->renderSettings();
    ImGui::Checkbox("Tonemap", &frame.toneMapEnabled);
    ImGui::Checkbox("Bloom", &frame.bloomEnabled);
    // The record holds a colour, but the slider shows its red channel alone. Moving it sets all
    // three channels: {1, 2, 3} shows as 1 and, moved to 1.5, becomes {1.5, 1.5, 1.5}. Until then
    // unequal channels are kept.
    float threshold = frame.bloomThreshold.r;
    if (ImGui::SliderFloat("bloomThreshold", &threshold, 0, 10, "%.3f"))
        frame.bloomThreshold = {threshold, threshold, threshold};
    ImGui::ColorEdit3("bloomTint", frame.bloomTint.data(), kHdrColor);
    ImGui::SliderFloat("bloomStrength", &frame.bloomStrength, 0, 10, "%.3f");
    ImGui::ColorEdit3("sceneTint", frame.sceneTint.data(), kHdrColor);
    ImGui::SliderFloat("sceneStrength", &frame.sceneStrength, 0, 10, "%.3f");
    // The outline's width belongs to the overlays, not to the frame record, and its slider is left
    // out while they have no outline renderer.
    if (GuiRenderingSystem* overlays = GuiRenderingSystem::instance(); overlays && overlays->outlineRenderer)
        ImGui::SliderFloat("Outline width", &overlays->outlineRenderer->outlineWidth, 1, 8, "%.3f");
    // In radians, half a turn either way.
    ImGui::SliderFloat("Mirage angle", &frame.mirageAngle, -3.1415927f, 3.1415927f, "%.3f");
    ImGui::SliderFloat("Mirage anim. speed", &frame.mirageAnimationSpeed, 0, 10, "%.3f");
    imguiSliderFloatPower("Mirage freq.", &frame.mirageFrequency, 1, 1000, "%.1f", 10);
    ImGui::SliderFloat("Mirage thickness.", &frame.mirageThickness, 0, 1, "%.3f");
    ImGui::SliderFloat("Mirage lazy radius", &frame.mirageLazyRadius, 0, 0.2f, "%.3f");
}

void drawSculptSection() {
    SceneGraph* graph = SceneGraph::instance();
    if (!graph) return;
    RenderFrameInfo& frame = graph->renderSettings();
    DeveloperRenderToggles& toggles = developerRenderToggles();
    ImGui::Checkbox("Wireframe", &toggles.wireframe);
    ImGui::Checkbox("Batch Bounds", &toggles.batchBounds);
    ImGui::Checkbox("Octree", &toggles.octree);
    ImGui::Checkbox("Block Ref Counts", &toggles.blockRefCounts);
    ImGui::Checkbox("Layer Bounds", &toggles.layerBounds);
    // The switch lives in the sculpt renderer itself, so it is hidden while there is none; the
    // rest of the section doesn't depend on it.
    if (SculptSurfaceRenderer* renderer = SculptSurfaceRenderer::instance())
        ImGui::Checkbox("Use Merged Indices Path", &renderer->mergeIndicesPath);
    ImGui::SliderFloat("LOD Target Screen Area", &toggles.lodLowBound, 1, 5000, "%.3f");
    ImGui::Checkbox("Override Lod", &toggles.overrideLod);
    // Stays editable while the override is off, so a level can be picked before it is switched on.
    intSlider("Override Level", toggles.overrideLodLevel, 0, 3);
    // Turns the stored code point back into a row of the table: 10 is found at index 3,
    // "Subtract". An unknown value shows as "None" but stays in the record until an entry is
    // picked.
    const auto shown = std::ranges::find(kWallpaperIcons, frame.wallpaperIcon, &WallpaperIcon::codePoint);
    int choice = shown == std::end(kWallpaperIcons) ? 0 : static_cast<int>(shown - std::begin(kWallpaperIcons));
    // The table is a constant, so the callback needs no data and the combo passes null.
    const auto name = [](void*, int index, const char** text) {
        *text = kWallpaperIcons[index].label;
        return true;
    };
    if (ImGui::Combo("Wallpaper icon", &choice, name, nullptr, static_cast<int>(std::size(kWallpaperIcons))))
        frame.wallpaperIcon = kWallpaperIcons[choice].codePoint;
}

void drawOpenXrTree() {
    // A closed node returns false and has pushed nothing, so TreePop may be called only past this
    // point.
    if (!ImGui::TreeNode("OpenXR")) return;
    // Tested before gVrUtil is dereferenced; without it the open node is simply empty. The name is
    // copied into a string to give the %s a terminated text, which lives until the call ends.
    if (VrUtil::exists())
        ImGui::Text("Session state: %s", std::string(xrSessionStateName(gVrUtil->m_sessionState)).c_str());
    ImGui::TreePop();
}

} // namespace zq
