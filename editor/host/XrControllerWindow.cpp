/*
 * Edits the controllers' tint in place, shows the label scale that the theme holds, and on request
 * logs how the first model's materials resolve. The log walks the mesh's material slots and asks
 * the resolved material for its flags, so it tells what a slot ends up with and not just what it
 * names.
 */
#include "editor/host/XrControllerWindow.h"

#include <imgui.h>

#include "editor/feedback/ControllerModels.h"
#include "engine/core/Log.h"
#include "engine/render/mesh/Material.h"
#include "engine/render/mesh/MeshMaterials.h"
#include "engine/resource/ResMan.h"
#include "ui/theme/Theme.h"

namespace zq {

void drawXrControllerDebugPanel(ControllerModels& controllers) {
    constexpr float kTintStep = 0.1f;
    // The widget writes four floats from `r` onwards, so the tint's components must lie next to
    // each other in memory. A step of 0.1 a pixel crosses the whole range in ten pixels.
    ImGui::DragFloat4("Tint", &controllers.controllerTint.r, kTintStep, 0, 1, "%.3f");
    ImGui::Text("Tooltip Scale: %.2f", themeSize(ThemeSizeToken::ControllerTooltipScale));
    // The button comes first in the condition so that it is drawn even without models; the second
    // half guards the access to models()[0].
    if (ImGui::Button("Dump Controller Mats") && !controllers.models().empty()) {
        const Mesh* mesh = controllers.models()[0].mesh.get();
        const std::shared_ptr<const MeshMaterialList> own = mesh ? meshMaterials(*mesh) : nullptr;
        // A model without a mesh ends the loop at its first test, before the mesh is read.
        for (size_t i = 0; mesh && i < mesh->data().materials.size(); ++i) {
            // The model's own material, else the slot's resource, else the white material.
            const std::optional<Path>& slot = mesh->data().materials[i];
            // The model's own list may be missing, shorter than the mesh's slots, or hold empty
            // places; each of these falls through to the slot.
            const bool given = own && i < own->size() && !(*own)[i].empty();
            const ResRef<Material> reference = given ? (*own)[i]
                                               : slot && ResMan::instance()
                                                   ? ResMan::instance()->getRef<Material>(*slot)
                                                   : whiteMaterial();
            const Material* material = reference.get();
            // A material that doesn't resolve gets no line, so the logged indices can have gaps.
            if (!material) continue;
            logInfo("Material {} [{}] {} {} {} {} {} {} {}", i,
                    given  ? std::string("model")
                    : slot ? slot->toString()
                           : std::string("white"),
                    material->isTransparent() ? "Transparent" : "Opaque",
                    material->isAdditive() ? "Additive" : "Non-Additive", material->isUnlit() ? "Unlit" : "Lit",
                    material->isAlphaTest() ? "AlphaTest" : "Non-AlphaTest",
                    material->isEffect() ? "Effect" : "Non-Effect", material->isDepth() ? "Depth" : "NoDepth",
                    material->isDoubleSided() ? "DoubleSided" : "SingleSided");
        }
    }
}

} // namespace zq
