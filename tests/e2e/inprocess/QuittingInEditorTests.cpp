#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "editor/editing/Editor.h"
#include "editor/editing/undo/EditorXaGroup.h"
#include "editor/host/Core.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/panels/export/ExportQueue.h"
#include "editor/settings/ExportDefaults.h"
#include "editor/tools/Coordinator.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/window/testing/ScriptedDialogs.h"
#include "tests/app/InEditorTest.h"
#include "ui/signals/Payloads.h"
#include "ui/signals/Signal.h"

namespace morvane::test {
namespace {

using namespace zq;

/// Far above what the work under way takes on a busy machine.
constexpr std::chrono::minutes kLongestWork{2};

/// A binary STL of a ball of `rings` × `rings` × 2 triangles.
Path writeBallStl(const Path& file, uint32_t rings) {
    std::ofstream out(file.toString(), std::ios::binary);
    const std::string header(80, ' ');
    out.write(header.data(), std::streamsize(header.size()));
    const uint32_t count = rings * rings * 2;
    out.write(reinterpret_cast<const char*>(&count), sizeof(count));
    const auto point = [&](uint32_t ring, uint32_t segment) {
        const float polar = std::numbers::pi_v<float> * float(ring) / float(rings),
                    azimuth = 2 * std::numbers::pi_v<float> * float(segment) / float(rings);
        return Vec3(std::sin(polar) * std::cos(azimuth), std::cos(polar), std::sin(polar) * std::sin(azimuth));
    };
    const auto triangle = [&](Vec3 a, Vec3 b, Vec3 c) {
        const float values[12] = {0, 0, 0, a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z};
        const uint16_t attributes = 0;
        out.write(reinterpret_cast<const char*>(values), sizeof(values));
        out.write(reinterpret_cast<const char*>(&attributes), sizeof(attributes));
    };
    for (uint32_t ring = 0; ring < rings; ++ring)
        for (uint32_t segment = 0; segment < rings; ++segment) {
            triangle(point(ring, segment), point(ring + 1, segment), point(ring + 1, segment + 1));
            triangle(point(ring, segment), point(ring + 1, segment + 1), point(ring, segment + 1));
        }
    return file;
}

/// The user quits while work goes on, and leaves the changes unsaved.
struct QuittingInEditor : InEditorTest {
    QuittingInEditor() : InEditorTest({960, 640}) {}

    /// A ball large enough that reducing, writing or resampling it outlasts the frames that the quit takes.
    void addLargeBall() {
        {
            auto group = EditorXaGroup::open(document(), "Ball");
            addBall(document(), *group, activeLayer(), 0.4f);
        }
        run();
    }

    /// Ctrl+Q while `underWay` holds, and "Discard" in the question that follows when the document holds changes that
    /// no file does; then frames until the editor has finished. False when it never did. `whileQuitting` runs before
    /// each of those frames.
    bool quitWithoutSaving(const std::function<bool()>& underWay, const std::function<void()>& whileQuitting = {}) {
        if (document().hasUnsavedChanges()) {
            editor.user().tap({KeyCode::LeftCtrl, KeyCode::Q});
            editor.frameUntil([&] { return findText("Dialog.Discard").has_value(); },
                              "the quit asks about the changes");
            const std::optional<Rect2f> discard = findText("Dialog.Discard");
            EXPECT_TRUE(discard);
            if (!discard) return false;
            editor.user().moveTo(pixelOf(discard->center()));
            editor.settle();
            EXPECT_TRUE(underWay()) << "the work ended before the quit";
            editor.user().press(MouseButton::Left);
            editor.frame();
            editor.user().release(MouseButton::Left);
        } else {
            EXPECT_TRUE(underWay()) << "the work ended before the quit";
            editor.user().tap({KeyCode::LeftCtrl, KeyCode::Q});
        }
        const auto deadline = std::chrono::steady_clock::now() + kLongestWork;
        bool running = true;
        while (running && std::chrono::steady_clock::now() < deadline) {
            if (whileQuitting) whileQuitting();
            running = editor.waitingFrame();
        }
        return !running;
    }

