#pragma once

#include <string>
#include <vector>

#include "exchange/formats/assimp/AssimpExport.h"
#include "exchange/formats/flatten/FlatScene.h"
#include "libs/usd/FileFormat.h"

namespace formats {

/// The OBJ at `path` and its side files, side files first: the MTL beside it and the diffuse textures copied beside
/// it. Every placed mesh is baked into world space as a group of its own, named after it; colours stay in the stage's
/// encoding, coordinates in its unit.
usd::Result<std::vector<MemoryFile>> writeObj(const FlatScene& scene, const std::string& path);

/// Writes the stage as OBJ with its MTL through the context.
usd::Status writeObjFile(const usd::Stage& stage, const std::string& path, const usd::WriteContext& context);

} // namespace formats
