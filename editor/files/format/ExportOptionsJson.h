#pragma once

#include "editor/document/records/ExportOptions.h"

#include <nlohmann/json_fwd.hpp>

namespace zq {

/// The options that are set, by their keys; enumerations by name and paths as [root, relative].
nlohmann::json exportOptionsToJson(const meshio::ExportOptions& options);
/// Sets the options that `json` names over `options`. Unknown keys, and values that are not what their option takes,
/// are ignored.
void readExportOptions(const nlohmann::json& json, meshio::ExportOptions& options);

} // namespace zq
