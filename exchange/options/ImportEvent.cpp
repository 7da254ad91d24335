/*
 * Builds the analytics events that mark the start of a mesh or volume import. The mesh path first
 * turns the options into plain values and hands them to buildImportEvent, while the volume path
 * fills its shorter event directly. Both submit a copy if the global analytics system exists, and
 * return the event either way.
 */
#include "exchange/options/ImportEvent.h"

#include "engine/analytics/AnalyticsSystem.h"
#include "engine/core/Text.h"

namespace meshio {

namespace analytics = morvane::analytics;

// Has no side effects beyond the event it returns, and takes the context id from the caller, so
// equal arguments give the same fields. The subdivision count and density go in as measures, the
// other option values as dimensions.
morvane::analytics::Event buildImportEvent(const analytics::Uuid& contextId, const ImportEventFields& fields) {
    using analytics::kDimensionsScope, analytics::kMeasuresScope;
    analytics::Event event("IMPORT", "Mesh", "start", "mesh-import");
    event.add("event.context_guid", std::optional<analytics::Uuid>(contextId));
    event.add("x4r.file_format", fields.fileFormat, kDimensionsScope);
    event.add("x4r.color_format", fields.colorFormat, kDimensionsScope);
    event.add("x4r.color_encoding", fields.colorEncoding, kDimensionsScope);
    event.add("x4r.axis_convention", fields.axisConvention, kDimensionsScope);
    event.add("x4r.unit", fields.unit, kDimensionsScope);
    event.add("x4r.merge", fields.merge, kDimensionsScope);
    event.add("x4r.subdivide_adaptive", fields.subdivideAdaptive, kDimensionsScope);
    event.add("x4r.subdivide_iterations", fields.subdivideIterations, kMeasuresScope);
    event.add("x4r.subdivide_density", fields.subdivideDensity, kMeasuresScope);
    event.add("x4r.as_morvane", fields.asMorvane, kDimensionsScope);
    return event;
}

// Of the path, only the extension enters the event. Enumerations are sent by name, and a number
// outside its enumeration is sent as the type name, such as "Unit".
morvane::analytics::Event makeImportStartEvent(const ImportOptions& options) {
    const ImportEventFields fields{.fileFormat = morvane::toLower(options.path.extension()),
                                   .colorFormat = optionText(options.colorSource, "ColorFormat"),
                                   .colorEncoding = optionText(options.expectedColorEncoding, "ColorEncoding"),
                                   .axisConvention = optionText(options.axisConvention, "AxisConvention"),
                                   .unit = optionText(options.unit, "Unit"),
                                   .merge = options.merge,
                                   .subdivideAdaptive = options.subdivideAdaptive,
                                   .subdivideIterations = options.subdivideIterations,
                                   .subdivideDensity = options.subdivideDensity,
                                   .asMorvane = options.asMorvane};
    analytics::Event event = buildImportEvent(analytics::Uuid(), fields);
    // The global pointer may be null, in which case nothing is sent. Submitting a copy leaves this
    // event with the caller, who needs it for the end of the import.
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
