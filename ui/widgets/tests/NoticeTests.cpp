/*
 * Drives toasts, alerts, progress panels and retained dialogs frame by frame through GuiDriver,
 * with waiting done by the driver. The lambda given to the driver is the frame: it asks for what
 * should be shown, then calls expire to drop what is over, then draw. Alerts and managed progress
 * panels live only as long as they are asked for again, while toasts and started panels are kept
 * by their owner until time, a click or a call ends them. The dialogs get their actions as
 * signals, which have to be published before the dialog is added. Tests of sounds share g_heard
 * through an observer that they remove again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/audio/SoundEvent.h"

#include "ui/signals/Payloads.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/notices/GuiAlerter.h"
#include "ui/widgets/notices/GuiProgress.h"
#include "ui/widgets/notices/GuiToaster.h"
#include "ui/widgets/notices/RetainedDialog.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace zq {
namespace {

using zgui::test::GuiDriver;

// A label in the same column gives the plane to compare with, so the test does not depend on where
// the surface lies. On the window the toast is 32 in front of it; in the headset both are at the
// same depth, with a tolerance of 1.
TEST(Toasts, OnTheWindowAToastFloatsInFrontAndInTheHeadsetItLiesInThePlaneOfWhatItStandsBelow) {
    for (const bool inHeadset : {false, true}) {
        SCOPED_TRACE(inHeadset ? "in the headset" : "on the window");
        GuiToaster toaster;
        const std::optional<zgui::SpatialPlacement> space =
            inHeadset ? std::optional(zgui::SpatialPlacement{.kind = zgui::SpaceKind::PrimaryHand, .origin = {4000, 0}})
                      : std::nullopt;
        GuiDriver driver([&] {
            const auto root = zgui::gui().add(zgui::RootSpace{.spatial = space});
            const auto notices = zgui::gui().add(zgui::Col{});
            zgui::gui().add(zgui::Body{.label = "@Beside"});
            toaster.draw();
        });
        toaster.toast(ToastVariant::Informative, "@Saved");
        driver.frame();
        driver.frame();
        const zgui::DrawItem* toast = driver.find("Saved");
        const zgui::DrawItem* beside = driver.find("Beside");
        ASSERT_TRUE(toast && beside);
        EXPECT_NEAR(toast->depth - beside->depth, inHeadset ? 0 : 32, 1);
    }
}

// The negative toast is shown first although it was added second. The five seconds of "Saved"
// begin when it comes to the front, not when it is queued, so both are over after 10 seconds.
TEST(Toasts, TheMoreUrgentComesFirstAndEachLastsFiveSeconds) {
    GuiToaster toaster;
    GuiDriver driver([&] {
        toaster.expire();
        toaster.draw();
    });
    toaster.toast(ToastVariant::Informative, "@Saved");
    toaster.toast(ToastVariant::Negative, "@Failed");
    // The same text as the first toast, made in another way, so it must not queue a second one. If
    // it did, that toast would still be waiting after the 10 seconds and the queue would not be
    // empty.
    toaster.toast(ToastVariant::Informative, LocString::literal("Saved"));
    for (const char* text : {"Failed", "Saved"}) {
        driver.wait(4.8);
        EXPECT_TRUE(driver.shows(text));
        driver.wait(0.2);
    }
    EXPECT_TRUE(toaster.queue().empty());
}

TEST(Toasts, OneThatMustNotBeMissedStaysUntilItIsClosedAndThenTheNextHasItsFiveSeconds) {
    GuiToaster toaster;
    GuiDriver driver([&] {
        toaster.expire();
        toaster.draw();
    });
    toaster.toast(ToastVariant::Negative, "@Not saved", ToastLength::UntilDismissed);
    toaster.toast(ToastVariant::Informative, "@Saved");
    driver.wait(600);
    ASSERT_TRUE(driver.shows("Not saved"));
    // The only rounded box on the screen is the button that closes the toast. The count is checked
    // first because the click goes to whichever box comes first.
    const std::vector<Rect2f> buttons = driver.boxesOf(zgui::LookKind::RoundedBox);
    ASSERT_EQ(buttons.size(), 1u);
    driver.click(buttons.front().center());
    driver.frame();
    EXPECT_FALSE(driver.shows("Not saved"));
    EXPECT_TRUE(driver.shows("Saved"));
    // The second toast was queued over 600 seconds ago and is still shown now, so its time was not
    // running while it waited. It ends 5 seconds after it came to the front.
    driver.wait(5.1);
    EXPECT_TRUE(toaster.queue().empty());
}

TEST(Toasts, OneThatStaysUntilClosedTakesTurnsWithLaterOnesOfItsUrgency) {
    GuiToaster toaster;
    GuiDriver driver([&] {
        toaster.expire();
        toaster.draw();
    });
    toaster.toast(ToastVariant::Warning, "@Crashes are not recorded", ToastLength::UntilDismissed);
    // By now the toast has been in front far longer than its five seconds. It stays, but it has
    // had its turn, so a later warning is shown in the very next frame instead of waiting for it
    // to be closed.
    driver.wait(40 * 60);
    ASSERT_TRUE(driver.shows("Crashes are not recorded"));
    toaster.toast(ToastVariant::Warning, "@Sheared");
    driver.frame();
    EXPECT_TRUE(driver.shows("Sheared"));
    driver.wait(4.8);
    EXPECT_TRUE(driver.shows("Sheared"));
    driver.wait(0.2);
    driver.wait(600);
    EXPECT_TRUE(driver.shows("Crashes are not recorded"));
    // The ordinary warning ended after its turn of 4.8 + 0.2 seconds, and the kept one is back
    // alone.
    EXPECT_EQ(toaster.queue().size(), 1u);
}

// An import's warning takes the place of the last import's; one kept until closed that has had its time in front
// must not come back in front of the new one when the old goes.
TEST(Toasts, OneThatHasHadItsTurnStandsBehindAWarningThatTakesTheFrontOnesPlace) {
    GuiToaster toaster;
    GuiDriver driver([&] {
        toaster.expire();
        toaster.draw();
    });
    toaster.toast(ToastVariant::Warning, "@Crashes are not recorded", ToastLength::UntilDismissed);
    driver.wait(40 * 60);
    const uint64_t first = toaster.toast(ToastVariant::Warning, "@Frustum", ToastLength::UntilDismissed);
    driver.wait(1);
    ASSERT_TRUE(driver.shows("Frustum"));
    // The front toast goes after 1 second, which leaves the old one that has had its turn and the
    // new one that has not. The new one has to be picked, although the old one has been in the
    // queue longer.
    toaster.withdraw(first);
    toaster.toast(ToastVariant::Warning, "@Uneven", ToastLength::UntilDismissed);
    driver.frame();
    EXPECT_TRUE(driver.shows("Uneven"));
    driver.wait(4.8);
    EXPECT_TRUE(driver.shows("Uneven"));
    // Then they take turns, as before.
    driver.wait(0.4);
    // At 4.8 + 0.4 = 5.2 seconds the turn of "Uneven" is over and the older toast comes forward
    // again.
    EXPECT_TRUE(driver.shows("Crashes are not recorded"));
}

TEST(Toasts, OneTakenBackGoesAloneAndTheNextAtTheFrontHasItsFiveSeconds) {
    GuiToaster toaster;
    GuiDriver driver([&] {
        toaster.expire();
        toaster.draw();
    });
    const uint64_t kept = toaster.toast(ToastVariant::Warning, "@Sheared", ToastLength::UntilDismissed);
    const uint64_t waiting = toaster.toast(ToastVariant::Warning, "@Uneven");
    // A toast whose variant and text are already queued is not added again; the caller gets the id
    // of the one that is there. An id can therefore be held by more than one caller, and
    // withdrawing it takes the toast away for all of them.
    EXPECT_EQ(toaster.toast(ToastVariant::Warning, "@Sheared"), kept);
    const uint64_t last = toaster.toast(ToastVariant::Warning, "@Left out");
    toaster.withdraw(waiting);
    driver.wait(1);
    ASSERT_TRUE(driver.shows("Sheared"));
    toaster.withdraw(kept);
    // Gone already: nothing else goes.
    toaster.withdraw(kept);
    // "Left out" has already waited for 1 second behind the other. It is still shown 4.8 seconds
    // after coming to the front, so its time began there.
    driver.wait(4.8);
    EXPECT_TRUE(driver.shows("Left out"));
    driver.wait(0.2);
    EXPECT_TRUE(toaster.queue().empty());
    // Its time has run out, so the id no longer names a toast and withdrawing it does nothing.
    toaster.withdraw(last);
    EXPECT_TRUE(toaster.queue().empty());
    EXPECT_NE(last, waiting);
}

// The observers are lambdas without captures, so they need a place outside the test to write to.
// It keeps its contents from one test to the next, and each test clears it before it listens.
std::vector<morvane::SoundEvent> g_heard;

TEST(Toasts, AWarningOrAKindOutsideTheTableWaitsBehindTheOthersAndLooksLikeANeutralOne) {
    using morvane::SoundEvent;
    const morvane::AudioSession session;
    const struct {
        ToastVariant variant;
        SoundEvent sound;
    } cases[] = {{ToastVariant::Warning, SoundEvent::TOAST_WARNING},
                 {static_cast<ToastVariant>(7), SoundEvent::TOAST_NEUTRAL},
                 {static_cast<ToastVariant>(-1), SoundEvent::TOAST_NEUTRAL}};
    // The toast under test is added first and the neutral one second, yet the neutral one is shown
    // first. The values 7 and -1 lie outside the table of variants on either side, and must get
    // the neutral sound and look instead of reading past its ends.
    for (const auto& [variant, sound] : cases) {
        SCOPED_TRACE(static_cast<int>(variant));
        GuiToaster toaster;
        GuiDriver driver([&] {
            toaster.expire();
            toaster.draw();
        });
        g_heard.clear();
        setSoundEventObserver([](SoundEvent event) { g_heard.push_back(event); });
        toaster.toast(variant, "@Last");
        toaster.toast(ToastVariant::Neutral, "@First");
        // The observer is removed before a frame is drawn, so the sounds were heard when the
        // toasts were added and not when they were shown.
        setSoundEventObserver(nullptr);
        EXPECT_EQ(g_heard, (std::vector{sound, SoundEvent::TOAST_NEUTRAL}));
        driver.frame();
        ASSERT_TRUE(driver.shows("First"));
        const std::vector<zgui::DrawItem> neutral = driver.itemsOf(zgui::LookKind::Panel);
        driver.wait(5.1);
        ASSERT_TRUE(driver.shows("Last"));
        const std::vector<zgui::DrawItem> panels = driver.itemsOf(zgui::LookKind::Panel);
        ASSERT_EQ(panels.size(), 1u);
        ASSERT_EQ(neutral.size(), 1u);
        EXPECT_EQ(panels.front().background, neutral.front().background);
        for (const zgui::DrawItem& icon : driver.itemsOf(zgui::LookKind::Icon))
            EXPECT_FALSE(icon.look.icon == SvgIcon::MessageInfo || icon.look.icon == SvgIcon::MessageCheckCircle ||
                         icon.look.icon == SvgIcon::MessageWarning)
                << enumName(icon.look.icon);
    }
}

// The error is shown before the hint although it is asked for after it. Once it is no longer asked
// for, expire drops it and the hint comes forward. The ids are kept outside the frame so that the
// same alert is recognised in each one.
TEST(Alerts, OneStaysWhileItIsAskedForAndReportsItsButton) {
    GuiAlerter alerter;
    GuiAlerter::Id hint, error;
    bool failing = true, accepted = false;
    GuiDriver driver([&] {
        // The result is written anew in each frame, so it is true only for the frame in which the
        // button was pressed.
        accepted = alerter.alert(hint, ToastVariant::Informative, "@Hint", "@Got it");
        if (failing) alerter.alert(error, ToastVariant::Negative, "@Error");
        alerter.expire();
        alerter.draw();
    });
    EXPECT_TRUE(driver.shows("Error") && !driver.shows("Hint"));
    failing = false;
    driver.frame();
    driver.click("Got it");
    EXPECT_TRUE(accepted);
}

TEST(ProgressPanels, AManagedOneGoesWithItsOwnerAndAStartedOneWaitsToBeCompleted) {
    GuiProgress progress;
    GuiProgress::Id managed, started = progress.start("@Caching");
    bool cancelled = false;
    GuiDriver driver([&] {
        // Once cancelled is true the update is no longer made, and it is this silence that lets
        // expire remove the panel. Calling it again would overwrite the answer and ask for the
        // panel anew.
        if (!cancelled)
            cancelled = progress.update(managed, {.title = "@Merging", .fraction = 0.5f, .cancellable = true});
        progress.expire();
        progress.draw();
    });
    driver.click(driver.itemsOf(zgui::LookKind::Icon).front().contentBox.center());
    driver.frame();
    EXPECT_TRUE(cancelled && !driver.shows("Merging") && driver.shows("Caching"));
    progress.complete(started);
    driver.frame();
    EXPECT_FALSE(driver.shows("Caching"));
}

// Each of the three operations gives a start, a loop and one complete, nine sounds in all. Further
// updates give no second start. Between the two expire calls in a row nothing is updated, so by
// the second both operations have ended, each with its own sound. Completing a started one twice
// is heard once.
TEST(ProgressPanels, EveryOperationIsHeardToBeginAndToEndAlsoWhenTwoEndInOneFrame) {
    using morvane::SoundEvent;
    // The tests' default device needs no sound card.
    const morvane::AudioSession session;
    ASSERT_NE(session.device(), nullptr);
    g_heard.clear();
    setSoundEventObserver([](SoundEvent event) { g_heard.push_back(event); });
    GuiProgress progress;
    GuiProgress::Id first, second;
    progress.update(first, {.title = "@Merging"});
    progress.update(second, {.title = "@Remeshing"});
    progress.expire();
    progress.update(first, {});
    progress.update(second, {});
    progress.expire();
    progress.expire();
    GuiProgress::Id started = progress.start("@Caching");
    progress.complete(started);
    progress.complete(started);
    setSoundEventObserver(nullptr);

    EXPECT_TRUE(progress.entries().empty());
    const std::vector<SoundEvent> expected{
        SoundEvent::TOAST_PROGRESS_START, SoundEvent::TOAST_PROGRESS_LOOP,     SoundEvent::TOAST_PROGRESS_START,
        SoundEvent::TOAST_PROGRESS_LOOP,  SoundEvent::TOAST_PROGRESS_COMPLETE, SoundEvent::TOAST_PROGRESS_COMPLETE,
        SoundEvent::TOAST_PROGRESS_START, SoundEvent::TOAST_PROGRESS_LOOP,     SoundEvent::TOAST_PROGRESS_COMPLETE};
    EXPECT_EQ(g_heard, expected);
}

TEST(ProgressPanels, TheirHumGoesOnForAsLongAsTheOperationRuns) {
    using morvane::SoundEvent;
    const morvane::AudioSession session{morvane::AudioDevice::Output::Loopback};
    ASSERT_NE(session.device(), nullptr);
    GuiProgress progress;
    GuiProgress::Id caching = progress.start("@Caching");
    // This refers to the handle inside the entry, so it may be used only while the entry exists,
    // that is, before complete is called.
    const morvane::SoundHandle& hum = progress.entries().front().hum;
    ASSERT_TRUE(hum.isPlaying());

    // The same sound once, started beside it, tells when its file has played to the end.
    const morvane::SoundHandle once = morvane::startSoundEvent(SoundEvent::TOAST_PROGRESS_LOOP);
    // The buffer holds one second of sound, with a sample for each channel, so each render moves
    // the sound on by a second without waiting for real time.
    std::vector<float> second(size_t(morvane::AudioDevice::kSampleRate) * morvane::AudioDevice::kChannels);
    constexpr int kLongestSeconds = 600;
    // The limit keeps the loop from running for ever if the sound never ends; the check after it
    // then fails.
    for (int played = 0; once.isPlaying() && played < kLongestSeconds; ++played)
        session.device()->render(second);
    ASSERT_FALSE(once.isPlaying());
    EXPECT_TRUE(hum.isPlaying());

    // Once the operation is complete, the closing chime plays out and then nothing is heard.
    progress.complete(caching);
    session.device()->render(second);
    // The second render replaces the samples of the first, so the silence is measured from one
    // second after completion. The chime has that first second to play out, and a hum still
    // running would be found here.
    session.device()->render(second);
    float loudest = 0;
    for (const float sample : second)
        loudest = std::max(loudest, std::abs(sample));
    EXPECT_EQ(loudest, 0.0f);
}

// Closing while closed and opening while open must not run a hook. After the six actions the
// dialog is open for the second time, and the click away from it ends that opening, which gives
// two complete pairs.
TEST(RetainedDialog, ItsHooksRunOnceForEachOpeningAndClosing) {
    struct Recorder : RetainedDialog {
        Recorder() : RetainedDialog({.signal = Signal::AboutMenu, .dialogOption = true}) {}
        void onOpen() override { calls += '<'; }
        void gui() override { zgui::gui().add(zgui::Body{.label = "@About"}); }
        void onClose() override { calls += '>'; }
        std::string calls;
    } dialog;
    GuiDriver driver([&] {
        g_signals.publish();
        dialog._add();
    });
    for (const DialogAction action : {DialogAction::Close, DialogAction::Open, DialogAction::Open,
                                      DialogAction::Confirm, DialogAction::Close, DialogAction::Open}) {
        raise(Signal::AboutMenu, action);
        // Each action gets its own frame, so the dialog sees them one at a time and in order.
        driver.frame();
    }
    driver.click(Vec2{300, 200});
    EXPECT_EQ(dialog.calls, "<><>");
}

TEST(RetainedDialog, OneThatFindsNothingToShowClosesUnseenAndPayloadsBeyondTheActionsAreIgnored) {
    struct Notice : RetainedDialog {
        Notice() : RetainedDialog({.signal = Signal::CrashReportMenu}) {}
        void onOpen() override {
            calls += '<';
            // The dialog asks to be closed from inside its own opening hook. It must not be shown
            // even in the frame that opens it, and after the next frame the closing hook has run
            // too, so the pair stays complete.
            if (empty) raise(Signal::CrashReportMenu, DialogAction::Close);
        }
        void gui() override { zgui::gui().add(zgui::Body{.label = "@Two reports"}); }
        void onClose() override { calls += '>'; }
        std::string calls;
        bool empty = true;
    } notice;
    GuiDriver driver([&] {
        g_signals.publish();
        notice._add();
    });
    raise(Signal::CrashReportMenu, DialogAction::Open);
    driver.frame();
    EXPECT_FALSE(driver.shows("Two reports"));
    driver.frame();
    EXPECT_EQ(notice.calls, "<>");
    EXPECT_FALSE(notice.isOpen());

    notice.empty = false;
    raise(Signal::CrashReportMenu, DialogAction::Open);
    driver.frame();
    // Numbers that are no action reach the dialog through the same signal. They must neither close
    // it nor run a hook, which is why the calls still end with an opening.
    for (const int32_t ignored : {5, 3, 4, -1}) {
        raise(Signal::CrashReportMenu, ignored);
        driver.frame();
        EXPECT_TRUE(notice.isOpen()) << ignored;
    }
    EXPECT_TRUE(driver.shows("Two reports"));
    EXPECT_EQ(notice.calls, "<><");
}

} // namespace
} // namespace zq
