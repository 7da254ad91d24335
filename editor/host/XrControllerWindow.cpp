#include "editor/host/XrControllerWindow.h"

#include <imgui.h>

#include "editor/feedback/ControllerModels.h"
#include "engine/core/Log.h"
#include "engine/render/mesh/Material.h"
#include "ui/theme/Theme.h"

namespace zq {

void drawXrControllerWindow() {
    ControllerModels& controllers = controllerModels();
    ImGui::SliderFloat4("Tint", &controllers.tint.r, 0, 1, "%.3f");
    ImGui::Text("Tooltip Scale: %.2f", themeSize(ThemeSizeToken::ControllerTooltipScale));
    if (ImGui::Button("Dump Controller Mats") && !controllers.models().empty()) {
        const Mesh* mesh = controllers.models()[0].mesh.get();
        for (size_t i = 0; mesh && i < mesh->data().materials.size(); ++i) {
            // A slot without a resource draws with the white material.
            const std::optional<Path>& slot = mesh->data().materials[i];
            const ResRef<Material> reference = slot ? ResRef<Material>(*slot) : whiteMaterial();
            const Material* material = reference.get();
            if (!material) continue;
            logInfo("Material {} [{}] {} {} {} {} {} {} {}", i, slot ? slot->toString() : std::string("white"),
                    material->isTransparent() ? "Transparent" : "Opaque",
                    material->isAdditive() ? "Additive" : "Non-Additive", material->isUnlit() ? "Unlit" : "Lit",
                    material->isAlphaTest() ? "AlphaTest" : "Non-AlphaTest",
                    material->isEffect() ? "Effect" : "Non-Effect", material->isDepth() ? "Depth" : "NoDepth",
                    material->isDoubleSided() ? "DoubleSided" : "SingleSided");
        }
    }
}

} // namespace zq
