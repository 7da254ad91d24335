#include "exchange/options/ImportEvent.h"

#include "engine/analytics/AnalyticsSystem.h"
#include "engine/core/Text.h"

namespace meshio {

namespace analytics = morvane::analytics;

morvane::analytics::Event makeImportStartEvent(const ImportOptions& options) {
    using analytics::kDimensionsScope, analytics::kMeasuresScope;
    analytics::Event event("IMPORT", "Mesh", "start", "mesh-import");
    event.add("event.context_guid", std::optional<analytics::Uuid>(analytics::Uuid()));
    event.add("x4r.file_format", std::optional<std::string>(morvane::toLower(options.path.extension())),
              kDimensionsScope);
    event.add("x4r.color_format", optionText(std::optional(options.colorSource), "ColorFormat"), kDimensionsScope);
    event.add("x4r.color_encoding", optionText(std::optional(options.expectedColorEncoding), "ColorEncoding"),
              kDimensionsScope);
    event.add("x4r.axis_convention", optionText(std::optional(options.axisConvention), "AxisConvention"),
              kDimensionsScope);
    event.add("x4r.unit", optionText(std::optional(options.unit), "Unit"), kDimensionsScope);
    event.add("x4r.merge", std::optional<bool>(options.merge), kDimensionsScope);
    event.add("x4r.subdivide_adaptive", std::optional<bool>(options.subdivideAdaptive), kDimensionsScope);
    event.add("x4r.subdivide_iterations", std::optional<int32_t>(options.subdivideIterations), kMeasuresScope);
    event.add("x4r.subdivide_density", std::optional<float>(options.subdivideDensity), kMeasuresScope);
    event.add("x4r.as_morvane", std::optional<bool>(options.asMorvane), kDimensionsScope);
    if (analytics::g_analyticsSystem) analytics::g_analyticsSystem->submitCopy(event);
    return event;
}

morvane::analytics::Event makeMorvaneImportStartEvent(const morvane::Path& path) {
    analytics::Event event("IMPORT", "Morvane", "start", "morvane-import");
    event.add("event.context_guid", std::optional<analytics::Uuid>(analytics::Uuid()));
    event.add("x4r.file_format", std::optional<std::string>(morvane::toLower(path.extension())),
              analytics::kDimensionsScope);
    if (analytics::g_analyticsSystem) analytics::g_analyticsSystem->submitCopy(event);
    return event;
}

} // namespace meshio
