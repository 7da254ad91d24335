#include "exchange/meshio/UsdStageExport.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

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

/// The stage that a reference of the root layer to `assetPath` composes: the layer that the stage holds for that file,
/// such as a model whose texture paths this export rewrote in memory, else the file read anew. Null when it cannot be
/// read or lies outside the root layer's bound.
std::shared_ptr<usd::Stage> openReferenced(const usd::Stage& stage, const std::string& assetPath) {
    const usd::Layer& root = *stage.rootLayer();
    const std::string resolved = usd::resolveAssetPathWithin(assetPath, root.identifier(), root.assetBound());
    if (resolved.empty()) return nullptr;
    for (const std::shared_ptr<usd::Layer>& layer : stage.usedLayers())
        if (layer->identifier() == resolved) return usd::Stage::openLayer(layer);
    auto layer = usd::readLayerFile(resolved);
    if (!layer) return nullptr;
    // What the file brings in stays where the root layer's does.
    (*layer)->setAssetBound(root.assetBound());
    return usd::Stage::openLayer(*layer);
}

/// The prim specs of the layer below `path`, parents before their children.
void appendSpecsBelow(usd::Layer& layer, const usd::ScenePath& path, std::vector<usd::ScenePath>& paths) {
    for (const usd::PrimSpec& child : layer.prim(path).children()) {
        paths.push_back(child.path());
        appendSpecsBelow(layer, child.path(), paths);
    }
}

/// The prims whose root-layer specs may hold references, in traversal order. Composition leaves out what lies below
/// an inactive prim, such as a prototype's content, so the specs there are taken as the layer holds them.
std::vector<usd::ScenePath> primsToVisit(const usd::Stage& stage) {
    usd::Layer& root = *stage.rootLayer();
    std::vector<usd::ScenePath> paths;
    for (const usd::Prim& prim : stage.traverseAll()) {
        if (!root.prim(prim.path())) continue;
        paths.push_back(prim.path());
        if (const auto active = prim.isActive(); active && !*active) appendSpecsBelow(root, prim.path(), paths);
    }
    return paths;
}

template <class T>
std::optional<usd::Value> mergedListOp(const usd::Value& stronger, const usd::Value& weaker) {
    const auto* strong = stronger.get<usd::ListOp<T>>();
    const auto* weak = weaker.get<usd::ListOp<T>>();
    if (!strong || !weak) return std::nullopt;
    return usd::Value(usd::ListOp<T>::makePrepended(strong->applied(weak->applied())));
}

/// The field that a prim's own opinion and a weaker one, copied in beneath it, compose to: lists of children and
/// list edits joined, with the stronger side's items first, dictionaries merged by key, any other field the stronger.
usd::Value strongerOver(usd::Token name, const usd::Value& stronger, const usd::Value& weaker) {
    const usd::FieldNames& names = usd::fieldNames();
    if (name == names.primChildren || name == names.properties || name == names.variantSetChildren ||
        name == names.variantChildren) {
        const auto* strong = stronger.get<std::vector<usd::Token>>();
        const auto* weak = weaker.get<std::vector<usd::Token>>();
        if (!strong || !weak) return stronger;
        // Children in the order of the weaker site, with the stronger one's new names after them.
        std::vector<usd::Token> joined = *weak;
        for (const usd::Token& child : *strong)
            if (std::ranges::find(joined, child) == joined.end()) joined.push_back(child);
        return usd::Value(std::move(joined));
    }
    if (const auto* strong = stronger.get<usd::Dictionary>()) {
        const auto* weak = weaker.get<usd::Dictionary>();
        if (!weak) return stronger;
        usd::Dictionary merged = *weak;
        for (const auto& [key, value] : *strong)
            merged[key] = value;
        return usd::Value(std::move(merged));
    }
    for (const auto& merge : {mergedListOp<usd::Reference>, mergedListOp<usd::Payload>, mergedListOp<usd::ScenePath>,
                              mergedListOp<usd::Token>, mergedListOp<std::string>})
        if (std::optional<usd::Value> merged = merge(stronger, weaker)) return std::move(*merged);
    return stronger;
}

