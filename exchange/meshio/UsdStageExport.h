#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/Path.h"
#include "engine/core/Result.h"
#include "libs/usd/AssetResolver.h"
#include "libs/usd/Bytes.h"
#include "libs/usd/FileFormat.h"
#include "libs/usd/stage/Stage.h"

namespace meshio {

/// An attribute that holds a texture's asset path, and where that path resolves.
struct TextureAttribute {
    usd::Attribute attribute;
    std::string resolvedPath;
};

/// "a.usdz[b/c.png]" splits into ("a.usdz", "b/c.png"); a text without "[" into ("", text).
std::pair<std::string, std::string> splitPackagePath(std::string_view text);
/// The largest texture or other asset that is read whole, into an export's package or from an imported file.
inline constexpr uint64_t kMaxAssetBytes = uint64_t{512} << 20;
/// The bytes of a file or package member that the asset resolver reaches, by its resolved path: regular files within
/// the size bound only. Empty when nothing is there.
usd::Bytes readUsdAsset(const std::string& resolvedPath);
/// The resolved path of an asset path; empty, with a warning, when it is empty or does not resolve.
std::string resolveTexturePath(const usd::AssetPath& path);
/// The asset inputs of materials and the "file" inputs of shaders, in traversal order; by default through instance
/// proxies.
std::vector<TextureAttribute> collectTextureAttributes(
    const usd::Stage& stage, usd::PrimPredicate predicate = usd::PrimPredicate::defaults().withInstanceProxies());
/// Copies the package members that a model's textures name into the "dependencies" folder beside `destination`, once
/// per export, through `context`, and points the attributes at the copies. A member whose name an earlier model's
/// texture of other bytes already took is copied under a numbered name beside it; a file there that already holds the
/// member's bytes is left as it is. False when the stage is absent or a texture lies outside any package, since such a
/// model cannot be exported.
bool copyEmbeddedTextures(const std::shared_ptr<usd::Stage>& stage, const morvane::Path& model,
                          const morvane::Path& destination, std::set<std::string>& processedTextures,
                          const usd::WriteContext& context);

/// The meshes with faces that a reader of the stage finds: defined, active Mesh prims, instances looked into.
std::size_t countMeshesWithFaces(const usd::Stage& stage);

/// How a package writes its root layer.
enum class RootLayerEncoding {
    /// ".usda", as exported packages carry it.
    Text,
    /// ".usdc", several times smaller than the text for a dense mesh, for the packages that the program keeps.
    Crate,
};

/// The files of one export, written beside their targets so that what they hold can be checked before they take
/// the targets' places. While it lives, what its thread reads at a target is the file that waits for it. Those not
/// put in place are removed when it goes, with the folders made for them. Made, used and ended on one thread.
class StagedFiles {
public:
    StagedFiles();
    ~StagedFiles();
    StagedFiles(const StagedFiles&) = delete;
    StagedFiles& operator=(const StagedFiles&) = delete;

    /// A writer's context whose files wait beside their targets, in the order made.
    const usd::WriteContext& context() const { return m_context; }
    /// The stage that the file waiting for `target` holds, read as the target's format reads; null when none waits
    /// or it cannot be read.
    std::shared_ptr<usd::Stage> openWritten(const morvane::Path& target) const;
    /// Puts the files in their targets' places in the order made: a writer's side files first, its main file last.
    /// When one cannot take its place, those placed before it give their places back, so that the targets hold what
    /// they held before, and the result is "Error.Export".
    morvane::Result commit();

private:
    struct Staged;
    usd::PendingAssets m_pending;
    std::vector<Staged> m_files;
    /// The folders made for files that waited, deepest first, which go when they are left empty.
    std::vector<std::filesystem::path> m_madeFolders;
    bool m_committed = false;
    usd::WriteContext m_context;
};

/// Replaces every reference of the root layer to another file by a copy of what it refers to, flattened, so that the
/// layer needs no outside file; references within the stage stay. The prim that held a reference keeps its own
/// opinions over the copied ones, as composition gave them. A reference that names no prim and whose file has no
/// default prim stays. "Error.ExportReference_s" with the asset path of the last file that cannot be opened, whose
/// reference then stays too; the others are flattened all the same.
morvane::Result flattenExternalReferences(const std::shared_ptr<usd::Stage>& stage);

/// Writes the stage as a `.usdz` package: its root layer, its external references flattened into it, as the first
/// member, named after the destination's stem with the encoding's extension, then each texture that the stage names,
/// which its attribute then names by member path: package members under their own member path, plain files under
/// "dependencies/" and their file name, made unique per source file. The stage keeps these edits. The temporary folder
/// that holds the members goes once the package is written. "Error.ExportTemp" when the folder or the root layer
/// cannot be written, "Error.Export" when the package cannot.
morvane::Result writeUsdz(const std::shared_ptr<usd::Stage>& stage, const morvane::Path& destination,
                          RootLayerEncoding encoding = RootLayerEncoding::Text);

/// Writes the stage to the destination: a ".usdz" destination as a package, any other through the format registry
/// by extension, after flattening. "Error.Export" when the writer fails; the target is then as it was.
morvane::Result exportStageToFile(const std::shared_ptr<usd::Stage>& stage, const morvane::Path& destination);
/// The same, with the files left waiting in `staged` until it commits them.
morvane::Result exportStageToFile(const std::shared_ptr<usd::Stage>& stage, const morvane::Path& destination,
                                  StagedFiles& staged);

} // namespace meshio
