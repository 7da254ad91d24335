#pragma once

#include <optional>

#include "editor/document/stores/MaterialList.h"
#include "sculpt/render/SculptLayerInstance.h"

namespace zq {

/// How the sculpt renderer shades the document's material at `handle`; nothing where the list has no such material.
std::optional<SculptMaterial> sculptMaterialOf(const MaterialList& materials, MaterialHandle handle);

} // namespace zq
