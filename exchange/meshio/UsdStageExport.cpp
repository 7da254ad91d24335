#include "exchange/meshio/UsdStageExport.h"

#include <filesystem>

#include "engine/core/Log.h"
#include "libs/usd/AssetResolver.h"
#include "libs/usd/FileFormat.h"
#include "libs/usd/schema/Shading.h"

namespace meshio {

namespace {

const usd::Token materialType{"Material"};
const usd::Token shaderType{"Shader"};

/// `member` below `folder`, unless its "." and ".." parts lead out of it.
std::optional<std::filesystem::path> memberBelow(const std::filesystem::path& folder, std::string_view member) {
    const std::filesystem::path inside = std::filesystem::path(member).lexically_normal();
    if (inside.empty() || inside.is_absolute() || *inside.begin() == "..") return std::nullopt;
    return folder / inside;
}

std::optional<TextureAttribute> textureOf(const usd::Attribute& attribute) {
    auto value = attribute.get();
    if (!value) return std::nullopt;
    const usd::AssetPath* path = value->get<usd::AssetPath>();
    if (!path) return std::nullopt;
    std::string resolved = resolveTexturePath(*path);
    if (resolved.empty()) return std::nullopt;
    return TextureAttribute{attribute, std::move(resolved)};
}

} // namespace

std::pair<std::string, std::string> splitPackagePath(std::string_view text) {
    const std::size_t open = text.find('[');
    if (open == std::string_view::npos) return {std::string(), std::string(text)};
    std::string_view inner = text.substr(open + 1);
    if (!inner.empty()) inner.remove_suffix(1);
    return {std::string(text.substr(0, open)), std::string(inner)};
}

usd::Bytes readUsdAsset(const std::string& resolvedPath) {
    auto bytes = usd::readAsset(resolvedPath);
    return bytes ? *bytes : usd::Bytes{};
}

std::string resolveTexturePath(const usd::AssetPath& path) {
    if (path.authored.empty()) {
        morvane::logWarning("Asset path for this texture is empty");
        return {};
    }
    if (path.resolved.empty()) morvane::logWarning("Cannot resolve texture path {}", path.authored);
    return path.resolved;
}

std::vector<TextureAttribute> collectTextureAttributes(const usd::Stage& stage) {
    std::vector<TextureAttribute> result;
    for (const usd::Prim& prim : stage.traverse(usd::PrimPredicate::defaults().withInstanceProxies())) {
        auto type = prim.typeName();
        if (!type) continue;
        if (*type == materialType) {
            auto attributes = prim.attributes();
            if (!attributes) continue;
            for (const usd::Attribute& attribute : *attributes) {
                auto valueType = attribute.typeName();
                if (!usd::isShadingInput(attribute) || !valueType || valueType->kind != usd::ValueKind::Asset ||
                    valueType->isArray)
                    continue;
                if (auto texture = textureOf(attribute)) result.push_back(std::move(*texture));
            }
        } else if (*type == shaderType) {
            usd::Attribute file = prim.attribute("inputs:file");
            if (file.valid())
                if (auto texture = textureOf(file)) result.push_back(std::move(*texture));
        }
    }
    return result;
}

bool copyEmbeddedTextures(const std::shared_ptr<usd::Stage>& stage, const morvane::Path& model,
                          const morvane::Path& destination, std::set<std::string>& processedTextures) {
    if (!stage) return false;
    const std::filesystem::path dependencies = std::filesystem::path(destination.parent().toString()) / "dependencies";
    for (const TextureAttribute& texture : collectTextureAttributes(*stage)) {
        const auto [archive, member] = splitPackagePath(texture.resolvedPath);
        if (archive.empty()) {
            morvane::logWarning("Missing texture referenced by archive {} for mesh", texture.resolvedPath);
            return false;
        }
        morvane::logInfo("Found embedded texture {}", texture.resolvedPath);
        const auto target = memberBelow(dependencies, member);
        if (!target) {
            morvane::logWarning("The member {} of {} leaves its package; it is not copied", member, model.toString());
            continue;
        }
        const std::string targetText = target->string();
        if (processedTextures.contains(targetText)) {
            morvane::logInfo("Texture already processed {}", targetText);
        } else {
            processedTextures.insert(targetText);
            const usd::Bytes bytes = readUsdAsset(texture.resolvedPath);
            if (bytes.empty()) {
                morvane::logWarning("Failed to read asset, or asset empty: {}", texture.resolvedPath);
            } else {
                morvane::logInfo("Writing texture to {}. Size: {}", targetText, bytes.size());
                std::error_code error;
                std::filesystem::create_directories(target->parent_path(), error);
                const usd::Status written = usd::formatRegistry().writeContext().replaceFile(targetText, bytes.span());
                if (!written || !std::filesystem::is_regular_file(*target, error))
                    morvane::logWarning("Failed to copy texture {}", texture.resolvedPath);
            }
        }
        (void)texture.attribute.set(usd::AssetPath{.authored = targetText});
    }
    return true;
}

morvane::Result exportStageToFile(const std::shared_ptr<usd::Stage>& stage, const morvane::Path& destination) {
    morvane::logInfo("Exporting to file: {}", destination.toString());
    const usd::Status written = stage->exportTo(destination.toString());
    if (!written) {
        morvane::logSevere("Error during stage->Export to {}: {}", destination.toString(), written.error());
        return morvane::LocId("Error.Export");
    }
    return {};
}

} // namespace meshio