/// A root prim name of the layer that no spec holds yet, after `wanted`.
usd::ScenePath freeRootPath(const usd::Layer& layer, usd::Token wanted) {
    usd::ScenePath path = usd::ScenePath::absoluteRoot().appendChild(wanted);
    for (int n = 1; layer.hasSpec(path); ++n)
        path = usd::ScenePath::absoluteRoot().appendChild(usd::Token(wanted.str() + "_" + std::to_string(n)));
    return path;
}

/// Brings along the prims outside the copy at `copied` that its references within the flattened layer name (the
/// prototypes of instances in the referenced file), each to a root prim of its own in `target`, and points the
/// references at them.
void copyReferencedPrototypes(const usd::Layer& flat, usd::Layer& target, const usd::ScenePath& copied) {
    std::map<usd::ScenePath, usd::ScenePath> moved;
    std::vector<usd::ScenePath> pending{copied};
    while (!pending.empty()) {
        const usd::ScenePath subtree = pending.back();
        pending.pop_back();
        for (const usd::ScenePath& path : target.specPaths()) {
            if (!path.hasPrefix(subtree) || target.specType(path) != usd::SpecType::Prim) continue;
            const usd::PrimSpec spec = target.prim(path);
            usd::ListOp<usd::Reference> references = spec.references();
            if (references.empty()) continue;
            references.editItems([&](usd::Reference& reference) {
                if (!reference.assetPath.empty() || reference.primPath.empty() || reference.primPath.hasPrefix(copied))
                    return true;
                const usd::ScenePath root = reference.primPath.prefixes().front();
                auto found = moved.find(root);
                if (found == moved.end()) {
                    if (!flat.hasSpec(root)) return true;
                    const usd::ScenePath place = freeRootPath(target, root.nameToken());
                    if (!usd::copySpec(flat, root, target, place)) return true;
                    found = moved.emplace(root, place).first;
                    pending.push_back(place);
                }
                reference.primPath = reference.primPath.replacePrefix(root, found->second);
                return true;
            });
            spec.setReferences(std::move(references));
        }
    }
}

/// Copies the prim at `from` of `flat` onto `to` of `target`, beneath the opinions that `target` holds there itself,
/// which stay stronger. False when the copy cannot be made; `target` is then as it was.
bool copyBeneathOwnOpinions(const usd::Layer& flat, const usd::ScenePath& from, usd::Layer& target,
                            const usd::ScenePath& to) {
    const std::shared_ptr<usd::Layer> own = usd::Layer::create();
    if (!to.parent().isAbsoluteRoot()) own->definePrim(to.parent(), usd::Specifier::Over);
    if (!usd::copySpec(target, to, *own, to)) return false;
    if (!usd::copySpec(flat, from, target, to)) return false;
    copyReferencedPrototypes(flat, target, to);

    std::vector<usd::ScenePath> paths = own->specPaths();
    std::erase_if(paths, [&](const usd::ScenePath& path) { return !path.hasPrefix(to); });
    // Parents first: a path's text begins with its parent's.
    std::ranges::sort(paths, {}, [](const usd::ScenePath& path) { return path.text().size(); });
    for (const usd::ScenePath& path : paths) {
        if (!target.hasSpec(path)) target.createSpec(path, own->specType(path));
        for (const usd::Field& field : own->fields(path)) {
            const usd::Value* weaker = target.field(path, field.name);
            target.setField(path, field.name, weaker ? strongerOver(field.name, field.value, *weaker) : field.value);
        }
    }
    return true;
}

} // namespace

