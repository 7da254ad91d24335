#include "editor/files/tests/DocumentFilesTest.h"
#include "engine/analytics/AnalyticsSystem.h"

namespace zq::test {
namespace {

namespace analytics = morvane::analytics;

/// Keeps what is submitted, in order.
struct RecordingSystem final : analytics::IAnalyticsSys {
    std::vector<analytics::Event> events;

    RecordingSystem() { analytics::g_analyticsSystem = this; }
    ~RecordingSystem() override { analytics::g_analyticsSystem = nullptr; }
    bool hasPendingEvents() const override { return false; }
    void submit(const analytics::Event& event) override { events.push_back(event); }
    void submitCopy(const analytics::Event& event) override { events.push_back(event); }
    void endTimedEvent(analytics::Event& event, const char* type) override {
        event.setClassification(nullptr, nullptr, type, nullptr);
        event.addDurationSinceStart();
        events.push_back(event);
    }
    std::shared_ptr<analytics::AggregateTimedEvent> beginTimedEvent(analytics::Event event) override {
        return std::make_shared<analytics::AggregateTimedEvent>(std::move(event));
    }
    void flushTimedEvents() override {}
    void initialize(bool, bool, bool, const std::string&, const std::string&) override {}

    std::vector<std::string> types() const {
        std::vector<std::string> result;
        for (const auto& event : events)
            result.push_back(*event.find("event.type") + "/" + *event.find("event.subtype"));
        return result;
    }
};

struct SaveAnalytics : testing::Test, DocumentScene {};

TEST_F(SaveAnalytics, EachSaveSendsItsStartAndItsOutcomeUnderOneContext) {
    add(NodeType::Group);
    const auto scene = snapshot();
    RecordingSystem system;
    ASSERT_TRUE(saveDocument(*scene, Path(PathRoot::TempDirectory, "Work.zelt"), services).ok());
    EXPECT_FALSE(saveDocument(*scene, Path(PathRoot::TempDirectory, "Work.txt"), services).ok());
    EXPECT_EQ(system.types(), (std::vector<std::string>{"start/save", "success/save", "start/save", "error/save"}));
    for (const auto& event : system.events)
        EXPECT_EQ(*event.find("event.workflow"), "DOCUMENTS");
    EXPECT_EQ(*system.events[0].find("event.context_guid"), *system.events[1].find("event.context_guid"));
    EXPECT_NE(*system.events[0].find("event.context_guid"), *system.events[2].find("event.context_guid"));
    EXPECT_NE(system.events[1].find("event_duration_ms", analytics::kMeasuresScope), nullptr);
}

} // namespace
} // namespace zq::test
