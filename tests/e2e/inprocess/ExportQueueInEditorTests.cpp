/*
 * Quits the editor in the middle of an export and checks that the file is still written in full
 * and that the queue ends empty. The test pushes a scene export, waits until it shows as a running
 * task, asks to quit and discards the changes, then pumps frames until the editor reports its end.
 * The order matters: the quit has to be confirmed while the file is still missing, or the test
 * would prove nothing.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "editor/editing/Editor.h"
#include "editor/editing/undo/EditorXaGroup.h"
#include "editor/panels/export/ExportQueue.h"
#include "editor/settings/ExportDefaults.h"
#include "editor/tools/Coordinator.h"
#include "tests/app/InEditorTest.h"

namespace morvane::test {
namespace {

using namespace zq;

/// Far above what writing the ball takes on a busy machine.
constexpr std::chrono::minutes kLongestExport{2};

struct ExportQueueInEditor : InEditorTest {
    ExportQueueInEditor() : InEditorTest({960, 640}) {}
};

TEST_F(ExportQueueInEditor, QuittingWhileAnExportIsWrittenWaitsForTheFileAndLeavesNoBatchBehind) {
    // A ball large enough that reducing and writing it outlasts the frames that the quit takes.
    {
        auto group = EditorXaGroup::open(document(), "Ball");
        addBall(document(), *group, activeLayer(), 0.4f);
    }
    run();
    const Path file = Path::external(std::string(std::getenv("TMPDIR")) + "/quit-while-exporting.glb");
    // A file left by an earlier run would break the check below that nothing is written yet. The
    // result is dropped because the file may well not exist.
    static_cast<void>(file.deleteFile());
    meshio::ExportOptions options = meshio::exportDefaults();
    options.fileFormat = meshio::FileFormat::glb;
    options.content = meshio::Content::AllLayers;
    options.topology = meshio::ExportTopology::Quads;
    options.path = file;
    ExportQueue& queue = ExportQueue::instance();
    queue.push({.kind = ExportQueueItem::Kind::Scene, .name = "Ball", .options = options});
    // A progress task shows that the batch has left the queue's waiting state and is at work.
    editor.frameUntil([&] { return !coordinator().progressTasks().empty(); }, "the batch starts");
    editor.frame();

    // The open batch is a change that no file holds, so the quit asks first; the user leaves it unsaved.
    editor.user().tap({KeyCode::LeftCtrl, KeyCode::Q});
    editor.frameUntil([&] { return findText("Dialog.Discard").has_value(); }, "the quit asks about the changes");
    const std::optional<Rect2f> discard = findText("Dialog.Discard");
    ASSERT_TRUE(discard);
    editor.user().moveTo(pixelOf(discard->center()));
    editor.settle();
    // Checked as late as possible, with the pointer already on the button, so that the export is
    // known to be unfinished when the quit is confirmed.
    ASSERT_FALSE(file.exists()) << "the export ended before the quit";
    editor.user().press(MouseButton::Left);
    editor.frame();
    editor.user().release(MouseButton::Left);
    // A steady clock keeps the limit right even if the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + kLongestExport;
    bool running = true;
    while (running && std::chrono::steady_clock::now() < deadline)
        running = editor.waitingFrame();
    ASSERT_FALSE(running) << "the editor did not quit";
    // The queue is reached through instance() and can still be asked once the editor has stopped.
    EXPECT_FALSE(queue.isBusy()) << "the batch outlived its editor";
    EXPECT_EQ(queue.waitingCount(), 0u);
    std::ifstream written(file.toString(), std::ios::binary);
    // A binary glTF file begins with these four ASCII characters. If the file is missing, the read
    // fails and the zeros stay, so the comparison below fails as well.
    std::string magic(4, '\0');
    written.read(magic.data(), std::streamsize(magic.size()));
    EXPECT_EQ(magic, "glTF") << "the file was left unwritten";
}

} // namespace
} // namespace morvane::test
