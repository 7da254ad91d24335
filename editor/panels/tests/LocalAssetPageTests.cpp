/*
 * Drives the local asset library page and its save, from the typed name to the end of the
 * background work. A save blocks interactions and adds a progress task to the coordinator; the
 * tests pump the main thread until the block is gone, then look at what is left. Thumbnails are
 * replaced or made to fail, so a save's end is under the test's control. Tests that save first
 * start a thread pool and select a sphere.
 */
#include <algorithm>
#include <chrono>
#include <stdexcept>

#include <gtest/gtest.h>

#include "editor/editing/testing/EditorFixture.h"
#include "editor/editing/undo/EditorXaGroup.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/panels/GuiAccessibleState.h"
#include "editor/panels/assets/GuiAssetLibrary.h"
#include "editor/shapesearch/ShapeSearchEngine.h"
#include "editor/tools/Coordinator.h"
#include "engine/core/Translations.h"
#include "engine/core/async/MainThread.h"
#include "engine/core/async/ProcessExecutors.h"
#include "ui/widgets/notices/GuiToaster.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace zq {
namespace {

struct LocalAssetPage : ::testing::Test, morvane::test::EditorFixture {
    ~LocalAssetPage() override { sessionState.deleteFile(); }

    // The order of the members matters: the path must exist before the coordinator that takes it,
    // and the state before the driver that draws with it.
    Path sessionState = Path::createTempFile("session", ".json").value();
    Coordinator coordinator{editor, false, sessionState};
    GuiAccessibleState state{.editor = &editor, .coordinator = &coordinator};
    zgui::test::GuiDriver driver{[this] { guiLocalAssetLibrary(state); }};
};

TEST_F(LocalAssetPage, ATypedNameStaysOnTheDesktopAndIsEmptiedWhileTheHeadsetShowsTheScene) {
    // Texts are looked up by key, so the test does not depend on the wording of the current
    // language.
    const std::string placeholder = wqt::lookup("ShapeSearch.LocalAssetNameEmpty");
    driver.frame();
    ASSERT_TRUE(driver.shows(placeholder));
    // The empty field is found by its placeholder, and the click puts the typing into it.
    driver.click(placeholder);
    driver.type(U"pebble");
    // A click beside the field ends the editing, which commits the name.
    driver.click(driver.boxOf(wqt::lookup("ShapeSearch.LocalAssetName")).center());
    driver.frame();
    ASSERT_TRUE(driver.shows("pebble"));
    driver.frame();
    EXPECT_TRUE(driver.shows("pebble")) << "the name persists from frame to frame";

    // One frame with the headset live both hides the field and empties it, as the return to the
    // desktop below shows. Other tests use the same pair of frames to start from an empty field.
    state.headsetViewLive = true;
    driver.frame();
    EXPECT_FALSE(driver.shows("pebble"));
    EXPECT_FALSE(driver.shows(placeholder)) << "no field is drawn while the headset shows the scene";

    state.headsetViewLive = false;
    driver.frame();
    EXPECT_TRUE(driver.shows(placeholder)) << "the field is back on the desktop, empty";
    EXPECT_FALSE(driver.shows("pebble"));
}

TEST_F(LocalAssetPage, NoInteractionStartsUntilASaveHasEnded) {
    const morvane::AsyncPoolScope pool(2);
    // The arbiter is not handed to the save, yet the save's block shows on it.
    InteractionArbiter arbiter;
    select({addSphere()});
    settle();
    editor.updateInstanceCache();
    // Without a device the thumbnail fails at once, and the save with it; the block lasts until that end is taken.
    saveSelectionAsLocalAsset(state, "ball", "");
    EXPECT_TRUE(arbiter.isBlockingAll());
    arbiter.beginFrame();
    // The same wake and activate are repeated after the save. The first try must fail and the
    // second succeed, so the block alone makes the difference.
    arbiter.wake(Interaction::Tool, {});
    arbiter.activate(Interaction::Tool, {});
    EXPECT_FALSE(arbiter.isRunning(Interaction::Tool)) << "blocked while the save runs";
    // The save finishes through work on the main thread, which this test occupies, so it has to
    // pump. The arbiter starts a new frame at each check to take the end of the block.
    morvane::pumpMainThreadUntil([&] {
        arbiter.beginFrame();
        return !arbiter.isBlockingAll();
    });
    arbiter.wake(Interaction::Tool, {});
    arbiter.activate(Interaction::Tool, {});
    EXPECT_TRUE(arbiter.isRunning(Interaction::Tool)) << "free again once the save has ended";
    EXPECT_EQ(hooks.sculptListings, std::vector<bool>{true}) << "the thumbnail lists only what stands out";
}

TEST_F(LocalAssetPage, ASecondSaveCanBeStartedWhileTheFirstIsStillBeingWritten) {
    const morvane::AsyncPoolScope pool(2);
    InteractionArbiter arbiter;
    select({addSphere()});
    settle();
    editor.updateInstanceCache();
    // Thumbnails that wait for the test, so that the first save is still under way when the button is pressed again.
    std::vector<std::shared_ptr<morvane::Promise<morvane::Result>>> thumbnails;
    // Replaces the thumbnail maker for as long as this object lives. Each thumbnail asked for
    // stores a promise and returns its future, so the save waits until the test sets a value.
    const LocalAssetThumbnailMaker::Override held([&](Editor&, const morvane::Cancellable&) {
        return [&](const Path&) {
            thumbnails.push_back(std::make_shared<morvane::Promise<morvane::Result>>());
            return thumbnails.back()->getFuture();
        };
    });
    // Fields left empty by whatever was typed before.
    state.headsetViewLive = true;
    driver.frame();
    state.headsetViewLive = false;
    driver.frame();
    driver.click(wqt::lookup("ShapeSearch.LocalAssetNameEmpty"));
    driver.type(U"ball");
    driver.click(driver.boxOf(wqt::lookup("ShapeSearch.LocalAssetName")).center());
    driver.frame();

    const std::string button = wqt::lookup("ShapeSearch.AddToLocalLibraryButton");
    driver.click(button);
    driver.frame();
    // One task here and two after the next click show that the second press started its own save
    // while the first was still held.
    ASSERT_EQ(coordinator.progressTasks().size(), 1u);
    driver.click(button);
    driver.frame();
    EXPECT_EQ(coordinator.progressTasks().size(), 2u) << "the button stays enabled while a save runs";

    // One deadline serves both waits below. When it passes, the pumps return and the expectations
    // report the failure, so a stuck save does not hang the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    morvane::pumpMainThreadUntil([&] {
        // A save may not have asked for its thumbnail yet when its progress task appears. Waiting
        // until there are as many promises as tasks makes sure that the loop below answers all of
        // them.
        return thumbnails.size() == coordinator.progressTasks().size() || std::chrono::steady_clock::now() > deadline;
    });
    // An error is enough to end a save, so no picture has to be rendered.
    for (const auto& thumbnail : thumbnails)
        thumbnail->setValue(morvane::Result::internalError("no still in this test"));
    morvane::pumpMainThreadUntil([&] {
        arbiter.beginFrame();
        return !arbiter.isBlockingAll() || std::chrono::steady_clock::now() > deadline;
    });
    // The block covers all saves together, so the tasks are checked one by one to show that each
    // save ended its own.
    for (const ProgressTask& task : coordinator.progressTasks())
        EXPECT_TRUE(task.done.isReady()) << "each save ends its own progress";
    coordinator.destroyProgressTasks();
}