    /// Imports a ball through the file menu, large enough that reading it outlasts the frames that the quit takes, and
    /// returns once the import has started.
    void startImport() {
        const Path ball =
            writeBallStl(Path::external(std::string(std::getenv("TMPDIR")) + "/quit-while-importing.stl"), 900);
        ScriptedDialogs desktop;
        desktop.willChoose({ball.toString()});
        click(findText("Menu.File.Title"));
        click(findText("Menu.File.ImportMesh"));
        click(findIcon(zgui::SvgIcon::FolderOpen));
        editor.user().moveTo(pixelOf(findText("Import.Confirm")->center()));
        editor.settle();
        editor.user().press(MouseButton::Left);
        editor.frame();
        editor.user().release(MouseButton::Left);
        editor.frameUntil([&] { return document().undoStack().isGroupOpen(); }, "the import starts");
    }
};

/// An export of all the layers to `file`, which is removed beforehand.
meshio::ExportOptions exportTo(const Path& file) {
    static_cast<void>(file.deleteFile());
    meshio::ExportOptions options = meshio::exportDefaults();
    options.fileFormat = meshio::FileFormat::glb;
    options.content = meshio::Content::AllLayers;
    options.topology = meshio::ExportTopology::Quads;
    options.path = file;
    return options;
}

/// Whether the file begins as a binary glTF file does.
bool holdsGltf(const Path& file) {
    std::ifstream written(file.toString(), std::ios::binary);
    std::string magic(4, '\0');
    written.read(magic.data(), std::streamsize(magic.size()));
    return magic == "glTF";
}

TEST_F(QuittingInEditor, WhileAnExportIsWrittenWaitsForTheFileAndLeavesNoBatchBehind) {
    addLargeBall();
    const Path file = Path::external(std::string(std::getenv("TMPDIR")) + "/quit-while-exporting.glb");
    ExportQueue& queue = ExportQueue::instance();
    queue.push({.kind = ExportQueueItem::Kind::Scene, .name = "Ball", .options = exportTo(file)});
    editor.frameUntil([&] { return !coordinator().progressTasks().empty(); }, "the batch starts");
    editor.frame();

    ASSERT_TRUE(quitWithoutSaving([&] { return !file.exists(); })) << "the editor did not quit";
    EXPECT_FALSE(queue.isBusy()) << "the batch outlived its editor";
    EXPECT_EQ(queue.waitingCount(), 0u);
    EXPECT_TRUE(holdsGltf(file)) << "the file was left unwritten";
}

TEST_F(QuittingInEditor, WhileAResolutionChangesWaitsForTheChangeToEnd) {
    addLargeBall();
    const auto changing = [] { return g_arbiter && g_arbiter->isBlockingAll(); };
    // Once raised, the ball has so many more voxels that raising it again outlasts the quit by far.
    for (const bool last : {false, true}) {
        raise(Signal::ResolutionChange, StepDirection::Increase);
        editor.frameUntil(changing, "the change starts");
        if (!last) editor.frameUntil([&] { return !changing(); }, "the change ends");
    }
    ASSERT_TRUE(quitWithoutSaving(changing)) << "the editor did not quit";
}

TEST_F(QuittingInEditor, WhileAMeshIsImportedWaitsForTheImportToEnd) {
    startImport();
    ASSERT_TRUE(quitWithoutSaving([&] { return document().undoStack().isGroupOpen(); })) << "the editor did not quit";
}

TEST_F(QuittingInEditor, WhileAMeshIsImportedWaitsForTheImportToEndThoughTheCameraIsHeld) {
    startImport();
    const auto importing = [&] { return document().undoStack().isGroupOpen(); };
    // Once the question is answered, Alt holds the camera while the quit waits; the camera holds no change of its
    // own, so the import's is still waited for.
    bool altPressed = false, cameraHeld = false;
    ASSERT_TRUE(quitWithoutSaving(importing, [&] {
        if (!std::exchange(altPressed, true)) editor.user().press(KeyCode::LeftAlt);
        cameraHeld |= g_arbiter && g_arbiter->isRunning(Interaction::Camera) && importing();
    })) << "the editor did not quit";
    EXPECT_TRUE(cameraHeld) << "the camera never ran while the import did";
}

TEST_F(QuittingInEditor, WhileAMeshIsImportedWritesTheExportsQueuedBehindIt) {
    const std::string folder = std::getenv("TMPDIR");
    const Path first = Path::external(folder + "/quit-queued-first.glb"),
               second = Path::external(folder + "/quit-queued-second.glb");
    startImport();
    // Their batch waits for the import's change to end before it starts, the second export behind the first.
    ExportQueue& queue = ExportQueue::instance();
    queue.push({.kind = ExportQueueItem::Kind::Scene, .name = "Ball", .options = exportTo(first)});
    queue.push({.kind = ExportQueueItem::Kind::Scene, .name = "Ball", .options = exportTo(second)});
    editor.frame();

    ASSERT_TRUE(quitWithoutSaving([&] { return queue.waitingCount() == 2 && document().undoStack().isGroupOpen(); }))
        << "the editor did not quit";
    EXPECT_FALSE(queue.isBusy()) << "the batch outlived its editor";
    EXPECT_TRUE(holdsGltf(first)) << "the first export was dropped";
    EXPECT_TRUE(holdsGltf(second)) << "the export queued behind it was dropped";
}

TEST_F(QuittingInEditor, WhileASceneOpensEndsAllTheSame) {
    addLargeBall();
    const Path file = Path::external(std::string(std::getenv("TMPDIR")) + "/quit-while-opening.zelt");
    ScriptedDialogs dialogs;
    dialogs.willChoose({file.toString()});
    editor.user().tap({KeyCode::LeftCtrl, KeyCode::S});
    run();
    ASSERT_TRUE(file.exists());
    // Its layers are read in the background while the editor waits for them; the file holds the document, so the quit
    // asks nothing.
    editor.core().openScene(file);
    ASSERT_TRUE(quitWithoutSaving([] { return g_arbiter && g_arbiter->isBlockingAll(); })) << "the editor did not quit";
}

TEST_F(QuittingInEditor, WhileTheUserStillHoldsAStrokeEndsAllTheSame) {
    // Space strokes at the gizmo, and the hand that holds it leaves the mouse free for the question.
    editor.user().press(KeyCode::Space);
    editor.frameUntil([&] { return document().undoStack().isGroupOpen(); }, "the stroke starts");
    ASSERT_TRUE(quitWithoutSaving([&] { return document().undoStack().isGroupOpen(); })) << "the editor did not quit";
}

/// The user quits, saves the work first into its file, which another program has written meanwhile, and answers the
/// question about that file with `answer`; the dialog gives `chosen` to a save under another name.
struct SavingIntoAChangedFileBeforeQuitting : QuittingInEditor {
    const Path file = Path::external(std::string(std::getenv("TMPDIR")) + "/quit-into-a-changed-file.zelt");
    ScriptedDialogs dialogs;

