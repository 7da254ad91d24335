#pragma once

#include "editor/document/stores/MaterialList.h"
#include "ui/widgets/basic/Buttons.h"

namespace morvane {
class MaterialSphereRenderer;
}

namespace zq {

/// The key under which a swatch's material is registered with the sphere renderer.
uint64_t materialSwatchKey(MaterialHandle handle);

/// A swatch of the material named by `handle`, shown as a lit ball. Its shading is registered with `spheres` for this
/// frame under the handle; a handle that names no material shows the default shading. `spheres` may be null, as in
/// tests without a window.
zgui::CustomButton makeMaterialButton(const MaterialList& materials, MaterialHandle handle,
                                      MaterialSphereRenderer* spheres);
/// The swatch of the `n`-th material in use, counted from 0 in list order, as screen files name them: deleted
/// materials do not count. An `n` below 1 or past the last one gives the first material in use.
zgui::CustomButton makeMaterialButtonAt(const MaterialList& materials, int32_t n, MaterialSphereRenderer* spheres);

} // namespace zq
