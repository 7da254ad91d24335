#pragma once

#include "engine/analytics/Event.h"
#include "engine/analytics/Uuid.h"
#include "exchange/options/ImportOptions.h"

#include <cstdint>
#include <optional>
#include <string>

namespace meshio {

/// The usage event of a mesh import that starts with these options, under a new context id, as it is sent when an
/// analytics system exists. Its end is sent from the same event once the import has ended.
morvane::analytics::Event makeImportStartEvent(const ImportOptions& options);

/// The values of the mesh import start event, in the order in which it carries them.
struct ImportEventFields {
    /// The file's extension with its dot, in lower case.
    std::optional<std::string> fileFormat;
    std::optional<std::string> colorFormat;
    std::optional<std::string> colorEncoding;
    std::optional<std::string> axisConvention;
    std::optional<std::string> unit;
    std::optional<bool> merge;
    std::optional<bool> subdivideAdaptive;
    std::optional<int32_t> subdivideIterations;
    std::optional<float> subdivideDensity;
    std::optional<bool> asMorvane;
};

/// The mesh import start event under `contextId`, with its fields in order; it is not sent.
morvane::analytics::Event buildImportEvent(const morvane::analytics::Uuid& contextId, const ImportEventFields& fields);

/// The usage event of a volume import of this file, under a new context id, sent as the mesh import's is.
morvane::analytics::Event makeMorvaneImportStartEvent(const morvane::Path& path);

} // namespace meshio
