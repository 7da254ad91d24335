/*
 * Checks the analytics event made when a scene export starts: which options it carries, under
 * which key and scope, and as what text. One set of options is turned into an event twice, before
 * and during the life of a RecordingAnalytics, so that the unsent and the sent case are compared.
 */
#include <gtest/gtest.h>

#include "engine/analytics/testing/RecordingAnalytics.h"
#include "exchange/options/ExportEvent.h"

namespace meshio {
namespace {

TEST(ExportEvent, TheStartEventCarriesTheChoicesAndIsSentOnlyToASystem) {
    using morvane::analytics::kDimensionsScope, morvane::analytics::kMeasuresScope;
    ExportOptions options;
    options.fileFormat = FileFormat::glb;
    options.topology = ExportTopology(7);
    options.targetRatio.reset();
    options.useRatio = false;
    options.targetTris = 25000;
    // The level arrives as a measure holding its number, "2", while the other enumerations below
    // arrive as names.
    options.rawMeshLod = LOD::Medium;
    options.recomputeNormals = ComputeNormals::Angle;
    // Made before `system` exists, so it must not be recorded: the list of types below holds one
    // entry, not two.
    const morvane::analytics::Event unsent = makeExportStartEvent(options);

    morvane::analytics::test::RecordingAnalytics system;
    const morvane::analytics::Event event = makeExportStartEvent(options);
    ASSERT_EQ(system.types(), (std::vector<std::string>{"start/scene-export"}));
    EXPECT_EQ(*event.find("event.workflow"), "EXPORT");
    EXPECT_EQ(*event.find("event.subcategory"), "Scene");
    // Equal options still give each event its own id.
    EXPECT_NE(*event.find("event.context_guid"), *unsent.find("event.context_guid"));
    const struct {
        const char* key;
        std::string_view scope;
        const char* value;
    } fields[] = {
        {"file_format", kDimensionsScope, "glb"},
        {"content", kDimensionsScope, "AllLayers"},
        // A value outside its enumeration is sent as the enumeration's name.
        {"topology", kDimensionsScope, "Topology"},
        {"target_tri_count", kMeasuresScope, "25000"},
        {"use_ratio", kDimensionsScope, "false"},
        {"raw_mesh_lod", kMeasuresScope, "2"},
        {"recompute_normals", kDimensionsScope, "Angle"},
    };
    for (const auto& [key, scope, value] : fields) {
        const std::string* sent = system.events[0].find(key, scope);
        // The lookup gives a pointer, so a missing key ends the test here instead of being
        // dereferenced below.
        ASSERT_TRUE(sent) << key;
        EXPECT_EQ(*sent, value) << key;
    }
    // An unset ratio stays unset.
    EXPECT_EQ(*system.events[0].find("target_ratio", kMeasuresScope), "null");
}

} // namespace
} // namespace meshio
