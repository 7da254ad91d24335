#include "editor/panels/materials/MaterialButton.h"

#include "sculpt/render/SculptLayerInstance.h"
#include "ui/render/MaterialSphereRenderer.h"

namespace zq {

uint64_t materialSwatchKey(MaterialHandle handle) {
    return uint64_t{handle.slotNumber} | uint64_t{handle.generation} << 16;
}

zgui::CustomButton makeMaterialButton(const MaterialList& materials, MaterialHandle handle,
                                      MaterialSphereRenderer* spheres) {
    if (spheres) {
        std::optional<SculptMaterial> shading;
        if (const MaterialList::Entry* entry = materials.find(handle))
            shading = SculptMaterial{
                .ior = entry->ior,
                .metallic = entry->metallic,
                .diffuseColor = entry->diffuseColor,
                .vertexColorRole = static_cast<morvane::VertexColorRole>(entry->vertexColorRole),
                .emissiveColor = entry->emissiveColor,
                .roughness = entry->roughness,
            };
        spheres->materials[materialSwatchKey(handle)] = makeSculptMaterialParams(shading);
    }
    return zgui::CustomButton{.type = zgui::CustomButtonType::Material, .reference = materialSwatchKey(handle)};
}

} // namespace zq
