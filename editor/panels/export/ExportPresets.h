#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/LocId.h"
#include "engine/core/Namespaces.h"
#include "engine/core/Path.h"
#include "engine/core/Result.h"
#include "exchange/options/ExportOptions.h"

namespace zq {

/// A shipped preset of export options: its file's whole text, read once, and its label, the file's stem.
struct ExportPresetEntry {
    Path file;
    std::string text;
    LocString label;
};

/// The presets of the "exportPresets" folder of the raw assets, in listing order, read on the first call. A file above
/// 1 MiB is left out with a warning.
const std::vector<ExportPresetEntry>& exportPresetList();
/// Reads the presets of `folder`, as `exportPresetList` does.
std::vector<ExportPresetEntry> readExportPresets(const Path& folder);

/// The preset that the picker shows for the remembered label: the last one of that label, else the first.
size_t shownExportPreset(const std::vector<ExportPresetEntry>& presets, std::string_view remembered);

/// Merges what the preset sets into `target`, leaving the other options as they were. A key whose value has the
/// wrong type is logged and passed over. A text that is not a JSON object or nests deeper than 64 levels changes
/// nothing and gives an error naming the file.
Result applyExportPreset(const ExportPresetEntry& preset, meshio::ExportOptions& target);

} // namespace zq
