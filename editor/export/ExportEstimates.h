#pragma once

#include "exchange/options/ExportOptions.h"
#include "exchange/payload/Payload.h"

#include <cstdint>
#include <span>

namespace zq {

class InstanceCache;

namespace exporter {

/// What an export would write, straight from what the layers show now.
struct ExportPolygonCounts {
    uint64_t triangles = 0;
    uint64_t meshes = 0;
    uint64_t selectedTriangles = 0;
    uint64_t selectedMeshes = 0;
};

ExportPolygonCounts countExportPolygons(const InstanceCache& cache, const meshio::ExportOptions& options);

/// Shares the options' polygon target among the leaves of a volume payload by their area, scale and detail, at least
/// six each; raw meshes get their full triangle counts. Writes each placed instance's count into `counts`, indexed by
/// instance; the other slots stay as they are.
void estimatePayloadPolyCount(const meshio::Payload& payload, const meshio::ExportOptions& options,
                              std::span<uint32_t> counts);

} // namespace exporter
} // namespace zq
