#include "editor/panels/export/AssetExportPaths.h"
#include "editor/panels/export/GuiExportUtilities.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_set>

#include "editor/editing/Editor.h"
#include "editor/settings/ExchangeSettings.h"
#include "editor/settings/ExportDefaults.h"
#include "engine/core/Text.h"
#include "engine/core/Translations.h"
#include "engine/window/dialogs/NativeDialogs.h"
#include "exchange/options/ExportPaths.h"
#include "exchange/options/UniqueNames.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/text/TextInput.h"

namespace zq {
namespace {

using namespace zgui;

constexpr float kFieldWidth = 48, kFieldMaxWidth = 272;

bool g_folderWasEdited = false;

/// The characters that no part of a file name may hold: the separators, and the NUL, at which the system would end
/// the name and write another file than the one shown.
constexpr std::string_view kNotInAFileName{"/\\\0", 3};

/// A name that would become a folder of its own, climb out of one, or name another file.
bool isUnsafeAssetName(std::string_view name) {
    if (name.find_first_of(kNotInAFileName) != std::string_view::npos) return true;
    return !name.empty() && std::ranges::all_of(name, [](char c) { return c == '.'; });
}

/// A stored path that does not stay below the folder it is joined to.
bool isUnsafeOwnPath(std::string_view text) {
    if (text.empty()) return false;
    if (text.find('\0') != std::string_view::npos) return true;
    if (text.front() == '/' || text.front() == '\\') return true;
    // A drive letter, as a document written on another system may hold.
    if (text.size() >= 2 && text[1] == ':') return true;
    for (const std::string& part : splitString(morvane::replaceAll(text, "\\", "/"), '/'))
        if (part == "..") return true;
    return false;
}

void storeFolder(Path& folder, const Path& chosen) {
    folder = chosen;
    meshio::rememberLastExportPath(chosen);
}

/// The stem of the document's file, when it has one.
std::optional<std::string> titledSceneName(const Editor* editor) {
    const Path document = editor ? editor->getTitledPath() : Path{};
    if (document.isValid() && !document.stem().empty()) return document.stem();
    return std::nullopt;
}

} // namespace

std::string exportSceneName(const Editor* editor) {
    // Not translated: the name ends up in file names, which do not change with the language of the interface.
    return titledSceneName(editor).value_or("Untitled");
}

std::string shownSceneName(const Editor* editor) {
    return titledSceneName(editor).value_or(std::string(wqt::lookup("FileBrowser.Untitled")));
}

Path assetOutputPath(const Path& folder, const Path& ownPath, std::string_view assetName, std::string_view sceneName) {
    if (isUnsafeAssetName(assetName) || isUnsafeOwnPath(ownPath.relative())) return {};
    const std::string folderText = meshio::expandExportPathTemplate(folder.toString(), assetName, sceneName);
    const std::string joined = folderText + "/" + ownPath.relative();
    const Path output = meshio::resolveExportPath(Path(PathRoot::RawExternal, joined), assetName, sceneName);
    // A scene name is a file's stem and cannot hold a separator, but the expanded own path must still stay inside.
    if (!output.isWithin(Path(PathRoot::RawExternal, folderText))) return {};
    return output;
}

Path assetOutputPath(const Path& ownPath, std::string_view assetName, std::string_view sceneName) {
    return assetOutputPath(meshio::assetExportPath(), ownPath, assetName, sceneName);
}

bool isValidExportPath(const Path& path) {
    return path.isValid() && !path.stem().empty() && path.parent().isValid();
}

void versionUpExportPaths(std::vector<Path>& paths) {
    // Per folder, per extension without regard to case: the stems in use.
    std::map<std::string, std::map<std::string, std::unordered_set<std::string>>> used;
    for (Path& path : paths) {
        const Path folder = path.parent();
        const std::string key = folder.toString();
        auto [stems, first] = used.try_emplace(key);
        if (first && folder.isDirectory())
            for (const Path& file : folder.listFiles())
                stems->second[toLower(file.extension())].insert(file.stem());
        const std::string stem = meshio::uniquifyName(path.stem(), stems->second[toLower(path.extension())]);
        if (stem != path.stem()) path = path.withStem(stem);
    }
}

bool guiAssetExportPath(Path& folder) {
    bool changed = false;
    const Path defaultFolder = meshio::defaultSceneExportPath();
    gui().add(Body{.label = "Setting.AssetExportPath", .zone = {.size = Size::Small}});
    {
        const auto row = gui().add(Row{.spacing = 4});
        const std::string shown = folder.toString();
        const TextInputResult field =
            gui().add(TextInput{.text = LocString::literal(shown),
                                .horizontal = Align::Start,
                                .stretchy = true,
                                .zone = {.size = Size::Small,
                                         .width = kFieldWidth,
                                         .maxDims = {kFieldMaxWidth, kInfinity},
                                         .overflow = Overflow::Clip,
                                         .tooltip = Tooltip{.title = "Setting.AssetExportPath.Tooltip"}}});
        if (g_folderWasEdited && !field.editing && field.text != shown) {
            storeFolder(folder, Path(PathRoot::RawExternal, field.text));
            changed = true;
        }
        g_folderWasEdited = field.editing;
        if (!field.editing && folder.toString() != defaultFolder.toString() &&
            gui().add(ActionButton{
                .icon = SvgIcon::Revert,
                .quiet = true,
                .zone = {.size = Size::Small, .tooltip = Tooltip{.title = "Export.Options.PathRevert.Tooltip"}}})) {
            storeFolder(folder, defaultFolder);
            changed = true;
        }
        if (gui().add(ActionButton{
                .icon = SvgIcon::FolderOpen,
                .quiet = true,
                .zone = {.size = Size::Small, .tooltip = Tooltip{.title = "Setting.AssetExportPath.Choose"}}})) {
            const Path picked = nativeChooseFolderDialog(resolveExportFolder(settings::lastExportPath.get()));
            if (picked.isValid() &&
                (picked.root() != folder.root() || !equalsIgnoreCase(picked.toString(), folder.toString()))) {
                storeFolder(folder, picked);
                changed = true;
            }
        }
    }
    if (folder.stem().empty()) {
        storeFolder(folder, defaultFolder);
        changed = true;
    }
    return changed;
}

} // namespace zq
