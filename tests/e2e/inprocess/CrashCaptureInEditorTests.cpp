#include <gtest/gtest.h>

#include <optional>

#include "engine/crash/CrashReporterImpl.h"
#include "engine/crash/SentryCrashReporter.h"
#include "tests/app/DrawnWidgets.h"
#include "tests/app/EditorHarness.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/SmallDisk.h"

namespace morvane::test {
namespace {

TEST(CrashCaptureInEditor, AReadOnlyReportFolderIsToldAtTheStartAndStaysUntilClosed) {
    // The application's own crash capture, which the test runner keeps off for itself, over a report folder on a
    // read-only disk.
    const ScopedVariable capture(crash::kCaptureOffVariable, "0");
    crash::SentryCrashReporter& reporter = crash::SentryCrashReporter::instance();
    reporter.configure({});
    const std::string folder = reporter.options().databasePath;
    SmallDisk disk(folder, {.readOnly = true});
    ASSERT_TRUE(disk.mounted()) << "mounting a tmpfs needs the superuser";

    std::optional<EditorHarness> started;
    {
        const ExpectAssertion failedStart("_impl->initialize() failed", 1);
        started.emplace(Vec2i{1024, 768});
    }
    EditorHarness& editor = *started;
    EXPECT_FALSE(reporter.isInitialized());
    EXPECT_EQ(reporter.captureFailure(), crash::StartFailure::FolderNotWritable);
    const std::string told = LocString::format("CrashReporter.CaptureOffFolder_s", folder).text();
    const auto shown = [&] {
        return findDrawn([&](const zgui::DrawItem& item) { return item.text.text.text() == told; }).has_value();
    };
    EXPECT_TRUE(shown()) << "the start tells that crashes are not recorded, and where";
    for (int frame = 0; frame < 600; ++frame)
        editor.frame();
    EXPECT_TRUE(shown()) << "ten seconds later, as long as the user has not closed it";
}

/// A capture that will not shut down at the stop is logged, and the reporter counts as stopped all the same.
TEST(CrashCaptureInEditor, AStopWhoseCaptureWillNotShutDownSaysSoAndLeavesTheReporterStopped) {
    const ScopedVariable capture(crash::kCaptureOffVariable, "0");
    crash::SentryCrashReporter& reporter = crash::SentryCrashReporter::instance();
    reporter.configure({});
    std::optional<EditorHarness> running(std::in_place, Vec2i{640, 480});
    ASSERT_TRUE(reporter.isInitialized());
    // The capture goes behind the reporter's back, so that the reporter's own shutdown is refused.
    ASSERT_TRUE(reporter.implementation().shutdown());
    const LogCapture log;
    running.reset();
    EXPECT_EQ(log.count("SentryCrashReporter shutdown failed"), 1);
    EXPECT_FALSE(reporter.isInitialized());
}

} // namespace
} // namespace morvane::test