morvane::Result flattenExternalReferences(const std::shared_ptr<usd::Stage>& stage) {
    morvane::Result result;
    usd::Layer& root = *stage->rootLayer();
    // The prims are gathered first: each flattened reference changes what composes below its prim.
    for (const usd::ScenePath& path : primsToVisit(*stage)) {
        const usd::PrimSpec spec = root.prim(path);
        for (const usd::Reference& reference : spec.references().applied()) {
            // A reference within the stage, such as an instance's to its prototype, needs no outside file.
            if (reference.assetPath.empty()) continue;
            const std::shared_ptr<usd::Stage> referenced = openReferenced(*stage, reference.assetPath);
            if (!referenced) {
                morvane::logSevere("External reference missing: {}", reference.assetPath);
                result = morvane::LocId::format("Error.ExportReference_s", reference.assetPath);
                continue;
            }
            usd::ScenePath target = reference.primPath;
            if (target.empty() && referenced->hasDefaultPrim()) target = referenced->defaultPrim().path();
            if (target.empty()) {
                morvane::logWarning("Could not find a target prim for external reference: {}", reference.assetPath);
                continue;
            }
            const std::shared_ptr<usd::Layer> flat = referenced->flatten();
            usd::ListOp<usd::Reference> kept = spec.references();
            kept.erase(reference);
            spec.setReferences(std::move(kept));
            if (!copyBeneathOwnOpinions(*flat, target, root, path))
                morvane::logWarning("Could not flatten external reference {} to prim {}", reference.assetPath,
                                    path.text());
        }
    }
    stage->invalidate();
    return result;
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

/// Points a texture's attribute at `path`. Seen through an instance, the attribute is authored on the root-layer spec
/// that its prototype composes, which every instance of it shares, since the instance proxy cannot be edited.
void repoint(const usd::Stage& stage, const TextureAttribute& texture, const std::string& path) {
    const usd::AssetPath value{.authored = path};
    if (texture.attribute.set(value)) return;
    const auto stack = texture.attribute.propertyStack();
    if (!stack) return;
    for (const usd::PropertySpec& spec : *stack)
        if (spec.layer() == stage.rootLayer().get()) {
            spec.setField(usd::fieldNames().defaultValue, value);
            return;
        }
}

/// Gathers the textures that the stage names into the package's file list, and points their attributes at the
/// members.
void gatherTextures(const usd::Stage& stage, const std::filesystem::path& dependencies, PackageFiles& files) {
    for (const TextureAttribute& texture : collectTextureAttributes(stage)) {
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
            if (!packaged.empty()) repoint(stage, texture, packaged);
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
        repoint(stage, texture, packaged);
    }
}

} // namespace

namespace {

/// The failure line names the destination alone; what the writer said follows on a line of its own.
template <typename Reason>
void reportExportFailure(const std::string& destination, const Reason& reason) {
    morvane::logSevere("Error during stage->Export to {}", destination);
    morvane::logInfo("The writer reports: {}", reason);
}

morvane::Result writePackage(const std::shared_ptr<usd::Stage>& stage, const morvane::Path& destination,
                             RootLayerEncoding encoding, const usd::WriteContext& context) {
    const std::optional<morvane::Path> created = morvane::Path::createTempDirectory("tmp_for_usdz");
    if (!created) {
        morvane::logSevere("Unable to create temp folder!");
        return morvane::LocId("Error.ExportTemp");
    }
    const TemporaryFolder folder(created->toString());

    // The package's root layer is the stage's own, with what it references from other files copied into it.
    if (const morvane::Result flattened = flattenExternalReferences(stage); !flattened)
        morvane::logWarning("Flattening references failed: {}", flattened.error().text());
    PackageFiles files;
    gatherTextures(*stage, folder.path() / "dependencies", files);

    const std::string rootName = destination.stem() + (encoding == RootLayerEncoding::Crate ? ".usdc" : ".usda");
    const std::filesystem::path rootLayer = folder.path() / rootName;
    if (!usd::writeLayerFile(*stage->rootLayer(), rootLayer.string())) return morvane::LocId("Error.ExportTemp");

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
        reportExportFailure(placing->target, placed.error());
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
        reportExportFailure(destination.toString(), written.error());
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
