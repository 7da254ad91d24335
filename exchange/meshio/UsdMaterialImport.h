#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/render/mesh/Material.h"
#include "engine/resource/ResRef.h"
#include "exchange/options/ImportOptions.h"
#include "libs/usd/Bytes.h"
#include "libs/usd/schema/Shading.h"

namespace meshio {

/// One converted material, with the colour primvar that a primvar reader behind its colours names (empty when none):
/// every mesh bound to the material reads its vertex colours from that primvar.
struct CachedMaterial {
    morvane::ResRef<morvane::Material> material;
    std::string colorPrimvar;
};

/// The materials of one stage import, by "<material path>+doubleSided:<0 or 1>".
using MaterialCache = std::unordered_map<std::string, CachedMaterial>;

/// A white material, made in memory for the stage import that asks.
morvane::ResRef<morvane::Material> whiteDefaultMaterial();

/// The engine material of a preview-surface material: diffuse and emissive colours, metallic and roughness, and a
/// diffuse texture from a file or a package member. Any other material gives `inherited`. A primvar reader behind the
/// diffuse or emissive colour renames `colorPrimvar`, which the mesh then reads its vertex colours from; a material
/// taken from `cache` renames it as its conversion did.
morvane::ResRef<morvane::Material> materialFromUsdShade(const usd::Material& material, std::string_view indent,
                                                        bool doubleSided,
                                                        const morvane::ResRef<morvane::Material>& inherited,
                                                        MaterialCache& cache, const ImportOptions& options,
                                                        std::string& colorPrimvar);

/// The resolved path of the texture file that a connected texture node's "file" input names; empty when none.
std::string texturePathOfInput(const usd::Attribute& input);
/// The primvar that a "UsdPrimvarReader_float3" behind the input reads ("displayColor" unless "varname" says);
/// empty for any other input.
std::string primvarNameOfInput(const usd::Attribute& input);
/// The input's value, or that of its connected source's input of the connection's name.
std::optional<usd::Value> readInputValue(const usd::Attribute& input);

} // namespace meshio
