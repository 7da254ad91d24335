#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "exchange/formats/flatten/FlatScene.h"
#include "libs/usd/FileFormat.h"

namespace formats {

/// GLB holds its total length in 32 bits.
inline constexpr std::uint64_t maxGlbBytes = 0xFFFF'FFFFull;

/// The length of a GLB of a JSON chunk and a binary chunk of these lengths: the header, and each chunk's header and
/// content padded to four bytes.
std::uint64_t glbLength(std::uint64_t jsonBytes, std::uint64_t binaryBytes);

/// The glTF of the scene: one glTF mesh per shared mesh, a node per placement, under a root node that scales the
/// stage's unit to metres. As GLB with `binary`, else as JSON with its buffer embedded.
usd::Result<std::vector<std::byte>> writeGltf(const FlatScene& scene, bool binary);

/// Writes the stage as GLB (".glb") or glTF with embedded data (".gltf") through the context.
usd::Status writeGltfFile(const usd::Stage& stage, const std::string& path, const usd::WriteContext& context);

} // namespace formats