TEST_F(LocalAssetPage, OnlyAnExclusiveStepOfTheEditorHoldsTheButtonBack) {
    const morvane::AsyncPoolScope pool(2);
    InteractionArbiter arbiter;
    select({addSphere()});
    settle();
    editor.updateInstanceCache();
    // Gives a future that already holds an error, so a save that does start ends soon without a
    // device.
    const LocalAssetThumbnailMaker::Override failing([](Editor&, const morvane::Cancellable&) {
        return [](const Path&) {
            return morvane::makeFuture(morvane::Result(morvane::Result::internalError("no still")));
        };
    });
    // Empties the name field, which may hold what an earlier test typed; the placeholder clicked
    // below is shown just when the field is empty.
    state.headsetViewLive = true;
    driver.frame();
    state.headsetViewLive = false;
    driver.frame();
    driver.click(wqt::lookup("ShapeSearch.LocalAssetNameEmpty"));
    driver.type(U"cobble");
    driver.click(driver.boxOf(wqt::lookup("ShapeSearch.LocalAssetName")).center());
    driver.frame();

    const std::string button = wqt::lookup("ShapeSearch.AddToLocalLibraryButton");
    // The same click is made while a step is held open. An exclusive step must let no save start,
    // giving 0 tasks, and an ordinary one must let it through, giving 1.
    const struct {
        const char* what;
        TransactionFlags flags;
        size_t saves;
    } cases[] = {{"an exclusive step", TransactionFlag::Exclusive, 0}, {"an ordinary step", {}, 1}};
    for (const auto& [what, flags, saves] : cases) {
        // The step stays open across the frames and the click, so the button is drawn and pressed
        // while it is held.
        std::optional<EditorXaGroup> open = EditorXaGroup::open(editor, "Held", flags);
        ASSERT_TRUE(open) << what;
        driver.frame();
        driver.click(button);
        driver.frame();
        EXPECT_EQ(coordinator.progressTasks().size(), saves) << what;
        // Ends the held step before the wait, and before the next case opens its own.
        open.reset();
        morvane::pumpMainThreadUntil([&] {
            arbiter.beginFrame();
            return !arbiter.isBlockingAll();
        });
        // Clears the finished tasks, so the next case counts from zero.
        coordinator.destroyProgressTasks();
    }
}

