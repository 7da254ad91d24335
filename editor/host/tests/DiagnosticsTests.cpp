/*
 * Sends reports into an AssertionLog, mostly through ZqDebugAssertHandler, and checks the lists it
 * copies out and the text shown for an entry. Reports with the same text share one entry, whose
 * repeats leaves out the first report. Times are clock ticks, shown relative to a reference tick.
 * The log's window is drawn in a bare ImGui context.
 */
#include <cmath>
#include <thread>

#include <gmock/gmock.h>
#include <imgui.h>

#include "editor/host/Diagnostics.h"
#include "engine/core/Clock.h"
#include "engine/core/Timers.h"

namespace zq {
namespace {

using testing::ElementsAre;
using testing::Field;

TEST(AssertionLog, ARepeatedTextIsOneEntryWithItsRepeatMark) {
    AssertionLog log;
    ZqDebugAssertHandler handler(log);
    for (int report = 0; report < 3; ++report)
        EXPECT_EQ(handler.handle("false", "file.cpp", 1, "thrice"), Assert::Answer::AskNext);
    for (int report = 0; report < 2; ++report)
        handler.handle("false", "file.cpp", 1, "twice");
    // 101 reports are 100 repeats, past the 99 that the mark can show; the 2 reports above are 1
    // repeat, which gets no mark.
    for (int report = 0; report < 101; ++report)
        handler.handle("false", "file.cpp", 1, "often");
    // The ZqW: prefix sends the report to the warnings and is cut off, and the failed condition
    // follows the text in brackets.
    handler.handle("count > 0", "file.cpp", 1, "ZqW: no items");

    const AssertionLog::Lists lists = log.copy();
    ASSERT_EQ(lists.errors.size(), 3u);
    EXPECT_EQ(assertionEntryText(lists.errors[0], std::nullopt), "(  2): thrice");
    EXPECT_EQ(assertionEntryText(lists.errors[1], std::nullopt), "twice");
    EXPECT_EQ(assertionEntryText(lists.errors[2], std::nullopt), "(99+): often");
    EXPECT_THAT(lists.warnings, ElementsAre(Field(&LoggedMessage::text, "no items (count > 0)")));
}

TEST(AssertionLog, EntriesShowTheirTimeSinceTheReference) {
    const uint64_t reference = 1'000'000;
    const LoggedMessage entry{
        .text = "late", .repeats = 0, .lastTick = reference + uint64_t(3725.5 / Clock::kSecondsPerTick)};
    EXPECT_EQ(assertionEntryText(entry, reference), "[01:02:05.500]: late");
    EXPECT_EQ(assertionEntryText({.text = "at once", .lastTick = reference}, reference), "[00:00:00.000]: at once");
    // A report from the start-up, before the editor's first frame, happened that long before it.
    const uint64_t firstFrame = std::llround(100 / Clock::kSecondsPerTick);
    // The entry lies 61.25 s before the reference, so the difference is negative and must not wrap
    // as unsigned ticks. A reference of 100 s keeps the tick itself above zero.
    const LoggedMessage early{
        .text = "early", .repeats = 2, .lastTick = firstFrame - std::llround(61.25 / Clock::kSecondsPerTick)};
    EXPECT_EQ(assertionEntryText(early, firstFrame), "[-00:01:01.250](  2): early");
}

TEST(AssertionLog, TheWindowsTimeShowsInTheFrameProfile) {
    const std::unique_ptr<ImGuiContext, void (*)(ImGuiContext*)> context(ImGui::CreateContext(), ImGui::DestroyContext);
    ImGui::GetIO().IniFilename = nullptr;
    // No platform backend runs here, so the display size and the font atlas must be set up before
    // NewFrame().
    ImGui::GetIO().DisplaySize = {800, 600};
    ImGui::GetIO().Fonts->Build();
    AssertionLog log;
    log.add(false, "broken", 0);
    Timers::newFrame();
    ImGui::NewFrame();
    showWarningsAndErrorsWindow(log, 0);
    ImGui::Render();
    EXPECT_THAT(Timers::records(), testing::Contains(Field(&TimerRecord::name, testing::StrEq("WarningError Gui"))));
}

TEST(AssertionLog, ReportsFromManyThreadsWhileTheWindowCopiesAreAllCounted) {
    constexpr int kThreads = 4, kReports = 2000;
    AssertionLog log;
    ZqDebugAssertHandler handler(log);
    std::atomic<bool> done = false;
    std::jthread reader([&] {
        while (!done)
            for (const LoggedMessage& entry : log.copy().errors)
                ASSERT_FALSE(entry.text.empty());
    });
    {
        // Leaving this block joins the reporters, so done is set and the totals are read only
        // after the last report.
        std::vector<std::jthread> reporters;
        for (int thread = 0; thread < kThreads; ++thread)
            reporters.emplace_back([&, thread] {
                const std::string text = fmt::format("thread {}", thread % 2);
                for (int report = 0; report < kReports; ++report)
                    handler.handle("false", "file.cpp", 1, text.c_str());
            });
    }
    done = true;
    const AssertionLog::Lists lists = log.copy();
    ASSERT_EQ(lists.errors.size(), 2u);
    // Four threads share two texts, so each entry gets 2 * 2000 reports: the first and 3999
    // repeats.
    for (const LoggedMessage& entry : lists.errors)
        EXPECT_EQ(entry.repeats + 1, 2 * kReports);
}

} // namespace
} // namespace zq
