#include "exchange/meshio/UsdStageExport.h"

#include <algorithm>
#include <filesystem>

#include "engine/core/File.h"
#include "engine/core/Log.h"
#include "engine/core/PendingFile.h"
#include "libs/usd/AssetResolver.h"
#include "libs/usd/FileFormat.h"
#include "libs/usd/Package.h"
#include "libs/usd/schema/Geometry.h"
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

/// `wanted` with "_0", "_1"... before its extension, by `n`: the name of another file that wants the same one.
std::filesystem::path numberedName(const std::filesystem::path& wanted, int n) {
    return wanted.parent_path() / (wanted.stem().string() + "_" + std::to_string(n) + wanted.extension().string());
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

std::size_t countMeshesWithFaces(const usd::Stage& stage) {
    std::size_t count = 0;
    for (const usd::Prim& prim : stage.traverse(usd::PrimPredicate::defaults().withInstanceProxies())) {
        if (const auto type = prim.typeName(); !type || type->view() != "Mesh") continue;
        const auto counts = usd::Mesh(prim).faceVertexCounts().get();
        if (counts && counts->size() > 0) ++count;
    }
    return count;
}

std::pair<std::string, std::string> splitPackagePath(std::string_view text) {
    const std::size_t open = text.find('[');
    if (open == std::string_view::npos) return {std::string(), std::string(text)};
    std::string_view inner = text.substr(open + 1);
    if (!inner.empty()) inner.remove_suffix(1);
    return {std::string(text.substr(0, open)), std::string(inner)};
}

usd::Bytes readUsdAsset(const std::string& resolvedPath) {
    auto bytes = usd::readAsset(resolvedPath, kMaxAssetBytes);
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

std::vector<TextureAttribute> collectTextureAttributes(const usd::Stage& stage, usd::PrimPredicate predicate) {
    std::vector<TextureAttribute> result;
    for (const usd::Prim& prim : stage.traverse(predicate)) {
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
                          const morvane::Path& destination, std::set<std::string>& processedTextures,
                          const usd::WriteContext& context) {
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
        // Models from different packages may name different textures alike: a file that this export already wrote
        // with other bytes belongs to another model's texture, and this one takes a numbered name beside it.
        const usd::Bytes bytes = readUsdAsset(texture.resolvedPath);
        std::filesystem::path destinationFile = *target;
        for (int n = 0; processedTextures.contains(destinationFile.string()) &&
                        !std::ranges::equal(readUsdAsset(destinationFile.string()), bytes);
             ++n)
            destinationFile = numberedName(*target, n);
        const std::string targetText = destinationFile.string();
        if (processedTextures.contains(targetText)) {
            morvane::logInfo("Texture already processed {}", targetText);
        } else {
            processedTextures.insert(targetText);
            if (bytes.empty()) {
                morvane::logWarning("Failed to read asset, or asset empty: {}", texture.resolvedPath);
            } else if (std::ranges::equal(readUsdAsset(targetText), bytes)) {
                // An earlier export's copy of the same texture: the models that refer to it keep it as it is.
                morvane::logInfo("Texture already in place {}", targetText);
            } else {
                morvane::logInfo("Writing texture to {}. Size: {}", targetText, bytes.size());
                const usd::Status written = context.replaceFile(targetText, bytes.span());
                if (!written || !usd::isAssetFile(targetText))
                    morvane::logWarning("Failed to copy texture {}", texture.resolvedPath);
            }
        }
        (void)texture.attribute.set(usd::AssetPath{.authored = targetText});
    }
    return true;
}

namespace {

/// A folder that is removed, with what it holds, when it goes.
class TemporaryFolder {
public:
    explicit TemporaryFolder(std::filesystem::path path) : m_path(std::move(path)) {}
    ~TemporaryFolder() {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
        if (error) morvane::logWarning("Cannot remove the temporary folder {}: {}", m_path.string(), error.message());
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

/// The files that a package takes in, by source, each with a member name of its own.
class PackageFiles {
public:
    /// The member of a source already listed, or empty.
    const std::string* memberOf(const std::string& source) const {
        for (const auto& [listed, member] : m_files)
            if (listed == source) return &member;
        return nullptr;
    }
    /// `wanted`, or with "_0", "_1"... before its extension when another source holds that name.
    std::string add(const std::string& source, const std::string& wanted) {
        std::string member = wanted;
        for (int n = 0; isTaken(member); ++n)
            member = numberedName(wanted, n).generic_string();
        m_files.emplace_back(source, member);
        return member;
    }
    const std::vector<std::pair<std::string, std::string>>& files() const { return m_files; }

private:
    bool isTaken(const std::string& member) const {
        return std::ranges::any_of(m_files, [&](const auto& file) { return file.second == member; });
    }
    std::vector<std::pair<std::string, std::string>> m_files;
};

bool writeBytes(const std::filesystem::path& target, const usd::Bytes& bytes) {
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    return !error && usd::replaceFileBySibling(target.string(), bytes.span()).ok();
}

/// Gathers the textures that the stage names into the package's file list, and points their attributes at the
/// members.
void gatherTextures(const usd::Stage& stage, const std::filesystem::path& dependencies, PackageFiles& files) {
    // Every prim of the flattened layer, the prototypes' overs included, rather than instance proxies, which cannot
    // be edited: each texture is then met where the layer holds it.
    for (const TextureAttribute& texture : collectTextureAttributes(stage, usd::PrimPredicate::all())) {
        const auto [archive, member] = splitPackagePath(texture.resolvedPath);
        if (!archive.empty()) {
            const auto extracted = memberBelow(dependencies, member);
            if (!extracted) {
                morvane::logWarning("The member {} of {} leaves its package; it is not packaged", member, archive);
                continue;
            }
            const std::string* listed = files.memberOf(extracted->string());
            std::string packaged = listed ? *listed : std::string();
            if (!listed) {
                morvane::logInfo("Extracting texture from archive: {}", texture.resolvedPath);
                const usd::Bytes bytes = readUsdAsset(texture.resolvedPath);
                if (!bytes.empty() && writeBytes(*extracted, bytes))
                    packaged = files.add(extracted->string(), member);
                else
                    morvane::logWarning("Cannot extract the texture {}", texture.resolvedPath);
            }
            if (!packaged.empty()) (void)texture.attribute.set(usd::AssetPath{.authored = packaged});
            continue;
        }
        if (!usd::isAssetFile(texture.resolvedPath)) {
            morvane::logWarning("Cannot transfer this texture: {}", texture.resolvedPath);
            continue;
        }
        const std::string* listed = files.memberOf(texture.resolvedPath);
        const std::string packaged =
            listed ? *listed
                   : files.add(texture.resolvedPath,
                               "dependencies/" + std::filesystem::path(texture.resolvedPath).filename().string());
        if (!listed) morvane::logInfo("Transferring this texture: {} to {}", texture.resolvedPath, packaged);
        (void)texture.attribute.set(usd::AssetPath{.authored = packaged});
    }
}

} // namespace

namespace {

morvane::Result writePackage(const std::shared_ptr<usd::Stage>& stage, const morvane::Path& destination,
                             RootLayerEncoding encoding, const usd::WriteContext& context) {
    const std::optional<morvane::Path> created = morvane::Path::createTempDirectory("tmp_for_usdz");
    if (!created) {
        morvane::logSevere("Unable to create temp folder!");
        return morvane::LocId("Error.ExportTemp");
    }
    const TemporaryFolder folder(created->toString());

    // The package's root layer is the composed stage in one layer, so that it needs no file outside the package and
    // the opinions of the referencing prims stay stronger than those of the files they reference.
    std::shared_ptr<usd::Layer> flat = stage->flatten();
    for (const std::string& diagnostic : stage->diagnostics())
        morvane::logWarning("Flattening references failed: {}", diagnostic);
    auto packaged = usd::Stage::openLayer(flat);
    PackageFiles files;
    gatherTextures(*packaged, folder.path() / "dependencies", files);

    const std::string rootName = destination.stem() + (encoding == RootLayerEncoding::Crate ? ".usdc" : ".usda");
    const std::filesystem::path rootLayer = folder.path() / rootName;
    if (!usd::writeLayerFile(*flat, rootLayer.string())) return morvane::LocId("Error.ExportTemp");

    usd::ZipFileWriter writer;
    usd::Status added = writer.addFile(rootLayer.string(), rootName);
    for (const auto& [source, member] : files.files()) {
        if (!added) break;
        morvane::logInfo("usdZipWriter.AddFile({}, {})", source, member);
        added = writer.addFile(source, member);
    }
    const usd::Result<std::vector<std::byte>> package =
        added ? writer.finish() : usd::Result<std::vector<std::byte>>(usd::Error{added.error()});
    if (!package || !context.replaceFile(destination.toString(), *package)) {
        morvane::logSevere("Error during usdZipWriter.save");
        return morvane::LocId("Error.Export");
    }
    return {};
}

} // namespace

morvane::Result writeUsdz(const std::shared_ptr<usd::Stage>& stage, const morvane::Path& destination,
                          RootLayerEncoding encoding) {
    return writePackage(stage, destination, encoding, usd::formatRegistry().writeContext());
}

struct StagedFiles::Staged {
    std::string target;
    std::unique_ptr<morvane::PendingFile> file;
};

StagedFiles::StagedFiles() {
    m_context.replaceFile = [this](const std::string& target, std::span<const std::byte> bytes) -> usd::Status {
        std::error_code error;
        for (std::filesystem::path folder = std::filesystem::path(target).parent_path();
             !folder.empty() && !std::filesystem::exists(folder, error); folder = folder.parent_path())
            m_madeFolders.push_back(folder);
        auto pending = std::make_unique<morvane::PendingFile>(morvane::Path::external(target));
        const std::unique_ptr<morvane::File> file = pending->path().open(morvane::OpenMode::Write);
        if (!file || !file->writeAll(bytes) || !file->close()) return usd::Error{"cannot write beside " + target};
        // Written again: the later content is the one that goes in place.
        std::erase_if(m_files, [&](const Staged& staged) { return staged.target == target; });
        m_pending.add(target, pending->path().toString());
        m_files.push_back({target, std::move(pending)});
        return {};
    };
}

StagedFiles::~StagedFiles() {
    m_files.clear();
    if (m_committed) return;
    std::error_code error;
    // A folder that holds something else now stays.
    for (const std::filesystem::path& folder : m_madeFolders)
        if (std::filesystem::is_empty(folder, error)) std::filesystem::remove(folder, error);
}

std::shared_ptr<usd::Stage> StagedFiles::openWritten(const morvane::Path& target) const {
    const auto staged =
        std::ranges::find_if(m_files, [&](const Staged& file) { return file.target == target.toString(); });
    const auto format = usd::formatRegistry().findForPath(target.toString());
    if (staged == m_files.end() || !format || !format->read) return nullptr;
    auto layer = format->read(staged->file->path().toString());
    return layer ? usd::Stage::openLayer(*layer) : nullptr;
}

morvane::Result StagedFiles::commit() {
    for (const Staged& staged : m_files)
        m_pending.remove(staged.target);
    for (auto placing = m_files.begin(); placing != m_files.end(); ++placing) {
        const morvane::Result placed = placing->file->commitUndoably();
        if (placed) continue;
        morvane::logSevere("Error during stage->Export to {}: {}", placing->target, placed.error());
        // Half an export would read as a whole one, made of the new files and the earlier ones.
        for (auto placedBefore = std::make_reverse_iterator(placing); placedBefore != m_files.rend(); ++placedBefore)
            if (const morvane::Result restored = placedBefore->file->undo(); !restored)
                morvane::logSevere("{} cannot be put back as it was: {}", placedBefore->target, restored.error());
        return morvane::LocId("Error.Export");
    }
    m_committed = true;
    m_files.clear();
    return {};
}

morvane::Result exportStageToFile(const std::shared_ptr<usd::Stage>& stage, const morvane::Path& destination,
                                  StagedFiles& staged) {
    morvane::logInfo("Exporting to file: {}", destination.toString());
    // Byte for byte: another case goes to the registry, whose formats ignore case.
    if (std::filesystem::path(destination.toString()).extension() == ".usdz")
        return writePackage(stage, destination, RootLayerEncoding::Text, staged.context());
    const usd::Status written = stage->exportTo(destination.toString(), staged.context());
    if (!written) {
        morvane::logSevere("Error during stage->Export to {}: {}", destination.toString(), written.error());
        return morvane::LocId("Error.Export");
    }
    return {};
}

morvane::Result exportStageToFile(const std::shared_ptr<usd::Stage>& stage, const morvane::Path& destination) {
    StagedFiles staged;
    TRY(exportStageToFile(stage, destination, staged));
    return staged.commit();
}

} // namespace meshio
