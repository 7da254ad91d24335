/*
 * Drives a complete editor frame by frame through saving, importing and opening scenes, and checks
 * what reaches the node graph, the undo stack, the toasts and the files. The fixture stamps cubes
 * into layers and saves them as files. The tests queue a dialog choice, raise a signal or tap a
 * key, then step frames until the input arbiter stops blocking. Tests about things happening
 * during an import first hold the sculpt thread, act while the arbiter blocks, and let the thread
 * go before waiting for the end. A dialog's answer has to be queued before the action that shows
 * the dialog, and a held thread has to be released before the import can finish.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <memory>
#include <utility>
#include <vector>

#include "editor/document/graph/NodeGraph.h"
#include "editor/document/records/Primitive.h"
#include "editor/editing/Editor.h"
#include "editor/editing/undo/EditorXaGroup.h"
#include "editor/files/container/DocumentContainer.h"
#include "editor/files/testing/LegacySculptFile.h"
#include "editor/host/Core.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/settings/EditorDocumentId.h"
#include "editor/tools/Coordinator.h"
#include "editor/tools/commands/ProgressTasks.h"
#include "engine/core/PendingFile.h"
#include "engine/core/progress/ProgressTracker.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/gpu/testing/GpuTest.h"
#include "engine/window/testing/ScriptedDialogs.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "tests/app/InEditorTest.h"
#include "ui/signals/Payloads.h"
#include "ui/signals/Signal.h"
#include "ui/widgets/notices/GuiToaster.h"

namespace morvane::test {
namespace {

using namespace zq;

// A bound on waiting, so that a load that hangs fails a test instead of stalling the run.
// importUntilDone reports reaching it as a failure; the other loops just stop there and leave the
// assertions after them to fail.
constexpr int kMostFramesToImport = 600;

struct ImportSceneInEditor : InEditorTest {
    ImportSceneInEditor() : InEditorTest({1280, 800}) {}

    // Stands in for the file dialogs: willChoose queues the answer for a coming dialog,
    // choicesLeft tells how many answers are unused, and requests records the dialogs that were
    // asked for, so a test can also show that none appeared.
    ScriptedDialogs dialogs;

    // Only builds the path and creates nothing. The same name gives the same file in a later test,
    // so a test that needs to start without the file deletes it first. TMPDIR has to be set in the
    // environment.
    Path scratchFile(std::string_view name) {
        return Path::external(std::string(std::getenv("TMPDIR")) + "/" + std::string(name));
    }

    /// Stamps a cube into the layer that the document starts with, and saves the document as `name`.
    Path saveStampedCube(std::string_view name) {
        editor.user().tap({KeyCode::Space});
        run();
        const Path file = scratchFile(name);
        // Queued before the key tap, as the document has no file of its own yet and the save has
        // to ask for one.
        dialogs.willChoose({file.toString()});
        editor.user().tap({KeyCode::LeftCtrl, KeyCode::S});
        run();
        return file;
    }

    /// Adds a layer beside the first, makes it the only selected one and stamps a cube into it.
    NodeRef stampIntoNewLayer() {
        NodeRef layer;
        {
            // The block closes the group before the frames below run, so adding the layer and
            // selecting it make one undo step, apart from the stamp that follows.
            auto group = EditorXaGroup::open(document(), "Add Layer");
            layer = document().addLayer(*group, Pose::fromPosition({0.3f, 0, 0}));
            // selectNode adds to the selection instead of replacing it. Without this clearing the
            // first layer would stay selected beside the new one.
            document().clearSelection(*group);
            document().selectNode(*group, {layer});
        }
        run();
        editor.user().tap({KeyCode::Space});
        run();
        return layer;
    }

    /// Two saved scenes: the first of one stamped layer, the second of two. The document is then the second.
    std::pair<Path, Path> saveOneAndTwoLayers() {
        // Files of an earlier test are other documents' files.
        for (const char* name : {"One.zelt", "Two.zelt"})
            scratchFile(name).deleteFile();
        // Saved before the second layer exists, which is what makes this the file with one layer.
        const Path one = saveStampedCube("One.zelt");
        stampIntoNewLayer();
        const Path two = scratchFile("Two.zelt");
        dialogs.willChoose({two.toString()});
        // The document already belongs to the first file, so a plain save would write both layers
        // over it. Saving under a new name leaves the first file as it was and moves the document
        // to the second.
        EXPECT_TRUE(editor.core().saveDocument({.saveAs = true, .forceDialog = true}));
        EXPECT_TRUE(one.exists() && two.exists());
        return {one, two};
    }

    // Walks the whole graph, so layers inside groups are counted as well as those at the top.
    size_t layerCount() {
        size_t count = 0;
        graph().forEachNode([&](NodeRef node) { count += graph().type(node) == NodeType::Layer ? 1 : 0; });
        return count;
    }

    /// Holds the sculpt thread, so that the layers of a scene are still being read, until the result goes; also when
    /// the test stops early.
    std::shared_ptr<void> holdSculptThread() {
        // The promise is shared between this function and the deleter below, so it lives until the
        // hold is let go.
        auto release = std::make_shared<std::promise<void>>();
        // The task occupies the sculpt thread until the promise is fulfilled, and work queued
        // after it has to wait. A shared future, unlike a plain one, can be copied, which keeps
        // the lambda copyable too.
        document().sculptLayers().executor().add([held = release->get_future().share()] { held.wait(); });
        // The pointer is null and only its deleter matters: a shared_ptr built from nullptr and a
        // deleter still runs that deleter when the last copy goes. It releases the thread once, on
        // reset() or on leaving the test's scope. Testing the result as a bool gives false even
        // while the thread is held.
        return {nullptr, [release](void*) { release->set_value(); }};
    }

    /// Starts an import of `file` with the sculpt thread held, so that its layers are still being read until the result
    /// goes.
    std::shared_ptr<void> startHeldImport(const Path& file) {
        // Held before the signal is raised, so that the reading of the layers queues up behind the
        // waiting task and cannot finish early.
        std::shared_ptr<void> holding = holdSculptThread();
        dialogs.willChoose({file.toString()});
        raise(Signal::ImportScene);
        // Steps single frames until the import has taken the editor over, ten at most. Running out
        // of frames is not reported here, so callers assert isBlockingAll themselves before
        // relying on the import being under way.
        for (int frame = 0; frame < 10 && !g_arbiter->isBlockingAll(); ++frame)
            editor.frame();
        return holding;
    }

    /// Whether the progress of an import is still shown.
    bool importProgressShown() {
        // A task that is still listed but whose result is ready does not count as shown, so the
        // answer turns false as soon as the work is over.
        return std::ranges::any_of(coordinator().progressTasks(), [](const ProgressTask& task) {
            return task.title.is("Message.ImportSceneProgress") && !task.done.isReady();
        });
    }

    /// Material questions that stood beside the import's progress.
    int askedWhileInProgress = 0;

    /// Frames until the import has ended, answering each material question with `answer`; gives how many it answered.
    int importUntilDone(std::string_view answer) {
        int answered = 0;
        // The first pass runs a frame without looking at the arbiter, since a signal raised just
        // before may not have begun to block yet. Without that the loop could end before the
        // import starts.
        for (int frame = 0; frame == 0 || g_arbiter->isBlockingAll(); ++frame) {
            if (frame == kMostFramesToImport) {
                ADD_FAILURE() << "the import does not end";
                break;
            }
            editor.frame();
            if (const auto button = findText(answer)) {
                // Looked up before the click, which can carry the import further. The bool adds 1
                // for a question that stood beside running progress and 0 otherwise.
                askedWhileInProgress += importProgressShown();
                click(button);
                ++answered;
            }
        }
        // Lets whatever the end of the import set going settle before the caller looks at the
        // document.
        run();
        return answered;
    }
};

TEST_F(ImportSceneInEditor, AnotherScenePastesIntoTheCurrentScopeAfterTheMaterialQuestionInOneStep) {
    const Path file = scratchFile("Pasted.zelt");
    ASSERT_EQ(sceneChildren().size(), 1u);
    // A cube stamped into each of two layers, so that the pasted layers have something to hold; the second is
    // stamped where it stands, away from the first.
    const NodeRef first = sceneChildren().front();
    editor.user().tap({KeyCode::Space});
    run();
    NodeRef second;
    {
        auto group = EditorXaGroup::open(document(), "Add Layer");
        second = document().addLayer(*group, Pose::fromPosition({0.3f, 0, 0}));
        document().clearSelection(*group);
        document().selectNode(*group, {second});
    }
    run();
    ASSERT_EQ(activeLayer(), second);
    editor.user().tap({KeyCode::Space});
    run();
    // The same stamp in either layer fills the same number of blocks, so this one number later
    // checks both pasted layers. It must be above zero, or empty layers would pass as well.
    const size_t blockCount = stateOf(first).blocks.blockCount();
    ASSERT_GT(blockCount, 0u);
    ASSERT_EQ(stateOf(second).blocks.blockCount(), blockCount);
    dialogs.willChoose({file.toString()});
    editor.user().tap({KeyCode::LeftCtrl, KeyCode::S});
    run();
    ASSERT_TRUE(file.exists());

    // The document's material now differs from the file's of the same name, which asks what to do with it.
    MaterialList& materials = MaterialList::makeWritable(graph().sharedMaterials());
    MaterialList::Entry* material = materials.find(materials.firstUsedHandle());
    ASSERT_TRUE(material);
    material->diffuseColor = {0.9f, 0.1f, 0.1f};
    // Counted before the import: keeping the document's material must not leave a second one
    // beside it.
    const size_t materialCount = graph().materials().getUsedHandles().size();

    // The two layers go into a group, and the user works inside it: that is where the scene is pasted.
    NodeRef scope;
    {
        auto group = EditorXaGroup::open(document(), "Group");
        document().selectNode(*group, {first});
        document().selectNode(*group, {second});
        // The group gets an identity pose, so local poses inside it can be compared directly with
        // those of the pasted layers.
        scope = document().groupSelection(*group, Pose::identity());
        ASSERT_TRUE(scope);
        ASSERT_TRUE(document().scopeIn(*group, {scope}));
    }
    run();
    const auto topLevel = [&] { return graph().children(graph().root()).toVector(); };
    ASSERT_EQ(topLevel(), std::vector<NodeRef>{scope});
    ASSERT_EQ(document().scopeNode(), scope);
    const std::vector<NodeRef> before = graph().children(scope).toVector();
    ASSERT_EQ(before.size(), 2u);
    // Read last before the import, so the later difference of one is the import's alone and not
    // the grouping's.
    const size_t steps = undoSteps();

    dialogs.willChoose({file.toString()});
    raise(Signal::ImportScene);
    EXPECT_EQ(importUntilDone("Label.DupMat.Keep"), 1);
    EXPECT_EQ(askedWhileInProgress, 0) << "the progress ends once the scene has come in, before the question";
    EXPECT_EQ(graph().materials().getUsedHandles().size(), materialCount) << "the document's material is kept";
    EXPECT_EQ(undoSteps(), steps + 1);
    EXPECT_EQ(document().undoStack().newestApplied()->name(), "Import Scene");
    ASSERT_EQ(topLevel(), std::vector<NodeRef>{scope}) << "nothing is pasted outside the scope";
    const std::vector<NodeRef> inScope = graph().children(scope).toVector();
    ASSERT_EQ(inScope.size(), 4u);
    // The paste appends: places 0 and 1 still hold the layers that were there, and places 2 and 3
    // hold the pasted ones.
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(inScope[i], before[i]);
    for (size_t i = 2; i < 4; ++i) {
        ASSERT_EQ(graph().type(inScope[i]), NodeType::Layer) << i;
        EXPECT_EQ(stateOf(inScope[i]).blocks.blockCount(), blockCount) << i;
        // Pasted layers keep the file's order and poses, so the layer at 2 is compared with
        // before[0] and the one at 3 with before[1].
        EXPECT_NEAR(distance(graph().getLocalPose(inScope[i]).position, graph().getLocalPose(before[i - 2]).position),
                    0, 1e-5f)
            << i;
    }

    // A single undo has to take back both pasted layers, and leave the two that were in the scope
    // in their old order.
    ASSERT_TRUE(document().undo());
    run();
    EXPECT_EQ(graph().children(scope).toVector(), before);
}

TEST_F(ImportSceneInEditor, AnAnswerToAMaterialQuestionWithRememberTickedAnswersTheRestWithoutAsking) {
    const Path file = scratchFile("Materials.zelt");
    file.deleteFile();
    editor.user().tap({KeyCode::Space});
    run();
    stampIntoNewLayer();
    const std::vector<NodeRef> layers = sceneChildren();
    ASSERT_EQ(layers.size(), 2u);
    const char* const names[] = {"clay", "wax"};
    // Each layer gets a material of its own with roughness 0.25, which goes into the file. The
    // document's copies are then set to 0.75, so reading 0.25 at the end shows that the file's
    // values won for both.
    for (size_t index = 0; index < layers.size(); ++index)
        graph().setMaterial(layers[index],
                            MaterialList::makeWritable(graph().sharedMaterials())
                                .addMaterial({.name = LocId::literal(names[index]), .roughness = 0.25f}));
    dialogs.willChoose({file.toString()});
    ASSERT_TRUE(editor.core().saveDocument({.saveAs = true, .forceDialog = true}));
    // Both of the document's materials now differ from the file's of their names: two questions.
    for (const NodeRef layer : layers)
        MaterialList::makeWritable(graph().sharedMaterials()).find(graph().getMaterial(layer))->roughness = 0.75f;

    dialogs.willChoose({file.toString()});
    raise(Signal::ImportScene);
    std::optional<Rect2f> remember;
    // Steps frames by hand instead of calling importUntilDone, which would answer the question
    // before its check box could be ticked. The assignment in the condition keeps the place found
    // for the click.
    for (int frame = 0; frame < kMostFramesToImport && !(remember = findText("Label.DupMat.Remember")); ++frame)
        editor.frame();
    ASSERT_TRUE(remember) << "the first question shows its check box";
    click(remember);
    // One click for two differing materials: without the remembered answer this would count 2.
    EXPECT_EQ(importUntilDone("Label.DupMat.Overwrite"), 1) << "the second question is answered as the first was";
    for (const NodeRef layer : layers)
        EXPECT_EQ(graph().materials().find(graph().getMaterial(layer))->roughness, 0.25f);
}

TEST_F(ImportSceneInEditor, AnOldScenePastesItsLayerIntoTheDocumentInOneStep) {
    // The old file's layer holds the stamped cube's layer file, below a group that the paste keeps.
    const Path saved = saveStampedCube("Cube.zelt");
    const auto layerFile = readSubfile(saved, "0.morvane");
    ASSERT_TRUE(layerFile) << layerFile.error().text();
    // Built from pointer and size, since the layer's bytes are binary and may contain zeros that
    // would end a C string.
    const std::string layer(reinterpret_cast<const char*>(layerFile->data()), layerFile->size());
    const size_t blockCount = stateOf(sceneChildren().front()).blocks.blockCount();
    const Path old = scratchFile("Pasted.sculpt");
    // An entity is given as id, name, parent id and pose. The chain is 1, then 2 below it, then 3
    // below that, and the layer "Cube" belongs to the entity "Cube Manip".
    ASSERT_TRUE(replaceFile(
        old, std::string_view(zq::test::sculptFile({.entities = {{1, "SculptParent", std::nullopt, std::nullopt},
                                                                 {2, "Arm", 1, Pose::fromPosition({0.3f, 0, 0})},
                                                                 {3, "Cube Manip", 2, std::nullopt}},
                                                    .layers = {{"Cube", layer}}}))));

    const std::vector<NodeRef> before = sceneChildren();
    const size_t steps = undoSteps();
    dialogs.willChoose({old.toString()});
    raise(Signal::ImportScene);
    // The number of answers is left unchecked, because this test is about the nodes and the undo
    // step. A question that does appear is still answered, so the import can end.
    importUntilDone("Label.DupMat.Keep");
    EXPECT_EQ(undoSteps(), steps + 1);
    EXPECT_EQ(document().undoStack().newestApplied()->name(), "Import Scene");
    // Every node the paste added, and the layers among them: the old file's one, the stamped cube.
    std::vector<NodeRef> added, layers;
    // Starts from the new top nodes only; the loop below adds their descendants.
    for (const NodeRef node : sceneChildren())
        if (std::ranges::find(before, node) == before.end()) added.push_back(node);
    // Goes by index because the list grows while it is walked: children are appended and visited
    // in their turn. An iterator would be invalidated by push_back.
    for (size_t i = 0; i < added.size(); ++i) {
        if (graph().type(added[i]) == NodeType::Layer) layers.push_back(added[i]);
        for (const NodeRef child : graph().children(added[i]))
            added.push_back(child);
    }
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(stateOf(layers[0]).blocks.blockCount(), blockCount);

    ASSERT_TRUE(document().undo());
    run();
    EXPECT_EQ(sceneChildren(), before);
}

TEST_F(ImportSceneInEditor, APastedLayerIsPlacedWithTheMoveTool) {
    // A scene of one stamped layer, imported while the user adds material: the pasted layer, selected alone, would
    // take the material next.
    const Path file = saveStampedCube("One layer.zelt");
    ASSERT_TRUE(file.exists());
    // A precondition for the last check: the tool must differ from Move beforehand, or the switch
    // would prove nothing.
    ASSERT_EQ(coordinator().currentToolName(), ToolName::Morvane);
    const size_t children = sceneChildren().size();

    dialogs.willChoose({file.toString()});
    raise(Signal::ImportScene);
    importUntilDone("Label.DupMat.Keep");
    ASSERT_EQ(sceneChildren().size(), children + 1);
    EXPECT_EQ(coordinator().currentToolName(), ToolName::Move);
}

TEST_F(ImportSceneInEditor, ADamagedSceneAddsNothingAndSaysSo) {
    // Each gives its own error, as the toasts are told apart by their texts.
    const std::string old = zq::test::sculptFile(
        {.entities = {{1, "SculptParent", std::nullopt, std::nullopt}, {2, "Rock Manip", 1, std::nullopt}},
         .layers = {{"Rock", ""}}});
    const struct {
        std::string_view name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"Damaged.zelt", "PK\3\4 not a scene", nullptr},
        {"Newer.sculpt", zq::test::sculptFile({.version = 1022}), "Error.Version_d"},
        {"Cut.sculpt", old.substr(0, old.size() / 2), nullptr},
    };
    // The cases share one document, which works because a failed import must leave it unchanged:
    // each starts again with the single layer of a new document.
    for (const auto& [name, bytes, message] : cases) {
        const Path file = scratchFile(name);
        ASSERT_TRUE(replaceFile(file, std::string_view(bytes)));
        const size_t steps = undoSteps();
        const uint64_t before = blocks();
        // The toaster is one instance for the whole process and may hold toasts from earlier
        // cases, so a new toast is recognised by the queue growing.
        const size_t toasts = GuiToaster::instance().queue().size();
        dialogs.willChoose({file.toString()});
        raise(Signal::ImportScene);
        // Zero answers: a scene that cannot be read must fail before any material question is put.
        EXPECT_EQ(importUntilDone("Label.DupMat.Keep"), 0) << name;
        EXPECT_EQ(sceneChildren().size(), 1u) << name;
        EXPECT_EQ(undoSteps(), steps) << name;
        EXPECT_EQ(blocks(), before) << name;
        const auto& queue = GuiToaster::instance().queue();
        ASSERT_GT(queue.size(), toasts) << name;
        EXPECT_EQ(queue.back().variant, ToastVariant::Negative) << name;
        if (message) EXPECT_STREQ(queue.back().text.text(), LocId::format(message, 1022).text()) << name;
    }
}

TEST_F(ImportSceneInEditor, ASceneImportAskedForWhileAnotherIsComingInIsRefusedAndTheFirstLands) {
    const auto [one, two] = saveOneAndTwoLayers();
    const size_t before = layerCount();
    ASSERT_EQ(before, 2u);
    const size_t steps = undoSteps();
    // Counts matching toasts in the shared queue, so the check is on the increase and not on the
    // total.
    const auto refusals = [] {
        return std::ranges::count_if(GuiToaster::instance().queue(), [](const GuiToaster::Toast& toast) {
            return toast.variant == ToastVariant::Negative &&
                   std::string_view(toast.text.text()).find("Scene is currently read-only") != std::string_view::npos;
        });
    };
    const auto refusedBefore = refusals();

    std::shared_ptr<void> holding = startHeldImport(one);
    ASSERT_TRUE(g_arbiter->isBlockingAll()) << "the first import is under way";
    // Noted after the first import has used its own dialog, so a further request could only come
    // from the second one.
    const size_t asked = dialogs.requests.size();
    dialogs.willChoose({two.toString()});
    raise(Signal::ImportScene);
    for (int frame = 0; frame < 3; ++frame)
        editor.frame();
    EXPECT_EQ(dialogs.requests.size(), asked) << "no file is asked for while the scene cannot take it";
    EXPECT_EQ(refusals(), refusedBefore + 1);
    // The import cannot end while the thread is held, and importUntilDone would run to its frame
    // limit and fail.
    holding.reset();
    importUntilDone("Label.DupMat.Keep");

    // Starting from two layers, the first scene brings the count to 3. Had the second scene landed
    // as well, it would be 5.
    EXPECT_EQ(layerCount(), before + 1) << "the first scene, of one layer, is pasted, and only it";
    EXPECT_EQ(undoSteps(), steps + 1);
    EXPECT_EQ(document().undoStack().newestApplied()->name(), "Import Scene");
    EXPECT_FALSE(document().undoStack().isGroupOpen());
}

TEST_F(ImportSceneInEditor, AnotherSceneChosenWhileOneIsStillLoadingOpensOnceThatHasLoaded) {
    const auto [one, two] = saveOneAndTwoLayers();
    // Held before the scene is opened, so that the first load is still unfinished when the second
    // is asked for.
    std::shared_ptr<void> holding = holdSculptThread();
    editor.core().openScene(one);
    ASSERT_TRUE(g_arbiter->isBlockingAll()) << "the first scene is still loading";
    dialogs.willChoose({two.toString()});
    raise(Signal::Scene, SceneEvent::Open);
    // Stops as soon as the queued choice has been taken, which shows that the dialog came up
    // although the first scene was still loading.
    for (int frame = 0; frame < 3 && dialogs.choicesLeft() > 0; ++frame)
        editor.frame();
    ASSERT_EQ(dialogs.choicesLeft(), 0u) << "the open dialog was shown";
    holding.reset();
    for (int frame = 0; frame < kMostFramesToImport && document().documentId().titledPath != two; ++frame)
        editor.frame();
    run();
    ASSERT_TRUE(document().documentId().titledPath);
    EXPECT_EQ(document().documentId().titledPath->toString(), two.toString());
    // Tells the two files apart by content as well as by path: the first scene would give 1 layer.
    EXPECT_EQ(layerCount(), 2u);
    EXPECT_FALSE(document().hasUnsavedChanges());
}

TEST_F(ImportSceneInEditor, ASaveAskedForWhileASceneIsBeingImportedIsMadeOnceTheImportHasEnded) {
    const auto [one, two] = saveOneAndTwoLayers();
    std::shared_ptr<void> holding = startHeldImport(one);
    ASSERT_TRUE(g_arbiter->isBlockingAll()) << "the import is under way";
    // No dialog answer is queued, as the document already has the second file and the save goes
    // straight to it.
    editor.user().tap({KeyCode::LeftCtrl, KeyCode::S});
    for (int frame = 0; frame < 3; ++frame)
        editor.frame();
    holding.reset();
    importUntilDone("Label.DupMat.Keep");
    run();

    // The document's two layers and the imported one.
    ASSERT_EQ(layerCount(), 3u) << "the imported layer is in the document";
    EXPECT_FALSE(document().hasUnsavedChanges()) << "and in its file";
    EXPECT_EQ(document().documentId().titledPath->toString(), two.toString());
}

TEST_F(ImportSceneInEditor, ANewSceneAskedForWithASaveWhileASceneIsBeingImportedStartsOnceTheSaveIsMade) {
    const auto [one, two] = saveOneAndTwoLayers();
    std::shared_ptr<void> holding = startHeldImport(one);
    ASSERT_TRUE(g_arbiter->isBlockingAll()) << "the import is under way";
    // The scene that is coming in is work not yet saved: the user is asked, and saves it first.
    raise(Signal::Scene, SceneEvent::New);
    // Waits a few single frames for the question to be drawn, because its button can be clicked
    // only once it has a place on screen.
    for (int frame = 0; frame < 5 && !findText("Dialog.SaveCurrentWork"); ++frame)
        editor.frame();
    const std::optional<Rect2f> save = findText("Dialog.SaveCurrentWork");
    ASSERT_TRUE(save);
    // Clicked frame by frame: the sculpt thread is held.
    editor.user().moveTo(pixelOf(save->center()));
    editor.frame();
    editor.user().press(MouseButton::Left);
    // Frames pass between press and release, so the interface sees the button go down and come up
    // in different frames.
    editor.frame();
    editor.frame();
    editor.user().release(MouseButton::Left);
    for (int frame = 0; frame < 3; ++frame)
        editor.frame();
    EXPECT_FALSE(findText("Dialog.SaveCurrentWork")) << "the question has closed";
    EXPECT_EQ(document().documentId().titledPath, two) << "nothing happens before the import has ended";
    holding.reset();
    importUntilDone("Label.DupMat.Keep");
    run();

    EXPECT_EQ(document().documentId().type, EditorDocumentId::Type::Untitled) << "the new scene has started";
    // The file holds the imported layer with the two of its own.
    editor.core().openScene(two);
    for (int frame = 0; frame < kMostFramesToImport && g_arbiter->isBlockingAll(); ++frame)
        editor.frame();
    run();
    EXPECT_EQ(document().documentId().titledPath, two);
    EXPECT_EQ(layerCount(), 3u);
}

TEST_F(ImportSceneInEditor, ABooleanAppliedWhileASceneIsBeingImportedIsNotMadeAndTheImportLandsAsItsOwnStep) {
    const auto [one, two] = saveOneAndTwoLayers();
    // The selected layer is given the union's role: applied with nothing selected, it makes a layer of its own.
    raise(Signal::BooleanUnion);
    run();
    // Makes sure there is a union waiting, or applying it during the import would do nothing for
    // an unrelated reason.
    ASSERT_GT(document().feedback().booleanInstances, 0);
    const size_t before = layerCount();
    std::shared_ptr<void> holding = startHeldImport(one);
    ASSERT_TRUE(g_arbiter->isBlockingAll()) << "the import is under way";
    raise(Signal::BooleanApply);
    for (int frame = 0; frame < 3; ++frame)
        editor.frame();
    // A union made meanwhile would share the import's step; cancelled, as from its progress entry, it took the
    // pasted scene back with it.
    for (const ProgressTask& task : coordinator().progressTasks())
        if (task.title.is("Edit.ToastUnionProgress")) task.tracker->getCancellable().cancel();
    holding.reset();
    importUntilDone("Label.DupMat.Keep");
    run();

    EXPECT_EQ(layerCount(), before + 1) << "the imported layer, and no union's";
    EXPECT_FALSE(document().undoStack().isGroupOpen());
    ASSERT_GT(document().feedback().booleanInstances, 0) << "the role is left to apply";
    // With nothing selected the union makes a layer of its own, which the count below relies on.
    // Clearing is an undo step too, so two more undos are needed after the union's to get behind
    // the import.
    document().clearSelection(EditorXaGroup::open(document(), "Clear Selection"));
    run();
    raise(Signal::BooleanApply);
    run();
    EXPECT_EQ(layerCount(), before + 2) << "applied once the import has ended, the union makes its layer";
    // Going back, the count runs from before + 2 to before + 1 with the union, stays there with
    // the selection, and reaches before with the import.
    ASSERT_TRUE(document().undo());
    run();
    EXPECT_EQ(layerCount(), before + 1) << "the union is a step of its own";
    // The cleared selection, then the import.
    for (int step = 0; step < 2; ++step)
        ASSERT_TRUE(document().undo());
    run();
    EXPECT_EQ(layerCount(), before) << "and so is the import";
}

TEST_F(ImportSceneInEditor, ASceneIsNotPastedIntoACsgTreeAndSaysSo) {
    const Path file = saveStampedCube("Beside.zelt");
    ASSERT_TRUE(file.exists());
    // A new primitive goes into a new tree, which becomes the scope.
    raise(Signal::NewPrimitive, int32_t(PrimClass::Cuboid));
    run();
    // Read after the frames have run, when the new tree has become the scope. The import would
    // paste into this node, so its type is checked first.
    const NodeRef tree = document().scopeNode();
    ASSERT_EQ(graph().type(tree), NodeType::DynamicCsgTree);
    const std::vector<NodeRef> primitives = graph().children(tree).toVector();
    ASSERT_EQ(primitives.size(), 1u);
    const auto topLevel = [&] { return graph().children(graph().root()).toVector(); };
    const std::vector<NodeRef> top = topLevel();
    const size_t steps = undoSteps();
    // Counts toasts of one kind, narrowed to one text when that is given; a null text accepts them
    // all.
    const auto told = [](ToastVariant variant, const char* text = nullptr) {
        return std::ranges::count_if(GuiToaster::instance().queue(), [&](const GuiToaster::Toast& toast) {
            return toast.variant == variant && (!text || toast.text.is(text));
        });
    };
    const auto failures = told(ToastVariant::Negative);

    // A tree holds only primitives: the layers and groups of a scene have no place in it.
    dialogs.willChoose({file.toString()});
    raise(Signal::ImportScene);
    importUntilDone("Label.DupMat.Keep");
    // Both places are compared: the scene must not enter the tree, nor be put at the top level
    // instead.
    EXPECT_EQ(topLevel(), top);
    EXPECT_EQ(graph().children(tree).toVector(), primitives);
    EXPECT_EQ(undoSteps(), steps);
    EXPECT_EQ(told(ToastVariant::Negative), failures + 1);
    EXPECT_EQ(told(ToastVariant::Informative, "Message.ImportSceneOk"), 0);
}

TEST_F(ImportSceneInEditor, AnOldSceneOpensThroughFileOpenAndSavesAsAScene) {
    // The layer that the old file holds is the stamped cube's, saved in the container's form.
    const Path saved = saveStampedCube("Layer.zelt");
    const auto layerFile = readSubfile(saved, "0.morvane");
    ASSERT_TRUE(layerFile) << layerFile.error().text();
    const std::string layer(reinterpret_cast<const char*>(layerFile->data()), layerFile->size());
    const size_t blockCount = stateOf(sceneChildren().front()).blocks.blockCount();

    // The arm is moved, turned and scaled by 1.5, so a layer pose composed without the turn or the
    // scale would miss the expected one. The rotation is a unit quaternion, as the squares of its
    // two non-zero parts add up to 1.
    const Pose arm{Quat(0.92387953f, 0, 0, 0.38268343f), {0.2f, 0, 0}, 1.5f}, hand = Pose::fromPosition({0, 0.1f, 0});
    const Path old = scratchFile("Old.sculpt");
    // The root's pose of (9, 9, 9) must leave no trace: the arm is expected below at exactly its
    // own pose.
    ASSERT_TRUE(replaceFile(old, std::string_view(zq::test::sculptFile(
                                     {.entities = {{1, "SculptParent", std::nullopt, Pose::fromPosition({9, 9, 9})},
                                                   {2, "Arm", 1, arm},
                                                   {3, "Hand Manip", 2, hand},
                                                   {4, "Empty Manip", 1, Pose::fromPosition({1, 0, 0})}},
                                      .layers = {{"Hand", layer}}}))));

    dialogs.willChoose({old.toString()});
    click(findText("Menu.File.Title"));
    click(findText("Menu.File.OpenScene"));
    run();
    ASSERT_FALSE(dialogs.requests.empty());
    EXPECT_EQ(dialogs.requests.back().mode, FileDialogRequest::Mode::Open);

    // The root entity becomes the scene itself, the arm a group in it, and the layer keeps its composed pose. The
    // entity without a layer is dropped.
    const auto expectPose = [&](NodeRef node, const Pose& pose) {
        const Pose got = graph().getLocalPose(node);
        EXPECT_NEAR(distance(got.position, pose.position), 0, 1e-5f);
        // A quaternion and its negative describe the same rotation, so a dot product of -1 is as
        // good a match as 1.
        EXPECT_NEAR(std::abs(dot(got.rotation, pose.rotation)), 1, 1e-5f);
        EXPECT_NEAR(got.scale, pose.scale, 1e-5f);
    };
    const std::vector<NodeRef> top = sceneChildren();
    ASSERT_EQ(top.size(), 1u);
    ASSERT_EQ(graph().type(top[0]), NodeType::Group);
    expectPose(top[0], arm);
    const std::vector<NodeRef> armChildren = graph().children(top[0]).toVector();
    ASSERT_EQ(armChildren.size(), 1u);
    ASSERT_EQ(graph().type(armChildren[0]), NodeType::Layer);
    expectPose(armChildren[0], arm * hand);
    EXPECT_EQ(stateOf(armChildren[0]).blocks.blockCount(), blockCount);
    for (int frame = 0; frame < 60; ++frame)
        editor.frame();
    // A picture to look at; no check in the test reads it.
    savePng(*editor.app().offscreenWindow()->colorTexture(), "opened-old-scene");

    // Saving offers the current format, and the saved scene opens again with the same tree.
    const Path again = scratchFile("Old again.zelt");
    dialogs.willChoose({again.toString()});
    editor.user().tap({KeyCode::LeftCtrl, KeyCode::S});
    run();
    ASSERT_EQ(dialogs.requests.back().mode, FileDialogRequest::Mode::Save);
    // The old file's name is offered with the current format's extension, so Old.sculpt becomes
    // Old.zelt.
    EXPECT_TRUE(dialogs.requests.back().initialPath.ends_with("Old.zelt")) << dialogs.requests.back().initialPath;
    ASSERT_TRUE(again.exists());
    EXPECT_FALSE(document().hasUnsavedChanges());
    // A new scene comes between, so that the tree checked next must have been read from the file
    // and cannot be the one still open from before.
    editor.user().tap({KeyCode::LeftCtrl, KeyCode::N});
    run();
    editor.core().openScene(again);
    run();
    ASSERT_EQ(sceneChildren().size(), 1u);
    const std::vector<NodeRef> reopened = graph().children(sceneChildren()[0]).toVector();
    ASSERT_EQ(reopened.size(), 1u);
    expectPose(reopened[0], arm * hand);
    EXPECT_EQ(stateOf(reopened[0]).blocks.blockCount(), blockCount);
}

TEST_F(ImportSceneInEditor, TheVolumeDialogOffersAFileAUnitAndAnUpAxis) {
    // Opens the dialog by its signal, without a file chosen, so the entry for no file in use is
    // among the texts looked for.
    raise(Signal::ImportMorvaneMenu, zq::DialogAction::Open);
    run();
    for (const char* text : {"ImportMorvane.Header", "Import.File.InUse.None", "Export.Units.Meters.Default",
                             "Export.UpChoice1", "Dialog.Reset", "Dialog.Cancel", "Import.Confirm"})
        EXPECT_TRUE(findText(text)) << text;
    raise(Signal::ImportMorvaneMenu, zq::DialogAction::Close);
    run();
    EXPECT_FALSE(findText("ImportMorvane.Header"));
}

} // namespace
} // namespace morvane::test
