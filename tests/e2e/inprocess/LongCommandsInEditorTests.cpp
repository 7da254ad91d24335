#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>

#include "editor/editing/undo/EditorXaGroup.h"
#include "editor/host/Core.h"
#include "editor/input/InteractionArbiter.h"
#include "engine/analytics/testing/RecordingAnalytics.h"
#include "engine/platform/ChildProcess.h"
#include "engine/platform/FileOperationHook.h"
#include "engine/window/testing/ScriptedDialogs.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "sculpt/volume/runtime/SculptSystem.h"
#include "tests/app/InEditorTest.h"
#include "ui/widgets/notices/GuiProgress.h"
#include "ui/widgets/notices/GuiToaster.h"

namespace morvane::test {
namespace {

using namespace zq;
using namespace std::chrono_literals;

/// Keeps the sculpt thread busy with a job of its own until `release`, or until it goes out of scope.
class HeldSculptThread {
public:
    explicit HeldSculptThread(SculptLayerManager& layers) {
        layers.enqueue([held = m_release.get_future().share()] { held.wait(); });
    }
    ~HeldSculptThread() { release(); }
    HeldSculptThread(const HeldSculptThread&) = delete;
    HeldSculptThread& operator=(const HeldSculptThread&) = delete;

    void release() {
        if (!std::exchange(m_released, true)) m_release.set_value();
    }

private:
    std::promise<void> m_release;
    bool m_released = false;
};

struct LongCommandsInEditor : InEditorTest {
    /// Wide enough for a progress entry's title to stand whole.
    LongCommandsInEditor() : InEditorTest({800, 500}) {}

    ScriptedDialogs dialogs;

    SculptLayerManager& layers() { return *SculptSystem::instance()->manager(); }

    /// The progress entry that the display shows under `title`, if any.
    static const GuiProgress::Entry* progressEntry(const char* title) {
        const auto& entries = GuiProgress::instance().entries();
        const auto found = std::ranges::find_if(entries, [&](const auto& entry) { return entry.title.is(title); });
        return found == entries.end() ? nullptr : &*found;
    }
    static bool toasted(const char* text) {
        return std::ranges::any_of(GuiToaster::instance().queue(),
                                   [&](const GuiToaster::Toast& toast) { return toast.text.is(text); });
    }

    /// Frames, in real time up to a bound, until `done`.
    template <class Done>
    void frameUntil(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!done() && std::chrono::steady_clock::now() < deadline)
            editor.waitingFrame();
    }

