#pragma once

#include "engine/analytics/Event.h"
#include "engine/analytics/Uuid.h"
#include "exchange/options/ExportOptions.h"

#include <cstdint>
#include <optional>
#include <string>

namespace meshio {

/// The usage event of an export that starts with these options, under a new context id, as it is sent when an
/// analytics system exists. Its end is sent from the same event once the export has ended.
morvane::analytics::Event makeExportStartEvent(const ExportOptions& options);

/// The values of the export start event, in the order in which it carries them: choices as their names, flags and
/// numbers as they are, and an unset value left unset.
struct ExportEventFields {
    std::optional<std::string> fileFormat;
    std::optional<std::string> content;
    std::optional<bool> includeHidden;
    std::optional<std::string> colorFormat;
    std::optional<std::string> colorEncoding;
    std::optional<std::string> fixNormals;
    std::optional<std::string> instancingMode;
    std::optional<bool> flattenHierarchy;
    std::optional<std::string> axisConvention;
    std::optional<std::string> unit;
    std::optional<bool> forceContentAtOrigin;
    std::optional<std::string> mesher;
    /// The rank of the level of detail, from 0 for the lowest.
    std::optional<int32_t> rawMeshLod;
    std::optional<bool> computeSdfNormals;
    std::optional<std::string> topology;
    std::optional<uint32_t> targetQuadCount;
    std::optional<uint32_t> targetTris;
    std::optional<bool> useRatio;
    std::optional<float> targetRatio;
    std::optional<float> adaptiveAmount;
    std::optional<bool> globalAdaptivity;
    std::optional<std::string> recomputeNormals;
    std::optional<bool> enableUv;
    std::optional<bool> enableUdims;
    std::optional<int32_t> additionalUvTiles;
};

/// The export start event under `contextId`, with its fields in order; it is not sent.
morvane::analytics::Event buildExportEvent(const morvane::analytics::Uuid& contextId, const ExportEventFields& fields);

} // namespace meshio
