/*
 * Builds the request for each kind of file dialog, runs it through the current `SystemDialogs`,
 * and turns the answer into paths. All choosing goes through `choose`, which reports a failure and
 * gives an empty list for it. `chooseOne` takes the first path of that list, and
 * `chooseSaveTarget` settles the extension and asks before a file is replaced. The last two
 * functions hand an existing path to the file manager instead.
 */
#include "engine/window/dialogs/NativeDialogs.h"

#include <algorithm>

#include "engine/core/Assert.h"
#include "engine/core/Text.h"
#include "engine/core/Translations.h"
#include "engine/version/BuildInfo.h"
#include "engine/window/PlatformWindowManager.h"

namespace zq {

namespace {

using Mode = FileDialogRequest::Mode;

// These two carry their dot, while `listFilter` takes extensions without one.
constexpr const char* kSceneExtension = ".zelt";
constexpr const char* kLegacySceneExtension = ".sculpt";
/// Marks a scene that is stored as a plain folder.
constexpr const char* kSceneFolderFile = "scene.json";
/// What the open dialog proposes in the folder it starts in.
constexpr const char* kProposedSceneName = "Untitled.zelt";

/// Labelled "kind (*.a, *.b)", or only with its patterns when it has no kind.
FileFilter listFilter(std::string_view kind, const std::vector<std::string>& extensions,
                      std::string_view separator = ", ") {
    FileFilter filter;
    // The dot is added here: "PNG" becomes "*.png", and with the kind "Image" the label reads
    // "Image (*.png)".
    for (const std::string& extension : extensions)
        filter.patterns.push_back("*." + toLower(extension));
    const std::string list = joinStrings(filter.patterns, separator);
    filter.label = kind.empty() ? list : fmt::format("{} ({})", kind, list);
    return filter;
}

FileFilter sceneFilter() {
    return {"Formwell Scene", {std::string("*") + kSceneExtension}};
}

// Returns only when the user has closed the box, so a failed dialog gives its empty result after
// the failure has been shown.
void showDialogError(const LocId& message) {
    PlatformWindowManager::showLocalizedErrorBox(message, "FileDialog.ErrorCaption");
}

/// What a dialog is for: its name in the report of a failure, and its title.
struct DialogKind {
    // `name` is plain text for the report, while `title` is a translation id that `choose` looks
    // up.
    const char* name;
    const char* title;
};
constexpr DialogKind kSaving{"Save", "FileDialog.SaveTitle"}, kExporting{"Export", "FileDialog.ExportTitle"},
    kOpening{"Open", "FileDialog.OpenTitle"}, kChoosingFolder{"Folder", "FileDialog.FolderTitle"};

std::vector<Path> choose(const DialogKind& kind, FileDialogRequest request) {
    // Replaces any title that the caller has put into the request.
    request.title = wqt::lookup(kind.title);
    const auto chosen = SystemDialogs::current().chooseFiles(request);
    if (!chosen) {
        MORVANE_FAIL("ZqW: {} dialog: err {}", kind.name, chosen.error());
        showDialogError(LocId::format("FileDialog.Failed_s", chosen.error()));
        return {};
    }

    std::vector<Path> paths;
    for (const std::string& text : *chosen) {
        // A `Path` would take the backslash for a separator, and so name another file.
        if (text.find('\\') != std::string::npos) {
            // One such name drops the whole selection, so a caller that opens many files never
            // gets only some of what the user chose.
            showDialogError(LocId::format("FileDialog.Backslash_s", text));
            return {};
        }
        paths.push_back(Path::external(text));
    }
    return paths;
}

Path chooseOne(const DialogKind& kind, FileDialogRequest request) {
    const std::vector<Path> paths = choose(kind, std::move(request));
    return paths.empty() ? Path() : paths.front();
}

/// The chosen file with the one of `extensions` that it carries in any case, or with the first of them.
Path chooseSaveTarget(const DialogKind& kind, FileFilter filter, const std::vector<std::string>& extensions,
                      std::string initialPath) {
    const Path chosen = chooseOne(kind, {Mode::Save, {std::move(filter)}, std::move(initialPath)});
    if (chosen.empty()) return {};

    // With {".fbx", ".glb"}, "a.GLB" matches the second and is written "a.glb", while a bare "a"
    // gets ".fbx". The list must not be empty, since its first entry is the fallback.
    const auto kept = std::ranges::find_if(extensions, [&](const std::string& e) { return chosen.hasExtension(e); });
    const Path target = chosen.withExtension(kept != extensions.end() ? *kept : extensions.front());
    // The question comes after the extension is settled, because only then is the file that would
    // be replaced known: choosing "a" may hit an existing "a.fbx". A refusal gives the empty path,
    // just as a cancel does, and the dialog is not shown again.
    const bool mayWrite = !target.exists() || SystemDialogs::current().confirm(
                                                  LocId::format("FileDialog.Replace_s", target.filename()).text());
    return mayWrite ? target : Path();
}

std::string initialPath(const std::optional<Path>& folder, const std::optional<std::string>& fileName) {
    // "/work" and "a.zelt" give "/work/a.zelt", and "/work" alone gives "/work/", whose last slash
    // tells the dialog that it is a folder. An empty folder adds no slash, which would otherwise
    // name the root.
    return (folder && !folder->empty() ? folder->toString() + '/' : "") + fileName.value_or("");
}

} // namespace

Path nativeSaveFileDialog(const std::optional<Path>& folder, const std::optional<std::string>& fileName) {
    return chooseSaveTarget(kSaving, sceneFilter(), {kSceneExtension}, initialPath(folder, fileName));
}

Path nativeSaveImageDialog(const std::optional<Path>& folder, const std::optional<std::string>& fileName) {
    return chooseSaveTarget(kSaving, {"PNG image", {"*.png"}}, {".png"}, initialPath(folder, fileName));
}

Path nativeSaveTextDialog(const std::optional<Path>& folder, const std::optional<std::string>& fileName) {
    return chooseSaveTarget(kSaving, {"Text", {"*.txt"}}, {".txt"}, initialPath(folder, fileName));
}

Path nativeExportFileDialog(std::string_view kind, const std::vector<std::string>& extensions,
                            std::string_view baseName, const Path& folder) {
    const Path proposal = (folder / fmt::format("{}{}", baseName, extensions.front())).uniqueSibling();
    std::vector<std::string> patterns;
    // `listFilter` puts the dot back, so ".fbx" is passed on as "fbx". Each extension needs at
    // least its dot, as `substr` throws on an empty string.
    for (const std::string& extension : extensions)
        patterns.push_back(extension.substr(1));
    return chooseSaveTarget(kExporting, listFilter(kind, patterns), extensions, proposal.toString());
}

Path nativeChooseFolderDialog(const Path& folder) {
    FileDialogRequest request{Mode::Folder};
    // The dialog runs in another process and can only start in a folder on the disk. For any other
    // folder the initial path stays empty, and the dialog picks its own start.
    if (folder.isValid() && folder.root() != PathRoot::InMemory && folder.isDirectory())
        request.initialPath = initialPath(folder, {});
    return chooseOne(kChoosingFolder, std::move(request));
}

Path nativeOpenSceneDialog(const std::optional<Path>& folder) {
    const bool opensFolders = BuildInfo::current().isPrivateBeta;
    FileDialogRequest request{Mode::Open,
                              {sceneFilter(), {"Pelago Sculpt", {std::string("*") + kLegacySceneExtension}}}};
    // The first filter is the preselected one, so a scene folder's marker file can be picked
    // beside the ordinary scene files without switching filters.
    if (opensFolders) request.filters.front().patterns.push_back(kSceneFolderFile);
    if (folder && folder->root() != PathRoot::InMemory && folder->isDirectory())
        request.initialPath = initialPath(folder, kProposedSceneName);

    const Path chosen = chooseOne(kOpening, request);
    // The older program's scenes are told by their extension as it wrote it, which is how they are read.
    if (chosen.empty() || chosen.hasExtension(kSceneExtension) || chosen.extension() == kLegacySceneExtension)
        return chosen;
    // The user picks the marker file, but the scene is the folder around it:
    // "/work/Ship/scene.json" gives "/work/Ship". Outside a private beta the same choice falls
    // through to the failure below.
    if (opensFolders && chosen.filename() == kSceneFolderFile) return chosen.parent();
    MORVANE_FAIL("ZqW: Does not look like a Formwell file or dir: {}", chosen);
    return {};
}

Path nativeOpenFileDialog(const std::vector<std::string>& extensions) {
    return chooseOne(kOpening, {Mode::Open, {listFilter({}, extensions)}});
}

std::vector<Path> nativeOpenFilesDialog(const FileFilter& filter) {
    return choose(kOpening, {Mode::OpenMany, {filter}});
}

FileFilter imageImportFilter() {
    // The shorter separator gives the label "Image (*.png,*.jpg,*.jpeg)".
    return listFilter("Image", {"png", "jpg", "jpeg"}, ",");
}

std::vector<Path> nativeOpenImagesDialog() {
    return nativeOpenFilesDialog(imageImportFilter());
}

FileFilter meshImportFilter(const std::vector<std::string>& extensions) {
    // The desktop's dialog is given each pattern in both cases.
    return listFilter("Mesh", extensions);
}

Path nativeOpenMeshDialog(const std::vector<std::string>& extensions) {
    return chooseOne(kOpening, {Mode::Open, {meshImportFilter(extensions)}});
}

bool showInExplorer(const Path& path) {
    // The check comes first, so the desktop is not asked about a path that does not exist.
    return path.exists() && SystemDialogs::current().showInFileManager(path.toString());
}

bool openFolder(const Path& folder) {
    return folder.isDirectory() && SystemDialogs::current().openFolder(folder.toString());
}

} // namespace zq
