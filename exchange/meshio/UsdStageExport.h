#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/Path.h"
#include "engine/core/Result.h"
#include "libs/usd/Bytes.h"
#include "libs/usd/stage/Stage.h"

namespace meshio {

/// An attribute that holds a texture's asset path, and where that path resolves.
struct TextureAttribute {
    usd::Attribute attribute;
    std::string resolvedPath;
};

/// "a.usdz[b/c.png]" splits into ("a.usdz", "b/c.png"); a text without "[" into ("", text).
std::pair<std::string, std::string> splitPackagePath(std::string_view text);
/// The bytes of an asset by its resolved path, package members included; empty when it cannot be read.
usd::Bytes readUsdAsset(const std::string& resolvedPath);
/// The resolved path of an asset path; empty, with a warning, when it is empty or does not resolve.
std::string resolveTexturePath(const usd::AssetPath& path);
/// The asset inputs of materials and the "file" inputs of shaders, instances included, in traversal order.
std::vector<TextureAttribute> collectTextureAttributes(const usd::Stage& stage);
/// Copies the package members that a model's textures name into the "dependencies" folder beside `destination`, once
/// per export, and points the attributes at the copies. False when the stage is absent or a texture lies outside any
/// package, since such a model cannot be exported.
bool copyEmbeddedTextures(const std::shared_ptr<usd::Stage>& stage, const morvane::Path& model,
                          const morvane::Path& destination, std::set<std::string>& processedTextures);

/// Writes the stage to the destination: a ".usdz" destination as a package, any other through the format registry
/// by extension, after flattening. "Error.Export" when the writer fails; the target is then as it was.
morvane::Result exportStageToFile(const std::shared_ptr<usd::Stage>& stage, const morvane::Path& destination);

} // namespace meshio
