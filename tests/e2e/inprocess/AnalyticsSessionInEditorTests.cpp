#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>

#include "editor/host/Core.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/input/ShortcutManager.h"
#include "editor/settings/InterfaceSettings.h"
#include "engine/analytics/AnalyticsSettings.h"
#include "engine/analytics/testing/RecordingAnalytics.h"
#include "engine/core/Translations.h"
#include "engine/crash/CrashDatabase.h"
#include "engine/crash/SentryCrashReporter.h"
#include "engine/platform/testing/SmallCore.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/window/testing/ScriptedDialogs.h"
#include "tests/app/DrawnWidgets.h"
#include "tests/app/EditorHarness.h"
#include "tests/app/UsageEvents.h"
#include "tests/support/ScopedVariable.h"
#include "ui/signals/Signal.h"
#include "ui/widgets/ZoneGui.h"

namespace morvane::test {
namespace {

using namespace zq;

constexpr int kMostFramesToOpen = 600;

/// "WORKFLOW/Subcategory/type/subtype" of each event, with how often it was sent.
std::map<std::string, int> classified(const analytics::test::RecordingAnalytics& analytics) {
    std::map<std::string, int> counts;
    for (const analytics::Event& event : analytics.events)
        ++counts[*event.find("event.workflow") + "/" + *event.find("event.subcategory") + "/" +
                 *event.find("event.type") + "/" + *event.find("event.subtype")];
    return counts;
}

/// The reports of the crash database that the application's crash capture keeps, which have not been sent.
std::vector<crash::CrashReport> pendingCrashReports(const std::string& database) {
    return crash::CrashDatabase::open(database)->pending();
}

/// The user's actions, one after another, each with the events that it alone sends. The session starts after a
/// crash, with its reports waiting for the user's word.
TEST(AnalyticsSession, EachActionOfASessionSendsItsClassifiedEventsOnce) {
    // The application's own crash capture, which the test runner keeps off for itself, over the database that a crash
    // of an earlier run left two reports in.
    const ScopedVariable capture(crash::kCaptureOffVariable, "0");
    crash::SentryCrashReporter::instance().configure({});
    const std::string database = crash::SentryCrashReporter::instance().options().databasePath;
    for (int crashed = 0; crashed < 2; ++crashed) {
        const std::optional<crash::CrashReport> report = crash::CrashDatabase::open(database)->create();
        ASSERT_TRUE(report);
        ASSERT_TRUE(platform::test::writeSmallCore(report->dumpPath()));
    }
    ASSERT_EQ(pendingCrashReports(database).size(), 2u);

    std::optional<EditorHarness> running(std::in_place, Vec2i{1024, 768}, true);
    EditorHarness& editor = *running;
    ScriptedDialogs dialogs;
    ScriptedUser& user = editor.user();
    const auto settle = [&] {
        editor.settle();
        editor.frame();
        editor.frame();
    };
    ASSERT_TRUE(crash::SentryCrashReporter::instance().isInitialized());
    {
        analytics::test::RecordingAnalytics analytics;
        ASSERT_TRUE(findDrawnText("CrashReporter.Header")) << "the start tells of the waiting reports";
        clickAt(editor, findDrawnText("CrashReporter.Buttons.IgnoreAndErase"));
        settle();
        EXPECT_FALSE(findDrawnText("CrashReporter.Header"));
        EXPECT_TRUE(pendingCrashReports(database).empty());
        EXPECT_EQ(classified(analytics),
                  (std::map<std::string, int>{{"STABILITY/CrashReport/info/omitted-crash-report", 1}}));
        ASSERT_EQ(analytics.events.size(), 1u);
        EXPECT_EQ(*analytics.events[0].find("count", analytics::kMeasuresScope), "2");
    }
    editor.closeWelcome();
    // A layer to save, made before the events are recorded.
    user.tap({KeyCode::Space});
    settle();

    const Path file = Path::external(std::string(std::getenv("TMPDIR")) + "/Analytics session.zelt");
    {
        analytics::test::RecordingAnalytics analytics;
        dialogs.willChoose({file.toString()});
        user.tap({KeyCode::LeftCtrl, KeyCode::S});
        settle();
        ASSERT_TRUE(file.exists());
        EXPECT_EQ(classified(analytics),
                  (std::map<std::string, int>{{"DOCUMENTS/Scene/start/save", 1}, {"DOCUMENTS/Scene/success/save", 1}}));
    }
    {
        analytics::test::RecordingAnalytics analytics;
        editor.core().openScene(file);
        for (int frame = 0; g_arbiter->isBlockingAll(); ++frame) {
            ASSERT_LT(frame, kMostFramesToOpen);
            editor.frame();
        }
        settle();
        EXPECT_EQ(classified(analytics),
                  (std::map<std::string, int>{{"DOCUMENTS/Scene/start/load", 1}, {"DOCUMENTS/Scene/success/load", 1}}));
    }
    {
        analytics::test::RecordingAnalytics analytics;
        const Shortcut paint = ShortcutManager::instance().shortcutOf({Signal::ChangeToolViaHotkey, ToolName::Paint});
        ASSERT_TRUE(paint.isBound());
        ASSERT_EQ(paint.modifiers, KeyModifiers::None);
        user.tap({paint.key});
        settle();
        EXPECT_EQ(classified(analytics), (std::map<std::string, int>{{"AUTHORING/Tools/select/tool", 1}}));
        ASSERT_EQ(analytics.events.size(), 1u);
        EXPECT_EQ(*analytics.events[0].find("tool_name", analytics::kDimensionsScope), "tool-paint");
    }
    {
        analytics::test::RecordingAnalytics analytics;
        const bool multitouch = settings::enableMultitouch.get();
        user.tap({KeyCode::LeftCtrl, KeyCode::K});
        settle();
        ASSERT_TRUE(findDrawnText("Preferences.Title"));
        settings::enableMultitouch.set(!multitouch);
        clickAt(editor, findDrawnText("Dialog.Ok"));
        settle();
        EXPECT_FALSE(findDrawnText("Preferences.Title"));
        EXPECT_EQ(classified(analytics),
                  (std::map<std::string, int>{{multitouch ? "SETTINGS/InterfaceOptions/disable/multitouch"
                                                          : "SETTINGS/InterfaceOptions/enable/multitouch",
                                               1}}));
        settings::enableMultitouch.set(multitouch);
    }
    file.deleteFile();
    running.reset();
    EXPECT_FALSE(crash::SentryCrashReporter::instance().isInitialized()) << "the stop ends the crash capture";
}

/// An observer's machine is not described; anyone else's processor is, once a start and first of the start's
/// descriptions, to a user who shares.
TEST(AnalyticsSession, AnObserversStartSendsNoInstructionSetEvent) {
    settings::shareUsageData.set(true);
    for (const bool observer : {true, false}) {
        FaultServer server;
        settings::ingestUrl.set(server.url("/ingest"));
        settings::observerMode.set(observer);
        EditorHarness editor;
        ASSERT_TRUE(sendHeldUsageEvents(editor, server));
        const std::vector<std::string> names = eventNames(ingestedEvents(server));
        EXPECT_EQ(std::ranges::count(names, "HARDWARESOFTWARE/Hardware/info/instruction-set"), observer ? 0 : 1);
        EXPECT_EQ(std::ranges::count(names, "HARDWARESOFTWARE/OS/info/windows"), 1) << "the other start events go";
        if (!observer) {
            const auto position = [&names](std::string_view name) {
                return std::ranges::find(names, name) - names.begin();
            };
            EXPECT_LT(position("HARDWARESOFTWARE/Hardware/info/instruction-set"),
                      position("HARDWARESOFTWARE/OS/info/windows"))
                << "the processor is described before the system";
        }
        quitAsTheUser(editor);
    }
    settings::observerMode.set(false);
    settings::ingestUrl.set("");
    settings::shareUsageData.set(false);
}

/// The system is named once, as the generation of Windows that it is: here "other", in every batch and in the start's
/// event.
TEST(AnalyticsSession, TheStartNamesTheOperatingSystemByItsGeneration) {
    settings::shareUsageData.set(true);
    FaultServer server;
    settings::ingestUrl.set(server.url("/ingest"));
    {
        EditorHarness editor;
        ASSERT_TRUE(sendHeldUsageEvents(editor, server));
        for (const nlohmann::json& batch : ingestedBatches(server))
            EXPECT_EQ(batch["attributes"].value("source.os-version", ""), "other");
        const std::vector<nlohmann::json> events = ingestedEvents(server);
        const std::vector<std::string> names = eventNames(events);
        const auto system = std::ranges::find(names, "HARDWARESOFTWARE/OS/info/windows");
        ASSERT_NE(system, names.end()) << "the start names the system";
        const nlohmann::json& event = events[size_t(system - names.begin())];
        EXPECT_EQ(nlohmann::json::parse(event.value("x4r.dimensions", "{}")).value("version", ""), "other");
        quitAsTheUser(editor);
    }
    settings::ingestUrl.set("");
    settings::shareUsageData.set(false);
}

/// The time that counts toward a mode is all the time between the starts of its frames, however long a frame takes,
/// where the updates are given at most a tenth of a second of it.
TEST(AnalyticsSession, EachFrameAddsAllTheTimeSinceTheFrameBeforeToTheTimeInItsMode) {
    // Without the program's own analytics service, the interface's timed events go to the recorder from the start.
    const bool crashReports = settings::crashReporterEnable.get();
    const ScopedVariable ownServicesOff("CASTRELLE_DISABLE_SPECIFIC_FEATURES", "1");
    analytics::test::RecordingAnalytics analytics;
    {
        EditorHarness editor;
        const auto modelling = std::ranges::find_if(
            analytics.timed, [](const auto& timed) { return *timed->event.find("event.subtype") == "modeling"; });
        ASSERT_NE(modelling, analytics.timed.end());
        const double before = (*modelling)->accumulatedSeconds;
        constexpr int kSlowFrames = 4;
        constexpr double kSlowFrameSeconds = 0.5;
        for (int frame = 0; frame < kSlowFrames; ++frame)
            editor.frame(kSlowFrameSeconds);
        EXPECT_NEAR((*modelling)->accumulatedSeconds - before, kSlowFrames * kSlowFrameSeconds, 1e-9);
    }
    settings::crashReporterEnable.set(crashReports);
}

} // namespace
} // namespace morvane::test
