/*
 * Imports a file as one mesh: opens it as a USD stage, canonizes it if asked, converts it, and
 * turns failures and omissions into localized errors and warnings. importMesh runs these steps
 * under one progress tracker, checks for cancellation between them, and keeps the stage as first
 * opened, because later messages are drawn from it. A static registration hooks loadMeshResource,
 * which calls importMesh with default options, into the resource manager, so that mesh files load
 * by extension.
 */
#include "exchange/meshio/UsdImport.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/core/Log.h"
#include "engine/mesh/MeshFile.h"
#include "engine/render/mesh/MeshMaterials.h"
#include "engine/resource/ResMan.h"
#include "exchange/meshio/CanonizeUsdStage.h"
#include "libs/usd/FileFormat.h"
#include "libs/usd/Layer.h"

namespace meshio {

using morvane::LocId;

namespace {

/// ".stl" is left to other loaders: its files carry no unit, so a model read by path alone would come out at any size.
const std::vector<std::string> kMeshResourceExtensions = {".fbx", ".glb",  ".gltf", ".obj",
                                                          ".usd", ".usda", ".usdz", ".usdc"};

/// Mesh files come first, so that one beside a source file of the same name is read in its place.
const morvane::ResourceTypeRegistration registration{[](morvane::ResMan& resources) {
    // Both registrations below share these options, and with them the one resource manager for
    // meshes.
    const morvane::ResourceTypeOptions options{.name = "Mesh",
                                               .manager = std::make_shared<morvane::MeshResourceManager>()};
    resources.registerResourceType<morvane::Mesh>(options, {".binmesh"}, morvane::loadBinmeshResource);
    resources.registerResourceType<morvane::Mesh>(
        options, kMeshResourceExtensions,
        [](const morvane::Path& path, const morvane::Cancellable&) { return loadMeshResource(path); });
}};

std::string formatNameOf(const std::string& path);

/// A reader of the registry that fails for a reason the user should see gives "Error.Import…: " and its arguments,
/// a second argument after the first ": ".
LocId importFailure(std::string_view error, const std::string& path) {
    // The id must be followed by ": ", so a longer id that merely begins the same way does not
    // match. The result is a view into `error`.
    const auto argumentsOf = [&](std::string_view id) -> std::optional<std::string_view> {
        if (!error.starts_with(id) || !error.substr(id.size()).starts_with(": ")) return std::nullopt;
        return error.substr(id.size() + 2);
    };
    if (const auto program = argumentsOf("Error.ImportReader_s"))
        return LocId::format("Error.ImportReader_s", *program);
    if (const auto arguments = argumentsOf("Error.ImportFormat_ss")) {
        // For arguments "FBX: bad header" the split is at 3, giving "FBX" and "bad header".
        // Without a separator, find returns npos; both positions are then clamped to the length,
        // so the whole text is the first argument and the reason is empty.
        const size_t split = std::min(arguments->find(": "), arguments->size());
        const std::string_view reason = arguments->substr(std::min(split + 2, arguments->size()));
        return LocId::format("Error.ImportFormat_ss", arguments->substr(0, split), reason);
    }
    // Any other import error, including one of the two above without its arguments, is reduced to
    // the general message.
    if (error.starts_with("Error.Import")) return LocId("Error.Import");
    // A stage file that is there and refused, such as a package whose member names lead out of it, says why.
    std::error_code missing;
    // Passing an error code keeps the check from throwing. A missing file, a folder or an empty
    // error all end as "cannot read".
    if (error.empty() || !std::filesystem::is_regular_file(path, missing))
        return LocId::format("Error.CannotRead_s", path);
    std::string reason(error);
    const std::string name = std::filesystem::path(path).filename().string();
    // Shortens the full path to the file name wherever the reason mentions it. The search resumes
    // after the inserted name; otherwise a path that is already a bare file name would be found
    // again forever.
    for (size_t at = reason.find(path); at != std::string::npos; at = reason.find(path, at + name.size()))
        reason.replace(at, path.size(), name);
    return LocId::format("Error.ImportFormat_ss", formatNameOf(path), reason);
}

/// The file's format as users know it: its extension in capitals.
std::string formatNameOf(const std::string& path) {
    // The extension comes with its dot, so "chair.usdz" gives ".usdz" and finally "USDZ"; a file
    // without one gives an empty name.
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    // The lambda takes unsigned char because std::toupper is undefined for negative values, which
    // a plain char can hold.
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return extension;
}

} // namespace

// Returns either the layers or the other assets that the stage left out, as `layers` selects. The
// stage should have been composed first, as openUsdStage does.
std::vector<std::string> leftOutFiles(const usd::Stage& stage, bool layers) {
    std::vector<std::string> files;
    for (const usd::LeftOutAsset& asset : stage.leftOutAssets())
        if (asset.isLayer == layers) files.push_back(asset.assetPath);
    return files;
}

// `opened` must be the stage as read from the file, since the reader's notes and the limits
// reached are asked of it, not of a canonized result.
void noteImportWarnings(ImportProgressTracker& tracker, const usd::Stage& opened, const CanonizeReport& report) {
    for (const std::string& note : opened.rootLayer()->readNotes())
        tracker.noteWarning(LocId::format("File.ImportReadNote_s", note));
    if (opened.leftOutPastLimits()) tracker.noteWarning(LocId("File.ImportPastLimits"));
    if (report.droppedFaces) tracker.noteWarning(LocId::format("File.ImportFacesDropped_s", report.droppedFaces));
    if (report.droppedPlacements)
        tracker.noteWarning(LocId::format("File.ImportPlacementsDropped_s", report.droppedPlacements));
}

// Joins the meshes lost in canonizing with those lost in conversion into a single warning. With A
// and B broken and B and C unconverted, it lists "A, B, C".
void noteMeshesLeftOut(ImportProgressTracker& tracker, const CanonizeReport& report,
                       const std::vector<std::string>& unconverted) {
    std::vector<std::string> meshes = report.brokenMeshes;
    for (const std::string& mesh : unconverted)
        if (std::ranges::find(meshes, mesh) == meshes.end()) meshes.push_back(mesh);
    if (!meshes.empty())
        tracker.noteWarning(LocId::format("File.ImportMeshesLeftOut_s", fmt::format("{}", fmt::join(meshes, ", "))));
}

// Makes "nothing to import" more specific and passes other errors through. The first cause that
// applies wins: layers left out, then limits reached, then dropped prim types.
morvane::LocId explainedFailure(const morvane::LocId& error, const usd::Stage& opened, const CanonizeReport& report) {
    if (!error.is("Error.NothingToImport")) return error;
    if (const std::vector<std::string> leftOutLayers = leftOutFiles(opened, true); !leftOutLayers.empty())
        return LocId::format("Error.NothingToImportOutside_s", fmt::format("{}", fmt::join(leftOutLayers, ", ")));
    if (opened.leftOutPastLimits()) return LocId("Error.NothingToImportPastLimits");
    if (!report.droppedTypes.empty())
        return LocId::format("Error.NothingToImportTypes_s", fmt::format("{}", fmt::join(report.droppedTypes, ", ")));
    return error;
}

morvane::ResultOf<std::shared_ptr<usd::Stage>> openUsdStage(const morvane::Path& path) {
    const std::string text = path.toString();
    auto stage = usd::Stage::open(text, usd::Stage::Reach::FileFolder);
    if (stage) {
        // Composing reads every layer that the file brings in, and says what it left out.
        (void)(*stage)->usedLayers();
        // Diagnostics are only logged; a stage that opened with some is still returned.
        for (const std::string& diagnostic : (*stage)->diagnostics())
            morvane::logWarning("{}: {}", text, diagnostic);
        return *stage;
    }
    morvane::logSevere("Failed to initialize stage from given file: {}", text);
    return importFailure(stage.error(), text);
}

// FBX and glTF files count as stating their unit without being opened. A USD file is read and must
// carry the value itself; if it cannot be read, or the format is another one, the answer is false.
bool fileStatesItsUnit(const morvane::Path& path) {
    switch (formatFromExtension(path.extension())) {
        case FileFormat::fbx:
        case FileFormat::glb:
        case FileFormat::gltf: return true;
        case FileFormat::usd:
        case FileFormat::usda:
        case FileFormat::usdc:
        case FileFormat::usdz: {
            auto layer = usd::readLayerFile(path.toString());
            return layer && (*layer)->metersPerUnit().has_value();
        }
        default: return false;
    }
}

morvane::ResultOf<ImportedMesh> importMesh(const ImportOptions& options,
                                           std::shared_ptr<ImportProgressTracker> tracker) {
    if (!tracker) tracker = std::make_shared<ImportProgressTracker>(options);
    // A caller may already have begun the Load stage, and it is not begun a second time.
    if (tracker->currentStage() != int(ImportStage::Load)) tracker->beginStage(ImportStage::Load);
    TRY_ASSIGN(std::shared_ptr<usd::Stage> stage, openUsdStage(options.path));
    tracker->noteLeftOut(leftOutFiles(*stage, false));
    if (tracker->isCancelled()) return morvane::Result::aborted();
    // Canonizing replaces `stage`, but the warnings and the explanation of a failure below still
    // need the original.
    const std::shared_ptr<usd::Stage> opened = stage;
    CanonizeReport report;
    if (options.canonize) {
        tracker->beginStage(ImportStage::Canonize);
        // A null result is taken as cancellation, so it ends in the aborted result rather than an
        // error message.
        stage = canonizeUsdStage(stage, options, tracker->getCancellable(), &report);
        if (!stage) return morvane::Result::aborted();
    }
    // Noted before the conversion, so that these warnings reach the tracker even if the conversion
    // then fails.
    noteImportWarnings(*tracker, *opened, report);
    if (tracker->isCancelled()) return morvane::Result::aborted();
    auto child = std::make_shared<morvane::SimpleProgressTracker>();
    // The qualified call picks the base class's version, which takes a child tracker; the
    // converter's progress is reported to that child.
    tracker->StagedProgressTracker::beginStage(int(ImportStage::ConvertToGpu), child);
    // meshFromUsdStage takes a non-const reference to a pointer of the base type, to which `child`
    // itself cannot bind.
    std::shared_ptr<morvane::ProgressTracker> converter = child;
    morvane::ResultOf<ImportedMesh> imported = meshFromUsdStage(stage, options, converter);
    if (!imported) return explainedFailure(imported.error(), *opened, report);
    noteMeshesLeftOut(*tracker, report, imported->leftOut);
    return imported;
}

// Returns null on failure and leaves the reason only in the log. No tracker is passed, so
// importMesh makes its own.
std::shared_ptr<morvane::Mesh> loadMeshResource(const morvane::Path& path) {
    ImportOptions options;
    options.path = path;
    auto imported = importMesh(options);
    if (!imported.ok()) {
        morvane::logSevere("Could not convert to mesh. Error: {}", imported.error().text());
        return nullptr;
    }
    // The mesh's materials live in memory only: whoever draws the mesh finds them by it, and they go when it does.
    return morvane::withMeshMaterials(std::move(imported->mesh), std::move(imported->materials));
}

} // namespace meshio
