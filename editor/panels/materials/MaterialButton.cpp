#include "editor/panels/materials/MaterialButton.h"

#include "editor/tools/shared/MaterialShading.h"
#include "ui/render/MaterialSphereRenderer.h"

namespace zq {

namespace {
/// Linear.
constexpr float kPaintedSwatchGrey = 0.35f;
} // namespace

uint64_t materialSwatchKey(MaterialHandle handle) {
    return uint64_t{handle.slotNumber} | uint64_t{handle.generation} << 16;
}

zgui::CustomButton makeMaterialButton(const MaterialList& materials, MaterialHandle handle,
                                      MaterialSphereRenderer* spheres) {
    if (spheres) {
        const std::optional<SculptMaterial> material = sculptMaterialOf(materials, handle);
        SculptMaterialParams params = makeSculptMaterialParams(material);
        // A material that takes its colour from the painting shades white, which would drown its highlight: its
        // swatch shows it on a neutral grey.
        if (material && material->vertexColorRole == VertexColorRole::Diffuse)
            params.diffuse = Vec3(kPaintedSwatchGrey);
        spheres->materials[materialSwatchKey(handle)] = params;
    }
    return zgui::CustomButton{.type = zgui::CustomButtonType::Material, .reference = materialSwatchKey(handle)};
}

} // namespace zq