    /// The new document with a cube stamped on its layer, saved under a name of its own.
    Path savedCube() {
        editor.user().tap({KeyCode::Space});
        run();
        const Path file = Path::external(fmt::format("{}/{}.zelt", std::getenv("TMPDIR"),
                                                     testing::UnitTest::GetInstance()->current_test_info()->name()));
        dialogs.willChoose({file.toString()});
        EXPECT_TRUE(editor.core().saveDocument({}));
        return file;
    }
};

TEST_F(LongCommandsInEditor, TheLoadShowsItsProgressUntilTheSculptThreadHasDoneAllItsWork) {
    constexpr const char* kTitle = "File.ToastLoadSceneProgress";
    const Path file = savedCube();
    editor.core().openScene(file);
    HeldSculptThread held(layers());
    editor.frame();
    ASSERT_TRUE(progressEntry(kTitle));

    // The layer is read and its surface built before the held job runs: the entry shows the whole of the load's
    // tracker, and waits.
    frameUntil([&] { return !progressEntry(kTitle) || progressEntry(kTitle)->fraction == 1; });
    ASSERT_TRUE(progressEntry(kTitle)) << "closed while the sculpt thread still had work";
    EXPECT_EQ(progressEntry(kTitle)->fraction, 1);
    for (int frame = 0; frame < 3; ++frame)
        editor.frame();
    EXPECT_TRUE(progressEntry(kTitle));
    EXPECT_TRUE(findText(kTitle));
    EXPECT_TRUE(g_arbiter->isBlockingAll());
    EXPECT_FALSE(toasted("File.ToastLoadOk"));

    held.release();
    editor.settleSculpting();
    // The frame in which the load ends still shows its entry, which goes in the next.
    editor.frame();
    EXPECT_FALSE(g_arbiter->isBlockingAll());
    editor.frame();
    EXPECT_FALSE(progressEntry(kTitle));
    EXPECT_FALSE(findText(kTitle));
    EXPECT_FALSE(g_arbiter->isBlockingAll());
    EXPECT_TRUE(toasted("File.ToastLoadOk"));
    EXPECT_FALSE(document().hasUnsavedChanges());
}

TEST_F(LongCommandsInEditor, ALayerThatCannotBeReadEndsTheLoadWithAMessageThatStaysUntilClosed) {
    const Path saved = savedCube();
    // The same document with the first half of each layer file.
    const Path damaged = saved.withStem("Damaged");
    const auto rewrite = platform::ChildProcess::start(
        {.arguments = {
             "python3", "-c",
             "import sys, zipfile\n"
             "with zipfile.ZipFile(sys.argv[1]) as a, zipfile.ZipFile(sys.argv[2], 'w') as b:\n"
             "    for entry in a.infolist():\n"
             "        data = a.read(entry)\n"
             "        b.writestr(entry, data[:len(data) // 2] if entry.filename.endswith('.morvane') else data)\n",
             saved.toString(), damaged.toString()}});
    ASSERT_TRUE(rewrite);
    ASSERT_EQ(rewrite->wait(std::chrono::minutes(5)), 0) << rewrite->errorOutput();

    editor.core().openScene(damaged);
    // The document itself opens; only its layer fails, on the sculpt thread.
    EXPECT_EQ(document().documentId().titledPath, damaged);
    editor.settleSculpting();
    editor.frame();
    editor.frame();
    EXPECT_FALSE(progressEntry("File.ToastLoadSceneProgress"));
    EXPECT_FALSE(g_arbiter->isBlockingAll());
    // The rest of the scene is open: the message names the layers that are shown empty.
    EXPECT_TRUE(std::ranges::any_of(GuiToaster::instance().queue(), [](const GuiToaster::Toast& toast) {
        return toast.text.is("File.LayersUnreadable_s") && toast.length == ToastLength::UntilDismissed;
    }));
    EXPECT_FALSE(toasted("File.ToastLoadOk"));

    // Saving proposes another name, and the damaged original is replaced only when the user says so twice.
    const auto damagedBytes = damaged.readAll();
    dialogs.willChoose({damaged.toString()});
    dialogs.willConfirm(true);
    dialogs.willConfirm(false);
    EXPECT_FALSE(editor.core().saveDocument({}));
    ASSERT_FALSE(dialogs.requests.empty());
    EXPECT_EQ(dialogs.requests.back().initialPath, saved.withStem("Damaged 000").toString());
    ASSERT_EQ(dialogs.questions.size(), 2u);
    EXPECT_EQ(dialogs.questions.back(), LocId::format("File.ReplaceDamaged_s", "Damaged.zelt").text());
    EXPECT_EQ(damaged.readAll(), damagedBytes);

    const Path elsewhere = saved.withStem("Damaged 000");
    dialogs.willChoose({elsewhere.toString()});
    EXPECT_TRUE(editor.core().saveDocument({}));
    EXPECT_EQ(dialogs.questions.size(), 2u);
    EXPECT_EQ(damaged.readAll(), damagedBytes);
    EXPECT_TRUE(elsewhere.isFile());
}

TEST_F(LongCommandsInEditor, ASaveThatFailsIsReportedWithTheMessageOfItsError) {
    analytics::test::RecordingAnalytics analytics;
    const Path file = savedCube();
    ASSERT_TRUE(file.isFile());
    const auto lastNegativeToast = [] {
        const auto& queue = GuiToaster::instance().queue();
        const auto found = std::ranges::find_if(queue.rbegin(), queue.rend(), [](const GuiToaster::Toast& toast) {
            return toast.variant == ToastVariant::Negative;
        });
        return found == queue.rend() ? std::optional<LocId>() : std::optional<LocId>(found->text);
    };
    const auto errorsReported = [&] {
        std::vector<std::string> messages;
        for (const auto& event : analytics.events)
            if (event.find("event.subtype") && *event.find("event.subtype") == "internal-error")
                messages.push_back(*event.find("message", analytics::kDimensionsScope));
        return messages;
    };

    // While a change is still being made nothing is written, and the untranslated message is what is reported.
    {
        std::optional<EditorXaGroup> open = EditorXaGroup::open(document(), "Held");
        ASSERT_TRUE(open);
        EXPECT_FALSE(editor.core().saveDocument({}));
    }
    ASSERT_TRUE(lastNegativeToast());
    EXPECT_EQ(errorsReported(), std::vector<std::string>{"A change is still being made"});

    // A file that cannot be put in place is told, and reported in the words that the user was shown.
    const platform::FileOperationHook refuse([](platform::FileOperation operation, std::string_view path) {
        return operation != platform::FileOperation::Rename || !path.ends_with(".zelt");
    });
    editor.user().tap({KeyCode::Space});
    run();
    EXPECT_FALSE(editor.core().saveDocument({}));
    const std::optional<LocId> told = lastNegativeToast();
    ASSERT_TRUE(told);
    ASSERT_EQ(errorsReported().size(), 2u);
    EXPECT_EQ(errorsReported().back(), told->text());
}

TEST_F(LongCommandsInEditor, AResolutionStepShowsItsProgressAndTheEntrysCloseButtonCancelsIt) {
    constexpr const char* kTitle = "Edit.ToastIncRes";
    editor.user().tap({KeyCode::Space});
    run();
    const NodeRef layer = activeLayer();
    ASSERT_TRUE(layer);
    const auto resolution = [&] { return stateOf(layer).resolution; };
    const float before = resolution();

    HeldSculptThread held(layers());
    editor.user().tap({KeyCode::PageUp});
    editor.settle();
    ASSERT_TRUE(progressEntry(kTitle)) << "the step shows no progress";
    EXPECT_TRUE(progressEntry(kTitle)->cancellable);
    EXPECT_EQ(progressEntry(kTitle)->fraction, 0);
    // The display draws the entry in the frame after the one that made it.
    editor.frame();
    const std::optional<Rect2f> title = findText(kTitle);
    ASSERT_TRUE(title);
    // The entry's own close button, not another panel's.
    const std::optional<Rect2f> close = find([&](const zgui::DrawItem& item) {
        return item.look.icon == SvgIcon::PanelClose && windowBoxOf(item).center().y > title->min.y - title->size().y &&
               windowBoxOf(item).center().y < title->max.y + title->size().y;
    });
    ASSERT_TRUE(close);
    editor.user().moveTo(pixelOf(close->center()));
    editor.settle();
    editor.user().press(MouseButton::Left);
    editor.frame();
    editor.user().release(MouseButton::Left);
    editor.settle();
    EXPECT_TRUE(progressEntry(kTitle)) << "the entry stays until the jobs have seen the cancel";

    held.release();
    editor.settleSculpting();
    editor.frame();
    editor.frame();
    EXPECT_FALSE(progressEntry(kTitle));
    EXPECT_EQ(resolution(), before);
    EXPECT_FALSE(toasted("Edit.ToastIncResOk"));
    EXPECT_FALSE(g_arbiter->isBlockingAll());
}

} // namespace
} // namespace morvane::test
