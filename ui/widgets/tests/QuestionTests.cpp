/*
 * Drives the notice widgets through a scripted GUI and checks what they show and report. One test
 * arms a dialog and steps frames to see its content appear and go; the others turn results and
 * errors into toasts and compare the toaster's queue and the recorded analytics events. The dialog
 * and the toaster are shared instances, so what one case leaves in them may still be there for the
 * next. For that reason the toast checks compare counts before and after a call and do not expect
 * an empty queue.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/analytics/testing/RecordingAnalytics.h"
#include "tests/support/ExpectAssertion.h"
#include "ui/signals/Payloads.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/notices/ArbiterBlockAllDialog.h"
#include "ui/widgets/notices/ConfirmDialog.h"
#include "ui/widgets/notices/Feedback.h"
#include "ui/widgets/notices/GuiToaster.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace zq {
namespace {

using zgui::test::GuiDriver;

TEST(ArbiterBlockAllDialog, ItsContentStandsOnlyInTheFramesAfterThoseThatArmIt) {
    ArbiterBlockAllDialog& dialog = ArbiterBlockAllDialog::instance();
    int shown = 0;
    GuiDriver driver([&] { dialog._add(); });
    const auto arm = [&] {
        dialog.arm([&] {
            ++shown;
            guiConfirmDialog("@Keep both?", "@The pasted materials have the names of others.", [] {});
        });
    };
    arm();
    driver.frame();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(driver.shows("Keep both?"));
    arm();
    driver.frame();
    EXPECT_EQ(shown, 2);
    // Nothing arms the dialog for these two frames, so the callback is not run again: the count
    // stays at 2 and the text of the last armed frame is gone.
    driver.frame();
    driver.frame();
    EXPECT_EQ(shown, 2);
    EXPECT_FALSE(driver.shows("Keep both?"));

    // Opened with nothing to show, it says so and closes, rather than stand with no way out.
    morvane::test::ExpectAssertion reported("Who re-opened me?!", 1);
    dialog.setOpen(true);
    driver.frame();
    driver.frame();
    EXPECT_FALSE(dialog.isOpen());
}

TEST(Feedback, AResultShowsItsErrorAlwaysAndItsOtherMessagesWhenGiven) {
    const struct {
        Result result;
        const char* success;
        const char* abort;
        std::optional<ToastVariant> toast;
        const char* text;
    } cases[] = {
        {Result::success(), "@Saved", "@Stopped", ToastVariant::Informative, "Saved"},
        {Result::success(), "", "@Stopped", std::nullopt, nullptr},
        {Result::aborted(), "@Saved", "@Stopped", ToastVariant::Neutral, "Stopped"},
        {Result::aborted(), "@Saved", "", std::nullopt, nullptr},
        {LocId("@The disk is full"), "@Saved", "@Stopped", ToastVariant::Negative, "The disk is full"},
        {LocId("@No room is left"), "", "", ToastVariant::Negative, "No room is left"},
    };
    GuiToaster& toaster = GuiToaster::instance();
    morvane::analytics::test::RecordingAnalytics analytics;
    for (const auto& [result, success, abort, toast, text] : cases) {
        // Toasts of earlier cases may still be queued, so each case counts from here. Finding a
        // toast by its text works because no two texts in the table are equal.
        const size_t before = toaster.queue().size();
        const size_t reported = analytics.events.size();
        // The leading @ of a table entry is skipped, as LocId::literal is given the bare text; an
        // empty entry becomes a default LocId, which stands for a message not given.
        toastResult(result, *success ? LocId::literal(success + 1) : LocId(),
                    *abort ? LocId::literal(abort + 1) : LocId());
        ASSERT_EQ(toaster.queue().size(), before + (toast ? 1 : 0)) << (text ? text : "nothing");
        // Only a failure is reported, with its message.
        ASSERT_EQ(analytics.events.size(), reported + (toast == ToastVariant::Negative ? 1 : 0));
        if (toast == ToastVariant::Negative) {
            EXPECT_EQ(analytics.types().back(), "error/internal-error");
            EXPECT_EQ(*analytics.events.back().find("message", morvane::analytics::kDimensionsScope), text);
        }
        // Cases without a toast have a null text, which must not reach the string_view comparison
        // below.
        if (!toast) continue;
        const auto shown = std::ranges::find_if(toaster.queue(), [&](const GuiToaster::Toast& queued) {
            return std::string_view(queued.text.text()) == text;
        });
        ASSERT_NE(shown, toaster.queue().end());
        EXPECT_EQ(shown->variant, *toast) << text;
    }
}

TEST(Feedback, AnInternalErrorReportsItsUntranslatedMessage) {
    morvane::analytics::test::RecordingAnalytics analytics;
    const LocId error = Result::internalError("Disk full");
    toastResultError(error);
    ASSERT_EQ(analytics.events.size(), 1u);
    EXPECT_EQ(*analytics.events.back().find("message", morvane::analytics::kDimensionsScope), "Disk full");
    // The user reads the translated text that holds the message.
    const auto& queue = GuiToaster::instance().queue();
    EXPECT_TRUE(std::ranges::any_of(queue, [&](const GuiToaster::Toast& shown) { return shown.text == error; }));
    EXPECT_STRNE(error.text(), "Disk full");
}

} // namespace
} // namespace zq
