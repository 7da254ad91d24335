/*
 * Edits the shared debug spot light settings directly through Dear ImGui controls, so a change is
 * in them as soon as a control reports it. While the header is collapsed nothing is touched, not
 * even the shadow quality limit.
 */
#include "editor/host/SpotLightSection.h"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include "engine/core/Namespaces.h"
#include "engine/devui/ImGuiSlider.h"
#include "engine/render/lights/DebugSpotLight.h"

namespace zq {
namespace {

constexpr int kLowestShadowQuality = 10, kHighestShadowQuality = 15;

} // namespace

void drawSpotLightSection() {
    if (!ImGui::CollapsingHeader("Spot Light")) return;
    DebugSpotLightSettings& light = debugSpotLightSettings();
    ImGui::SliderFloat("brightness", &light.brightness, 0, 30, "%.3f");
    // The control writes three floats starting at `r`, so red, green and blue must lie next to
    // each other.
    ImGui::ColorEdit3("color", &light.color.r, ImGuiColorEditFlags_Float);
    imguiSliderFloatPower("distance", &light.distance, 1, 100, "%5.5f", 2);
    ImGui::SliderFloat("coneAngle", &light.coneAngle, 0.1f, 1.5f, "%.3f");
    ImGui::SliderFloat("innerCone", &light.innerCone, 0, 1, "%.3f");
    ImGui::SliderFloat("localExtent", &light.localExtent, 0.125f, 15, "%.3f");
    ImGui::Checkbox("shadows", &light.shadows);
    if (ImGui::TreeNode("shadow params")) {
        ImGui::SliderInt("quality", &light.shadowQuality, 1, 100, "%d");
        ImGui::SliderFloat("bias", &light.shadowBias, 0, 0.00001f, "%10.10f");
        ImGui::TreePop();
    }
    // Applied on each draw of the open section, whatever the slider allows: 40 becomes 15 and 3
    // becomes 10.
    light.shadowQuality = std::clamp(light.shadowQuality, kLowestShadowQuality, kHighestShadowQuality);
    if (ImGui::Button("print")) {
        const std::string text = fmt::format("brightness: {:f} color {:f} {:f} {:f}", light.brightness, light.color.r,
                                             light.color.g, light.color.b);
        // The text goes to the clipboard, with six decimals for each number.
        ImGui::SetClipboardText(text.c_str());
    }
}

} // namespace zq
