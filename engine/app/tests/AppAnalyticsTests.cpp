/*
 * Tests which usage events an application sends, when, and with what values. Some tests run a
 * whole App against a local HTTP server and read back the batches that it received; the others
 * collect events in a RecordingAnalytics and need no network. The consent and the endpoint are
 * global settings, so the tests that set them put them back at their end.
 */
#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "engine/analytics/AnalyticsSettings.h"
#include "engine/analytics/testing/RecordingAnalytics.h"
#include "engine/app/App.h"
#include "engine/app/AppAnalytics.h"
#include "engine/core/Clock.h"
#include "engine/platform/SystemInfo.h"
#include "engine/reflect/ShellSettings.h"
#include "tests/support/LogCapture.h"
#include "tests/support/http/FaultServer.h"

namespace morvane {
namespace {

/// A system that reports its failure to the analytics system as it fails to start, as the render device does.
class FailingSystem final : public System<FailingSystem> {
public:
    // The event is sent before the false that makes the composition fail, so it is already waiting
    // when the failed start flushes.
    bool _onAddedToScene() override {
        analytics::sendAnalyticsEvent(analytics::Event("STABILITY", "Testing", "error", "startup-failure"));
        return false;
    }
};

class FailingApp final : public App {
public:
    FailingApp() : App({.name = "Failing", .headlessSize = Vec2i(800, 600)}) {}
    // Stops here, while the object is still a FailingApp: once the base destructor runs, virtual
    // calls no longer reach this class's overrides.
    ~FailingApp() override { stop(); }

    using App::onLowMemory;

private:
    void _onStart(SystemComposition& composition) override {
        composition.add<FailingSystem>();
        // The failing system makes this false, and the requested code is what init() then returns.
        if (!_composeSystems()) requestExit("Composition failed", ExitCode::CompositionFailed);
    }
};

/// A headset shows the scene while `headsetShowing` holds.
class HeadsetApp final : public App {
public:
    HeadsetApp() : App({.name = "Headset", .headlessSize = Vec2i(800, 600)}) {}
    ~HeadsetApp() override { stop(); }

