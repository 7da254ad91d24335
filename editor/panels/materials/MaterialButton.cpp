#include "editor/panels/materials/MaterialButton.h"

#include "editor/tools/shared/MaterialShading.h"
#include "ui/render/MaterialSphereRenderer.h"

namespace zq {

uint64_t materialSwatchKey(MaterialHandle handle) {
    return uint64_t{handle.slotNumber} | uint64_t{handle.generation} << 16;
}

zgui::CustomButton makeMaterialButton(const MaterialList& materials, MaterialHandle handle,
                                      MaterialSphereRenderer* spheres) {
    if (spheres) {
        spheres->materials[materialSwatchKey(handle)] = makeSculptMaterialParams(sculptMaterialOf(materials, handle));
    }
    return zgui::CustomButton{.type = zgui::CustomButtonType::Material, .reference = materialSwatchKey(handle)};
}

} // namespace zq
