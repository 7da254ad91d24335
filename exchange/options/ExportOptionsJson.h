#pragma once

#include "exchange/options/ExportOptions.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace meshio {

/// Where a JSON form of the options comes from. Only a preset file must carry a version.
enum class OptionsSource { Preset, Document };

/// Replaces `json` by an object with "Version" 1 and one key for each set field: enumerations by name, the path as its
/// full text, floats widened to double. The custom layer data is never written.
void exportOptionsToJson(const ExportOptions& options, nlohmann::json& json);

/// The options as JSON text, each level indented by `indent` spaces (with 0, a line break between entries and no
/// indentation). A path is bytes and may hold some that are not UTF-8, as a folder named on an older system does:
/// those are replaced, so that any destination can be told of.
std::string exportOptionsText(const ExportOptions& options, int indent = 0);

/// A record with only the fields that `json` sets. A key whose value has the wrong type is logged and left unset, an
/// unknown enumeration name takes that option's fallback, and neither stops the others. Paths are read as full texts
/// and, as older documents wrote them, as [root, relative].
ExportOptions exportOptionsFromJson(const nlohmann::json& json, OptionsSource source = OptionsSource::Preset);

} // namespace meshio
