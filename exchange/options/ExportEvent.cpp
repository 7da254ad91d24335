#include "exchange/options/ExportEvent.h"

#include "engine/analytics/AnalyticsSystem.h"

namespace meshio {

namespace analytics = morvane::analytics;

namespace {

/// A measure is a number: the level of detail goes as its rank, from 0 for the lowest.
std::optional<std::int32_t> levelOfDetail(std::optional<LOD> lod) {
    if (!lod) return std::nullopt;
    return static_cast<std::int32_t>(*lod);
}

} // namespace

analytics::Event makeExportStartEvent(const ExportOptions& options) {
    using analytics::kDimensionsScope, analytics::kMeasuresScope;
    analytics::Event event("EXPORT", "Scene", "start", "scene-export");
    event.add("event.context_guid", std::optional<analytics::Uuid>(analytics::Uuid()));
    event.add("x4r.file_format", optionText(options.fileFormat, "FileFormat"), kDimensionsScope);
    event.add("x4r.content", optionText(options.content, "Content"), kDimensionsScope);
    event.add("x4r.include_hidden", options.includeHidden, kDimensionsScope);
    event.add("x4r.color_format", optionText(options.colorFormat, "ColorFormat"), kDimensionsScope);
    event.add("x4r.color_encoding", optionText(options.colorEncoding, "ColorEncoding"), kDimensionsScope);
    event.add("x4r.fix_normals", optionText(options.fixNormals, "FixNormals"), kDimensionsScope);
    event.add("x4r.instancing_mode", optionText(options.instancingMode, "InstancingMode"), kDimensionsScope);
    event.add("x4r.flatten_hierarchy", options.flattenHierarchy, kDimensionsScope);
    event.add("x4r.axis_convention", optionText(options.axisConvention, "AxisConvention"), kDimensionsScope);
    event.add("x4r.unit", optionText(options.unit, "Unit"), kDimensionsScope);
    event.add("x4r.force_content_at_origin", options.forceContentAtOrigin, kDimensionsScope);
    event.add("x4r.mesher", optionText(options.mesher, "Mesher"), kDimensionsScope);
    event.add("x4r.raw_mesh_lod", levelOfDetail(options.rawMeshLod), kMeasuresScope);
    event.add("x4r.compute_sdf_normals", options.computeSdfNormals, kDimensionsScope);
    event.add("x4r.topology", optionText(options.topology, "Topology"), kDimensionsScope);
    event.add("x4r.target_quad_count", options.targetQuadCount, kMeasuresScope);
    event.add("x4r.target_tri_count", options.targetTris, kMeasuresScope);
    event.add("x4r.use_ratio", options.useRatio, kDimensionsScope);
    event.add("x4r.target_ratio", options.targetRatio, kMeasuresScope);
    event.add("x4r.adaptive", options.adaptiveAmount, kMeasuresScope);
    event.add("x4r.synchronized_policy", options.globalAdaptivity, kDimensionsScope);
    event.add("x4r.recompute_normals", optionText(options.recomputeNormals, "ComputeNormals"), kDimensionsScope);
    event.add("x4r.enable_uv", options.enableUv, kDimensionsScope);
    event.add("x4r.enable_udim", options.enableUdims, kDimensionsScope);
    event.add("x4r.additional_uv_tiles", options.additionalUvTiles, kMeasuresScope);
    if (analytics::g_analyticsSystem) analytics::g_analyticsSystem->submitCopy(event);
    return event;
}

} // namespace meshio