TEST_F(LocalAssetPage, ASaveThatEndsInAnExceptionEndsItsBlockAndItsProgressAndSaysSo) {
    const morvane::AsyncPoolScope pool(2);
    InteractionArbiter arbiter;
    select({addSphere()});
    settle();
    editor.updateInstanceCache();
    // A thumbnail that runs out of memory, in its work or as it starts.
    const struct {
        const char* what;
        // The renderer can fail in two places: the first case returns a future that holds the
        // exception, the second throws before there is a future. Both must reach the same ending.
        shape_search::ThumbnailRenderer thumbnail;
        const char* error;
    } cases[] = {
        {"its work throws",
         [](const Path&) {
             return morvane::makeFailedFuture<morvane::Result>(
                 std::make_exception_ptr(std::runtime_error("out of memory")));
         },
         "out of memory"},
        {"it throws as it starts",
         [](const Path&) -> morvane::Future<morvane::Result> { throw std::runtime_error("no memory for the still"); },
         "no memory for the still"}};
    for (const auto& c : cases) {
        // The toaster is shared by the process and may already hold toasts, so the test counts
        // from what is there.
        const size_t toasts = GuiToaster::instance().queue().size();
        // The exception must not leave this call, even when the renderer throws as it starts; it
        // has to come out through the toast.
        ASSERT_NO_THROW(saveSelectionAsLocalAsset(state, "ball", "", c.thumbnail, {})) << c.what;
        ASSERT_TRUE(arbiter.isBlockingAll()) << c.what;
        ASSERT_EQ(coordinator.progressTasks().size(), 1u) << c.what;
        // Set anew for each case, so a slow first case takes no time from the second.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        morvane::pumpMainThreadUntil([&] {
            arbiter.beginFrame();
            return !arbiter.isBlockingAll() || std::chrono::steady_clock::now() > deadline;
        });
        EXPECT_FALSE(arbiter.isBlockingAll()) << c.what << ": the save has ended, and interactions start again";
        const ProgressTask& task = coordinator.progressTasks().front();
        // The progress must finish as an ordinary completion. The exception is told by the toast
        // and is not passed on through this future.
        EXPECT_TRUE(task.done.isReady() && !task.done.hasException()) << c.what << ": its progress ends";
        const auto& queue = GuiToaster::instance().queue();
        EXPECT_EQ(queue.size(), toasts + 1) << c.what;
        // Searches the whole queue, as older toasts may be in it, for a negative one that contains
        // the text of the exception thrown in this case.
        EXPECT_TRUE(std::ranges::any_of(queue,
                                        [&](const GuiToaster::Toast& toast) {
                                            return toast.variant == ToastVariant::Negative &&
                                                   std::string_view(toast.text.text()).find(c.error) !=
                                                       std::string_view::npos;
                                        }))
            << c.what << ": the error is told";
        // The next case expects exactly one task. The reference taken above must not be used after
        // this call.
        coordinator.destroyProgressTasks();
    }
}

} // namespace
} // namespace zq
