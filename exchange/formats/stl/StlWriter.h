#pragma once

#include <cstdint>
#include <string>

#include "exchange/formats/flatten/FlatScene.h"
#include "libs/usd/FileFormat.h"

namespace formats {

/// Binary STL holds its facet count in 32 bits.
inline constexpr std::uint64_t maxStlFacets = 0xFFFF'FFFFull;

/// The binary STL of every placed mesh baked into world space and cut into triangles, each with its geometric normal;
/// coordinates in the stage's unit, its up axis as it stands.
usd::Result<std::vector<std::byte>> writeStl(const FlatScene& scene);

/// Writes the stage as binary STL through the context.
usd::Status writeStlFile(const usd::Stage& stage, const std::string& path, const usd::WriteContext& context);

} // namespace formats
