#include "editor/host/RenderSettingsSections.h"

#include <algorithm>
#include <iterator>

#include <imgui.h>

#include "editor/feedback/GridRenderer.h"
#include "editor/feedback/GuiRenderingSystem.h"
#include "editor/feedback/OutlineRenderer.h"
#include "editor/panels/environment/GuiSupportEnvironment.h"
#include "editor/settings/EnvironmentSettings.h"
#include "editor/settings/ViewSettings.h"
#include "engine/render/RenderFrameInfo.h"
#include "engine/render/SceneGraph.h"
#include "engine/render/ssao/Ssao.h"

namespace zq {
namespace {

constexpr ImGuiColorEditFlags kHdrColor =
    ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_HDR | ImGuiColorEditFlags_DisplayRGB | ImGuiColorEditFlags_Float;
constexpr ImGuiColorEditFlags kHsvColor =
    ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_DisplayHSV | ImGuiColorEditFlags_Float;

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
const StudioLight kStudioLights[] = {
    {"Key  Light", &S::keyLightAzimElevDeg, &S::keyLightHsv, &S::keyLightBrightness, &S::keyLightWrap,
     &S::keyLightEnable, &S::keyLightShadows},
    {"Fill Light", &S::filLightAzimElevDeg, &S::filLightHsv, &S::filLightBrightness, &S::filLightWrap,
     &S::filLightEnable, &S::filLightShadows},
    {"Rim  Light", &S::rimLightAzimElevDeg, &S::rimLightHsv, &S::rimLightBrightness, &S::rimLightWrap,
     &S::rimLightEnable, &S::rimLightShadows},
};

struct WallpaperIcon {
    const char* label;
    int32_t codePoint;
};
constexpr WallpaperIcon kWallpaperIcons[] = {{"None", 0},      {"Union", 11},     {"Intersection", 8},
                                             {"Subtract", 10}, {"BreakLink", 87}, {"MakeLink", 88}};

/// Stores an edited copy of the studio lighting; an edit that changed nothing leaves the settings unsaved.
void storeStudioLighting(const StudioLightingSettings& lighting) {
    if (!(lighting == settings::studioLighting.get())) settings::studioLighting.set(lighting);
}

/// The chosen environment of the "IBL" combo, kept between frames.
int g_iblChoice = 0;

} // namespace

void drawAmbientOcclusionSection() {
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
    StudioLightingSettings lighting = settings::studioLighting.get();
    for (const StudioLight& light : kStudioLights) {
        ImGui::PushID(light.label);
        ImGui::TextUnformatted(light.label);
        ImGui::SameLine();
        ImGui::Checkbox("On", &(lighting.*light.enable));
        ImGui::SameLine();
        ImGui::Checkbox("Shadows", &(lighting.*light.shadows));
        Vec2& angles = lighting.*light.azimuthElevation;
        ImGui::DragFloat("Azimuth", &angles.x, 0.1f, -180, 180);
        ImGui::DragFloat("Elevation", &angles.y, 0.1f, -90, 90);
        color3 rgb = hsvToRgb(lighting.*light.hsv);
        if (ImGui::ColorEdit3("Color", rgb.data(), kHsvColor)) lighting.*light.hsv = rgbToHsv(rgb);
        ImGui::SliderFloat("Brightness", &(lighting.*light.brightness), 0, 20, "%3.3f", ImGuiSliderFlags_Logarithmic);
        ImGui::SliderFloat("Wrap", &(lighting.*light.wrap), 0, 1, "%.3f");
        ImGui::PopID();
    }
    storeStudioLighting(lighting);
}

void drawImageBasedLightingSection() {
    const std::vector<LightingEnvironment> environments = listLightingEnvironments();
    if (!environments.empty()) {
        g_iblChoice = std::clamp(g_iblChoice, 0, static_cast<int>(environments.size()) - 1);
        const auto name = [](void* data, int index, const char** text) {
            *text = static_cast<const LightingEnvironment*>(data)[index].name.c_str();
            return true;
        };
        const int count = static_cast<int>(environments.size());
        if (ImGui::Combo("IBL", &g_iblChoice, name, const_cast<LightingEnvironment*>(environments.data()), count,
                         count)) {
            StudioLightingSettings lighting = settings::studioLighting.get();
            lighting.specularCubemap = environments[static_cast<size_t>(g_iblChoice)].specular;
            // Without an irradiance map of its own, the environment keeps the one it had.
            if (const Path irradiance = irradianceFor(lighting.specularCubemap); !irradiance.empty())
                lighting.irradianceCubemap = irradiance;
            storeStudioLighting(lighting);
        }
    }
    StudioLightingSettings lighting = settings::studioLighting.get();
    ImGui::ColorEdit3("iblSpecularTint", lighting.iblSpecularTint.data(), kHdrColor);
    ImGui::SliderFloat("IBLBrightness", &lighting.iblBrightness, 0, 10, "%.3f");
    ImGui::SliderFloat("IBLSpin", &lighting.iblSpinDeg, -180, 180, "%.3f");
    ImGui::SliderFloat("emissionIntensity", &lighting.emissionIntensity, 0, 50, "%.3f");
    storeStudioLighting(lighting);

    SceneGraph* graph = SceneGraph::instance();
    if (!graph) return;
    ImGui::ColorEdit3("iblDisplayTint", graph->renderSettings().iblDisplayTint.data(), kHdrColor);
}

void drawBackgroundSection() {
    SceneGraph* graph = SceneGraph::instance();
    if (!graph) return;
    RenderFrameInfo& frame = graph->renderSettings();
    ImGui::ColorEdit3("BG Color", frame.clearColor.data(), kHdrColor);
    ImGui::SliderFloat("Color Ramp", &frame.bgColorRamp, 1, 30, "%.3f");
    ImGui::SliderFloat("Vignette Toe", &frame.bgVignetteToe, 0, 1, "%.3f");
    ImGui::SliderFloat("Vignette Shoulder", &frame.bgVignetteShoulder, 0, 1, "%.3f");
}

void drawGroundPlaneSection() {
    GuiRenderingSystem* overlays = GuiRenderingSystem::instance();
    if (!overlays || !overlays->gridRenderer) return;
    GridRenderer& grid = *overlays->gridRenderer;
    // The widths of the lines and the plane's placement follow the camera and the scene every frame.
    ImGui::ColorEdit4("Line color", grid.uniforms.lineColor.data(), ImGuiColorEditFlags_Float);
    ImGui::ColorEdit4("Base color", grid.uniforms.baseColor.data(), ImGuiColorEditFlags_Float);
    ImGui::Checkbox("Infinite grid", &grid.infinite);
}

void drawScopedOutShadingSection() {
    SceneGraph* graph = SceneGraph::instance();
    if (!graph) return;
    RenderFrameInfo& frame = graph->renderSettings();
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
    float threshold = frame.bloomThreshold.r;
    if (ImGui::SliderFloat("bloomThreshold", &threshold, 0, 10, "%.3f"))
        frame.bloomThreshold = {threshold, threshold, threshold};
    ImGui::ColorEdit3("bloomTint", frame.bloomTint.data(), kHdrColor);
    ImGui::SliderFloat("bloomStrength", &frame.bloomStrength, 0, 10, "%.3f");
    ImGui::ColorEdit3("sceneTint", frame.sceneTint.data(), kHdrColor);
    ImGui::SliderFloat("sceneStrength", &frame.sceneStrength, 0, 10, "%.3f");
    if (GuiRenderingSystem* overlays = GuiRenderingSystem::instance(); overlays && overlays->outlineRenderer)
        ImGui::SliderFloat("Outline width", &overlays->outlineRenderer->outlineWidth, 1, 8, "%.3f");
    ImGui::SliderFloat("Mirage angle", &frame.mirageAngle, -3.1415927f, 3.1415927f, "%.3f");
    ImGui::SliderFloat("Mirage freq.", &frame.mirageFrequency, 1, 1000, "%.1f", ImGuiSliderFlags_Logarithmic);
    ImGui::SliderFloat("Mirage thickness.", &frame.mirageThickness, 0, 1, "%.3f");
    ImGui::SliderFloat("Mirage lazy radius", &frame.mirageLazyRadius, 0, 0.2f, "%.3f");
}

void drawSculptSection() {
    SceneGraph* graph = SceneGraph::instance();
    if (!graph) return;
    RenderFrameInfo& frame = graph->renderSettings();
    const auto shown = std::ranges::find(kWallpaperIcons, frame.wallpaperIcon, &WallpaperIcon::codePoint);
    int choice = shown == std::end(kWallpaperIcons) ? 0 : static_cast<int>(shown - std::begin(kWallpaperIcons));
    const auto name = [](void*, int index, const char** text) {
        *text = kWallpaperIcons[index].label;
        return true;
    };
    if (ImGui::Combo("Wallpaper icon", &choice, name, nullptr, static_cast<int>(std::size(kWallpaperIcons))))
        frame.wallpaperIcon = kWallpaperIcons[choice].codePoint;
}

} // namespace zq
