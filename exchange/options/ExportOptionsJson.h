#pragma once

#include "exchange/options/ExportOptions.h"

#include <nlohmann/json_fwd.hpp>

namespace meshio {

/// Where a JSON form of the options comes from. Only a preset file must carry a version.
enum class OptionsSource { Preset, Document };

/// Replaces `json` by an object with "Version" 1 and one key for each set field: enumerations by name, the path as its
/// full text, floats widened to double. The custom layer data is never written.
void exportOptionsToJson(const ExportOptions& options, nlohmann::json& json);

/// A record with only the fields that `json` sets. A key whose value has the wrong type is logged and left unset, an
/// unknown enumeration name takes that option's fallback, and neither stops the others. Paths are read as full texts
/// and, as older documents wrote them, as [root, relative].
ExportOptions exportOptionsFromJson(const nlohmann::json& json, OptionsSource source = OptionsSource::Preset);

} // namespace meshio
