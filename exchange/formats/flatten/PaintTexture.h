#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace formats {

struct FlatScene;

/// The side in pixels of a painted material's texture.
inline constexpr int kPaintTextureSide = 1024;

/// The painted colours of the material's meshes drawn into their UV charts, as an 8-bit sRGB PNG `side` pixels square,
/// with the charts' edges bled outwards so that filtering meets no black: the paint as a base-colour texture for
/// readers that link no vertex colour to a material. Charts of any UV tile land in the one texture. Nothing when no
/// mesh of the material has both UVs and colours.
std::optional<std::vector<std::byte>> bakePaintTexture(const FlatScene& scene, std::size_t material,
                                                       int side = kPaintTextureSide);

/// A texture to write beside a mesh file: its file name, as the mesh file refers to it, and its bytes.
struct PaintTextureFile {
    std::string name;
    std::vector<std::byte> bytes;
};

/// For each material of the scene whose diffuse input reads the paint, the baked texture when its meshes have UVs,
/// named after the mesh file's stem and the material ("head_Skin_paint.png"), as far as a file name admits; nothing for
/// the other materials.
std::vector<std::optional<PaintTextureFile>> paintTextureFiles(const FlatScene& scene, const std::string& stem);

} // namespace formats