    bool headsetShowing = false;

private:
    bool pacedByHeadset() const override { return headsetShowing; }
};

/// The batches that reached the endpoint, parsed.
std::vector<nlohmann::json> batches(test::FaultServer& server) {
    std::vector<nlohmann::json> result;
    // The server's log is JSON whose bodies are strings of JSON, hence the second parse. Requests
    // to other targets are left out.
    for (const auto& entry : nlohmann::json::parse(server.log()))
        if (entry["target"] == "/ingest") result.push_back(nlohmann::json::parse(entry["body"].get<std::string>()));
    return result;
}

// Walks through three outcomes of the flush: nothing to send without consent, a delivery, and an
// endpoint that hangs until the flush gives up.
TEST(FailedStart, SendsWhatTheFailingSystemReportedOnlyWithConsentAndSaysHowThatWent) {
    test::FaultServer server;
    const struct {
        bool consent;
        const char* rules;
        const char* logged;
        bool delivered;
    } cases[] = {
        {false, "[]", "FlushAnalytics: no pending", false},
        {true, "[]", "FlushAnalytics: finished after", true},
        {true, R"([{"method": "POST", "path": "/ingest", "count": 1, "fault": {"hang": true}}])",
         "FlushAnalytics: timed out", false},
    };
    for (const auto& [consent, rules, logged, delivered] : cases) {
        server.reset();
        server.setRules(rules);
        settings::shareUsageData.set(consent);
        settings::ingestUrl.set(server.url("/ingest"));
        // A new capture for each case, so that the count of 1 below covers this start alone.
        const test::LogCapture log;
        {
            // The scope ends the application before the server's log is read, as the second batch
            // is sent only at the exit.
            FailingApp app;
            EXPECT_EQ(app.init(), ExitCode::CompositionFailed);
            EXPECT_EQ(log.count(logged), 1) << logged;
        }
        // The flush sends the report and the session's start; the closing events follow at the exit.
        const auto arrived = batches(server);
        if (!consent) EXPECT_TRUE(arrived.empty());
        // The case that hangs is judged by its log line alone; what the server noted of it is not
        // checked.
        if (!delivered) continue;
        ASSERT_EQ(arrived.size(), 2u);
        // The failure's report comes before the session's start, in the order checked below.
        ASSERT_EQ(arrived[0]["events"].size(), 2u);
        EXPECT_EQ(arrived[0]["events"][0]["event.subtype"], "startup-failure");
        EXPECT_EQ(arrived[0]["events"][1]["event.subtype"], "session");
    }
    settings::shareUsageData.set(false);
    settings::ingestUrl.set("");
}

// Calls the handler directly, without init(), and twice: the second call must add no event.
TEST(LowMemory, IsReportedOnceInARunWithTheMachinesMemory) {
    FailingApp app;
    analytics::test::RecordingAnalytics analytics;
    app.onLowMemory();
    app.onLowMemory();
    ASSERT_EQ(analytics.types(), std::vector<std::string>{"info/low-memory-notification"});
    const analytics::Event& event = analytics.events[0];
    EXPECT_EQ(*event.find("event.workflow"), "STABILITY");
    EXPECT_EQ(*event.find("event.subcategory"), "Performance");
    const std::string* bytes = event.find("physical_memory", analytics::kMeasuresScope);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::stoull(*bytes), platform::memoryInfo()->physicalTotal);
    // A floor of 1 GiB, in bytes: a total given in megabytes, such as 16384, would fail. So would
    // a machine with no more memory than that.
    EXPECT_GT(std::stoull(*bytes), 1ull << 30);
}

// The reported name is the setting without its hyphen. An empty or unknown setting must send no
// event at all, rather than one with an empty name.
TEST(InterfaceLanguage, IsReportedByItsNameOnlyWhenTheSettingNamesOne) {
    const struct {
        const char* setting;
        const char* reported;
    } cases[] = {{"de-DE", "deDE"}, {"ja-JP", "jaJP"}, {"", nullptr}, {"xx-YY", nullptr}};
    for (const auto& [setting, reported] : cases) {
        analytics::test::RecordingAnalytics analytics;
        settings::language.set(setting);
        sendInterfaceLanguageEvent();
        if (!reported) {
            EXPECT_TRUE(analytics.events.empty()) << setting;
            continue;
        }
        ASSERT_EQ(analytics.types(), std::vector<std::string>{"info/language"}) << setting;
        EXPECT_EQ(*analytics.events[0].find("event.workflow"), "SETTINGS");
        EXPECT_EQ(*analytics.events[0].find("event.subcategory"), "InterfaceOptions");
        EXPECT_EQ(*analytics.events[0].find("language", analytics::kDimensionsScope), reported);
    }
    settings::language.set("");
}

TEST(TimeInTheHeadset, CountsApartFromTheDesktopAndIsSentOnlyOnceMoreThanAnHourHasPassed) {
    auto owned = std::make_unique<analytics::test::RecordingAnalytics>();
    // Taken before the move, which leaves `owned` null; AppAnalytics owns the object from then on.
    analytics::test::RecordingAnalytics& recorded = *owned;
    AppAnalytics analytics(std::move(owned));
    ASSERT_EQ(recorded.timed.size(), 2u);
    // Finds the first event of the subtype, so earlier events have to be cleared before a later
    // flush is read. The -1 matches no expected duration.
    const auto milliseconds = [&](const char* subtype) {
        for (const analytics::Event& event : recorded.events)
            if (*event.find("event.subtype") == subtype)
                return std::stod(*event.find("event_duration_ms", analytics::kMeasuresScope));
        ADD_FAILURE() << "no " << subtype;
        return -1.0;
    };

    // The arguments are the frame's length in seconds, the time now, and whether the headset
    // showed it.
    analytics.addFrame(2, 10, true);
    analytics.addFrame(0.5, 20, true);
    analytics.addFrame(3, 30, false);
    analytics.addFrame(0.25, 3600, false);
    EXPECT_TRUE(recorded.events.empty()) << "an hour exactly is not more than an hour";
    // 3600.5 is past the hour, and this frame still counts in the flush that it sets off: 2 + 0.5
    // + 0.25 s make 2750 ms in the headset, 3 + 0.25 s make 3250 ms on the desktop.
    analytics.addFrame(0.25, 3600.5, true);
    ASSERT_EQ(recorded.types(), (std::vector<std::string>{"info/vr-time", "info/desktop-time"}));
    EXPECT_DOUBLE_EQ(milliseconds("vr-time"), 2750);
    EXPECT_DOUBLE_EQ(milliseconds("desktop-time"), 3250);

    recorded.events.clear();
    // The last flush was at 3600.5, so only 3599.5 s have passed here; at 7201 it is 3600.5 s, and
    // the flush comes.
    analytics.addFrame(1, 7200, false);
    EXPECT_TRUE(recorded.events.empty()) << "the hour counts from the last flush";
    analytics.addFrame(1, 7201, false);
    // The flush emptied both totals, and a total of 0 is sent all the same. The desktop has the
    // two frames of 1 s since then.
    EXPECT_DOUBLE_EQ(milliseconds("vr-time"), 0);
    EXPECT_DOUBLE_EQ(milliseconds("desktop-time"), 2000);
}

TEST(TimeInTheHeadset, IsTheTimeThatTheHeadsetShowedTheSceneUnpausedAndReachesTheEndpointAtTheEnd) {
    test::FaultServer server;
    settings::shareUsageData.set(true);
    settings::ingestUrl.set(server.url("/ingest"));
    {
        // Declared before the application, so that the clock is still there while the application
        // stops.
        ManualClock clock;
        HeadsetApp app;
        ASSERT_EQ(app.init(), 0);
        // Each step sees the clock moved by exactly `seconds`, so the totals do not depend on the
        // machine's speed. A failed ASSERT in here leaves only the lambda, not the test.
        const auto frames = [&](int count, double seconds) {
            for (int frame = 0; frame < count; ++frame) {
                clock.advance(seconds);
                ASSERT_TRUE(app.step());
            }
        };
        frames(2, 0.05);
        app.headsetShowing = true;
        frames(3, 0.05);
        // The headset still shows the scene, but paused frames have to count for the desktop.
        app.vrPaused = true;
        frames(4, 0.05);
        app.vrPaused = false;
        frames(1, 0.05);
        app.headsetShowing = false;
        frames(2, 0.05);
    }
    // Far less than an hour has passed, so these durations come from the application's end and not
    // from an hourly flush.
    std::map<std::string, double> milliseconds;
    for (const auto& batch : batches(server))
        for (const auto& event : batch["events"])
            if (event["event.subcategory"] == "Headset")
                milliseconds[event["event.subtype"]] =
                    nlohmann::json::parse(event["x4r.measures"].get<std::string>())["event_duration_ms"];
    ASSERT_EQ(milliseconds.size(), 2u);
    // Headset: 3 + 1 frames of 50 ms make 200. Desktop: 2 before, 4 paused and 2 after make 8
    // frames, 400 ms. The tolerance takes up the rounding of 0.05, which has no exact binary form.
    EXPECT_NEAR(milliseconds["vr-time"], 200, 1e-3);
    EXPECT_NEAR(milliseconds["desktop-time"], 400, 1e-3);
    settings::shareUsageData.set(false);
    settings::ingestUrl.set("");
}

} // namespace
} // namespace morvane
