#pragma once

#include "exchange/options/ExportOptions.h"
#include "exchange/payload/ExportProgressTracker.h"
#include "exchange/payload/Payload.h"

#include "engine/core/Result.h"

#include <memory>
#include <optional>
#include <vector>

namespace meshio {

/// Which scene mesh each layer-mesh leaf becomes, and back.
struct IndexMappers {
    /// One for each leaf of the payload, in order; set for the layer meshes only.
    std::vector<std::optional<uint32_t>> meshOfLeaf;
    std::vector<size_t> leafOfMesh;
};

/// Limits that keep options from presets and documents from wrapping counts or sizing memory.
inline constexpr uint32_t kSmallestPolygonTarget = 6;
inline constexpr uint32_t kLargestPolygonTarget = 0x7fffffff;
inline constexpr int32_t kMostAdditionalUvTiles = 10;

uint32_t clampedPolygonTarget(uint32_t target);
float clampedAdaptivity(float adaptivity);

/// Decimates or quad-remeshes all layer meshes of the payload together to the options' one budget, recomputes their
/// normals and unwraps their UVs into tiles, one for each material and any extra ones. Static meshes are left alone.
/// On failure or cancellation the payload is as it was. Options that the chosen steps read must be set; an unset one
/// throws `std::bad_optional_access`. A null tracker is replaced by a default one.
morvane::Result processExportMeshes(Payload& payload, const ExportOptions& options,
                                    std::shared_ptr<ExportProgressTracker> tracker);

IndexMappers buildIndexMappers(const Payload& payload);

/// The longest side of the mesh's box over its mean edge length; 0 with a report for a mesh without facets.
float _get_mesh_density(const ExportMesh& mesh);

} // namespace meshio
