/*
 * Turns a set of export options into the analytics event that marks the start of a scene export.
 * makeExportStartEvent copies the options into an ExportEventFields, with choices turned to text
 * and the level of detail to a number, then passes it to buildExportEvent, which puts each value
 * under its event key. Only makeExportStartEvent touches the global analytics system, so
 * buildExportEvent can be called for an event without sending anything. A new value needs a field
 * in the struct, an initializer and an add call.
 */
#include "exchange/options/ExportEvent.h"

#include "engine/analytics/AnalyticsSystem.h"

namespace meshio {

namespace analytics = morvane::analytics;

namespace {

/// A measure is a number: the level of detail goes as its rank, from 0 for the lowest.
std::optional<std::int32_t> levelOfDetail(std::optional<LOD> lod) {
    // Unset must not become 0, since 0 is a real rank, that of the lowest level.
    if (!lod) return std::nullopt;
    // The number sent is the enumerator's own value, so reordering LOD would change the meaning of
    // the measure.
    return static_cast<std::int32_t>(*lod);
}

} // namespace

analytics::Event buildExportEvent(const analytics::Uuid& contextId, const ExportEventFields& fields) {
    using analytics::kDimensionsScope, analytics::kMeasuresScope;
    analytics::Event event("EXPORT", "Scene", "start", "scene-export");
    // The id is wrapped so that it goes in as an optional like the values below, though it is
    // always set here. It is added without naming a scope.
    event.add("event.context_guid", std::optional<analytics::Uuid>(contextId));
    // From here on the type decides the scope: texts and flags go in as dimensions, numbers as
    // measures. For example, use_ratio is a dimension, while target_ratio is a measure.
    event.add("x4r.file_format", fields.fileFormat, kDimensionsScope);
    event.add("x4r.content", fields.content, kDimensionsScope);
    event.add("x4r.include_hidden", fields.includeHidden, kDimensionsScope);
    event.add("x4r.color_format", fields.colorFormat, kDimensionsScope);
    event.add("x4r.color_encoding", fields.colorEncoding, kDimensionsScope);
    event.add("x4r.fix_normals", fields.fixNormals, kDimensionsScope);
    event.add("x4r.instancing_mode", fields.instancingMode, kDimensionsScope);
    event.add("x4r.flatten_hierarchy", fields.flattenHierarchy, kDimensionsScope);
    event.add("x4r.axis_convention", fields.axisConvention, kDimensionsScope);
    event.add("x4r.unit", fields.unit, kDimensionsScope);
    event.add("x4r.force_content_at_origin", fields.forceContentAtOrigin, kDimensionsScope);
    event.add("x4r.mesher", fields.mesher, kDimensionsScope);
    event.add("x4r.raw_mesh_lod", fields.rawMeshLod, kMeasuresScope);
    event.add("x4r.compute_sdf_normals", fields.computeSdfNormals, kDimensionsScope);
    event.add("x4r.topology", fields.topology, kDimensionsScope);
    event.add("x4r.target_quad_count", fields.targetQuadCount, kMeasuresScope);
    // Some keys differ from their field: targetTris goes out as target_tri_count here, and below
    // adaptiveAmount as adaptive, globalAdaptivity as synchronized_policy and enableUdims as
    // enable_udim. Renaming a field must leave its key alone.
    event.add("x4r.target_tri_count", fields.targetTris, kMeasuresScope);
    event.add("x4r.use_ratio", fields.useRatio, kDimensionsScope);
    event.add("x4r.target_ratio", fields.targetRatio, kMeasuresScope);
    event.add("x4r.adaptive", fields.adaptiveAmount, kMeasuresScope);
    event.add("x4r.synchronized_policy", fields.globalAdaptivity, kDimensionsScope);
    event.add("x4r.recompute_normals", fields.recomputeNormals, kDimensionsScope);
    event.add("x4r.enable_uv", fields.enableUv, kDimensionsScope);
    event.add("x4r.enable_udim", fields.enableUdims, kDimensionsScope);
    event.add("x4r.additional_uv_tiles", fields.additionalUvTiles, kMeasuresScope);
    return event;
}

analytics::Event makeExportStartEvent(const ExportOptions& options) {
    // Designated initializers have to follow the declaration order of ExportEventFields, so a
    // field moved there must move here too.
    const ExportEventFields fields{.fileFormat = optionText(options.fileFormat, "FileFormat"),
                                   .content = optionText(options.content, "Content"),
                                   .includeHidden = options.includeHidden,
                                   .colorFormat = optionText(options.colorFormat, "ColorFormat"),
                                   .colorEncoding = optionText(options.colorEncoding, "ColorEncoding"),
                                   .fixNormals = optionText(options.fixNormals, "FixNormals"),
                                   .instancingMode = optionText(options.instancingMode, "InstancingMode"),
                                   .flattenHierarchy = options.flattenHierarchy,
                                   .axisConvention = optionText(options.axisConvention, "AxisConvention"),
                                   .unit = optionText(options.unit, "Unit"),
                                   .forceContentAtOrigin = options.forceContentAtOrigin,
                                   .mesher = optionText(options.mesher, "Mesher"),
                                   .rawMeshLod = levelOfDetail(options.rawMeshLod),
                                   .computeSdfNormals = options.computeSdfNormals,
                                   .topology = optionText(options.topology, "Topology"),
                                   .targetQuadCount = options.targetQuadCount,
                                   .targetTris = options.targetTris,
                                   .useRatio = options.useRatio,
                                   .targetRatio = options.targetRatio,
                                   .adaptiveAmount = options.adaptiveAmount,
                                   .globalAdaptivity = options.globalAdaptivity,
                                   .recomputeNormals = optionText(options.recomputeNormals, "ComputeNormals"),
                                   .enableUv = options.enableUv,
                                   .enableUdims = options.enableUdims,
                                   .additionalUvTiles = options.additionalUvTiles};
    analytics::Event event = buildExportEvent(analytics::Uuid(), fields);
    // Without an analytics system nothing is submitted, but the caller still gets the full event.
    // Submission comes before the return, so it takes the event as built here.
    if (analytics::g_analyticsSystem) analytics::g_analyticsSystem->submitCopy(event);
    return event;
}

} // namespace meshio