    bool quitAnswering(std::string_view answer, const std::optional<Path>& chosen = std::nullopt) {
        static_cast<void>(file.deleteFile());
        dialogs.willChoose({file.toString()});
        editor.user().tap({KeyCode::LeftCtrl, KeyCode::S});
        run();
        EXPECT_TRUE(file.exists());
        editor.user().tap({KeyCode::Space});
        run();
        EXPECT_TRUE(document().hasUnsavedChanges());
        {
            std::ofstream other(file.toString(), std::ios::binary | std::ios::trunc);
            other << "written by another program";
        }
        editor.user().tap({KeyCode::LeftCtrl, KeyCode::Q});
        editor.frameUntil([&] { return findText("Dialog.SaveCurrentWork").has_value(); },
                          "the quit asks about the changes");
        click(findText("Dialog.SaveCurrentWork"));
        editor.frameUntil([&] { return findText(answer).has_value(); }, "the save asks about the changed file");
        if (chosen) dialogs.willChoose({chosen->toString()});
        // Pressed frame by frame: the editor ends in the frames that follow.
        const std::optional<Rect2f> button = findText(answer);
        EXPECT_TRUE(button);
        if (!button) return false;
        editor.user().moveTo(pixelOf(button->center()));
        editor.settle();
        editor.user().press(MouseButton::Left);
        editor.frame();
        editor.user().release(MouseButton::Left);
        const auto deadline = std::chrono::steady_clock::now() + kLongestWork;
        bool running = true;
        while (running && std::chrono::steady_clock::now() < deadline)
            running = editor.waitingFrame();
        return !running;
    }
};

/// Whether the file holds a document, rather than what the other program wrote.
bool holdsDocument(const Path& file) {
    const std::optional<std::string> bytes = file.readAll();
    return bytes && bytes->find("written by another program") == std::string::npos && bytes->size() > 64;
}

TEST_F(SavingIntoAChangedFileBeforeQuitting, QuitsOnceTheFileIsReplaced) {
    EXPECT_TRUE(quitAnswering("Dlg.ChangedFile.Replace")) << "the editor did not quit after the save";
    EXPECT_TRUE(holdsDocument(file));
}

TEST_F(SavingIntoAChangedFileBeforeQuitting, QuitsOnceTheWorkIsSavedUnderAnotherName) {
    const Path other = Path::external(std::string(std::getenv("TMPDIR")) + "/quit-into-another-file.zelt");
    static_cast<void>(other.deleteFile());
    EXPECT_TRUE(quitAnswering("Dlg.ChangedFile.SaveAs", other)) << "the editor did not quit after the save";
    EXPECT_TRUE(holdsDocument(other));
    EXPECT_FALSE(holdsDocument(file)) << "what the other program wrote stays";
}

} // namespace
} // namespace morvane::test
