/*
 * Saves one small document twice, to a name that succeeds and to one that is refused, and checks
 * the kind, order and context of the analytics events recorded meanwhile.
 */
#include "editor/files/tests/DocumentFilesTest.h"
#include "engine/analytics/testing/RecordingAnalytics.h"

namespace zq::test {
namespace {

namespace analytics = morvane::analytics;

struct SaveAnalytics : testing::Test, DocumentScene {};

TEST_F(SaveAnalytics, EachSaveSendsItsStartAndItsOutcomeUnderOneContext) {
    add(NodeType::Group);
    const auto scene = snapshot();
    analytics::test::RecordingAnalytics system;
    ASSERT_TRUE(scene->save(Path(PathRoot::TempDirectory, "Work.zelt"), services).ok());
    EXPECT_FALSE(scene->save(Path(PathRoot::TempDirectory, "Work.txt"), services).ok());
    EXPECT_EQ(system.types(), (std::vector<std::string>{"start/save", "success/save", "start/save", "error/save"}));
    for (const auto& event : system.events)
        EXPECT_EQ(*event.find("event.workflow"), "DOCUMENTS");
    // Events 0 and 1 belong to the first save, 2 and 3 to the second: an outcome repeats the guid
    // of its start, and the next save gets another.
    EXPECT_EQ(*system.events[0].find("event.context_guid"), *system.events[1].find("event.context_guid"));
    EXPECT_NE(*system.events[0].find("event.context_guid"), *system.events[2].find("event.context_guid"));
    EXPECT_NE(system.events[1].find("event_duration_ms", analytics::kMeasuresScope), nullptr);
}

} // namespace
} // namespace zq::test
