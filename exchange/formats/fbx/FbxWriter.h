#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "exchange/formats/flatten/FlatScene.h"
#include "libs/usd/FileFormat.h"

namespace formats {

/// FBX arrays hold their element count in 32 bits.
inline constexpr std::uint64_t maxFbxArrayElements = 0xFFFF'FFFFull;

/// assimp's binary FBX of the scene, as assimp writes it: the stage's hierarchy, one mesh per shared mesh that every
/// placement refers to, polygons kept, and the unit and axes in the global settings. `textures` names, for each
/// material, the file of its diffuse texture beside the FBX, or is empty for none.
usd::Result<std::vector<std::byte>> writeAssimpFbx(const FlatScene& scene,
                                                   const std::vector<std::string>& textures = {});

/// The binary FBX of the scene, re-framed so that readers other than assimp open it.
usd::Result<std::vector<std::byte>> writeFbx(const FlatScene& scene, const std::vector<std::string>& textures = {});

/// Writes the stage as binary FBX through the context.
usd::Status writeFbxFile(const usd::Stage& stage, const std::string& path, const usd::WriteContext& context);

} // namespace formats
