/*
 * Reads JSON presets from a folder into memory and merges a picked one into export options. File
 * problems do not stop the listing; faults in the text come to light only when the preset is
 * applied.
 */
#include "editor/panels/export/ExportPresets.h"

#include <nlohmann/json.hpp>

#include "engine/core/JsonNesting.h"
#include "engine/core/Log.h"
#include "exchange/options/ExportOptionsJson.h"

namespace zq {
namespace {

// A file of exactly 1048576 bytes is still read.
constexpr uint64_t kMaxPresetBytes = uint64_t(1) << 20;
constexpr int kMaxPresetDepth = 64;

// The log gets the path and the reason, the user only the file's name.
Result unreadable(const ExportPresetEntry& preset, std::string_view why) {
    logWarning("Export preset {} was not applied: {}", preset.file, why);
    return Result(LocId::format("Export.Presets.Unreadable_s", preset.file.filename()));
}

} // namespace

std::vector<ExportPresetEntry> readExportPresets(const Path& folder) {
    std::vector<ExportPresetEntry> presets;
    if (!folder.isDirectory()) return presets;
    for (const Path& file : folder.listFiles("*.json")) {
        if (file.fileSize() > kMaxPresetBytes) {
            logWarning("Export preset {} is larger than 1 MiB and is skipped", file);
            continue;
        }
        // A file that cannot be read stays in the list with an empty text, and applying it then
        // fails as "not JSON".
        presets.push_back({.file = file,
                           .text = file.readAll().value_or(std::string()),
                           .label = LocId::format("Zq.File_s", file.stem())});
    }
    return presets;
}

const std::vector<ExportPresetEntry>& exportPresetList() {
    static const std::vector<ExportPresetEntry> presets =
        readExportPresets(Path(PathRoot::RawAssetsDirectory, "exportPresets"));
    return presets;
}

size_t shownExportPreset(const std::vector<ExportPresetEntry>& presets, std::string_view remembered) {
    // Counts down, so three presets are tried as 2, 1, 0. An empty list also gives 0, so callers
    // must check for that before indexing.
    for (size_t i = presets.size(); i-- > 0;)
        if (presets[i].label.text() == remembered) return i;
    return 0;
}

Result applyExportPreset(const ExportPresetEntry& preset, meshio::ExportOptions& target) {
    if (jsonNestingDepth(preset.text) > kMaxPresetDepth) return unreadable(preset, "nested too deeply");
    // With exceptions off, a syntax error gives a discarded value, tested next. `target` is
    // touched only after all checks.
    const nlohmann::json json = nlohmann::json::parse(preset.text, nullptr, false);
    if (json.is_discarded()) return unreadable(preset, "not JSON");
    if (!json.is_object()) return unreadable(preset, "not an object");
    // A key of the wrong type is logged by the reader and left unset, so the preset's other options still apply.
    const meshio::ExportOptions read = meshio::exportOptionsFromJson(json);
    target.mergeFrom(read);
    return {};
}

} // namespace zq
