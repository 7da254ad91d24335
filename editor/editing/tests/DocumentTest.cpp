/*
 * Saves, opens and autosaves real files in the temp directory and checks what the editor then
 * holds: its scene, its document id and whether it counts as changed. Opening has two stages,
 * first the document and then its layers, and the fixture's open() waits for both before a test
 * looks at shapes. Whether there are unsaved changes depends on where the undo stack stands
 * relative to the last save, so several tests save, step, undo and ask again. Recent documents and
 * kept saves live in settings outside the fixture, so they are reset by hand.
 */
#include "editor/document/forms/FormBigData.h"
#include "editor/editing/tests/EditorTest.h"
#include "editor/files/DocumentFiles.h"
#include "editor/settings/DocumentSettings.h"
#include "engine/core/File.h"
#include "engine/core/async/ConcurrencyLimitedExecutor.h"
#include "engine/core/async/MainThread.h"
#include "engine/core/async/PolledExecutor.h"
#include "engine/core/async/ProcessExecutors.h"
#include "sculpt/volume/testing/AnalyticLayers.h"

namespace zq {
namespace {

using Type = EditorDocumentId::Type;

struct Document : EditorTest {
    DocumentServices services{.layers = runtime.manager(), .jobs = asyncExecutor()};
    const Path file{PathRoot::TempDirectory, "Art/Ball.zelt"};

    // These settings outlive the fixture, and saving or opening fills them with temp paths that
    // the next test would otherwise find.
    ~Document() override {
        settings::recentDocuments.set({});
        settings::lastDocumentDirectory.set({});
    }

    /// Opens `path`, and waits until its layers are read.
    void open(const Path& path) {
        auto opened = editor.openDocument(path, services);
        ASSERT_TRUE(opened) << opened.error().text();
        const Result layers = waitAndGet(std::move(opened->layers));
        ASSERT_TRUE(layers) << layers.error().text();
        settle();
    }

    // Node refs from before a reload are no measure for the reloaded scene, so scenes are compared
    // by the node types in visiting order. Poses and shapes need checks of their own.
    std::vector<NodeType> typesBelowRoot() {
        std::vector<NodeType> types;
        graph.visitThroughLinks(graph.root(), [&](NodeRef node) { types.push_back(graph.type(node)); });
        return types;
    }
};

TEST_F(Document, ASavedDocumentOpensAgainCleanAndTheSameUnderItsOwnName) {
    const NodeRef ball = addSphere(kOddPose);
    link(group({ball}), at(1));
    // Taken before saving, as the reference for the distances read back from the file.
    const cow<SculptState> saved = graph.getForm(ball)->layer->publishedState();
    const std::vector<NodeType> types = typesBelowRoot();
    const Pose placed = scenePose(ball);

    ASSERT_TRUE(editor.saveDocument(file, services));
    EXPECT_FALSE(editor.hasUnsavedChanges());
    EXPECT_EQ(editor.documentId(), (EditorDocumentId{.type = Type::Titled, .titledPath = file}));
    EXPECT_EQ(editor.getTitledPath(), file);
    EXPECT_EQ(settings::recentDocuments.get().front(), file.toString());

    // This sphere is not in the file. It makes the document changed before the reload, and the
    // matching list of types afterwards shows that it was dropped.
    addSphere(at(3));
    EXPECT_TRUE(editor.hasUnsavedChanges());
    // What lets go of the open document is told once the file has been read, while that document is still in place.
    int replacing = 0;
    bool unsavedWhenReplaced = false;
    services.beforeReplacing = [&] {
        ++replacing;
        unsavedWhenReplaced = editor.hasUnsavedChanges();
    };
    open(file);
    // The callback refers to locals of this test, so the fixture's services must not keep it.
    services.beforeReplacing = {};
    EXPECT_EQ(replacing, 1);
    EXPECT_TRUE(unsavedWhenReplaced);
    EXPECT_FALSE(editor.hasUnsavedChanges());
    EXPECT_EQ(editor.undoStack().size(), 0u);
    EXPECT_EQ(editor.documentId().titledPath, file);
    EXPECT_EQ(editor.scopeNode(), graph.root());
    EXPECT_EQ(typesBelowRoot(), types);

    NodeRef layer;
    graph.forEachNode([&](NodeRef node) {
        if (graph.type(node) == NodeType::Layer) layer = node;
    });
    // Stops here if no layer came back, before a null ref is used to look up its state.
    ASSERT_TRUE(layer);
    EXPECT_TRUE(test::sameDistances(stateOf(layer).blocks, saved->blocks));
    EXPECT_TRUE(isNear(scenePose(layer), placed, 1e-5f));
}

TEST_F(Document, ADocumentSavedInARunOfLikeStepsIsSavedAgainOnceUndoBringsItBack) {
    // A run of equally named steps folds into one once another step follows it.
    editor.addLayer(step("Place", TransactionFlag::Spammy), {});
    editor.addLayer(step("Place", TransactionFlag::Spammy), at(1));
    // Saved with two steps on the stack. The next step folds them into one, so the same scene then
    // lies at one step instead of two, and a saved position kept as a bare count would no longer
    // match it.
    ASSERT_TRUE(editor.saveDocument(file, services));
    addEmptyLayer();
    ASSERT_EQ(stepCount(), 2u);
    EXPECT_TRUE(editor.hasUnsavedChanges());
    editor.undo();
    EXPECT_FALSE(editor.hasUnsavedChanges()) << "the scene is the one in the file";
    // This undo takes back the folded step with both placed layers, which leads to a scene before
    // the save.
    editor.undo();
    EXPECT_TRUE(editor.hasUnsavedChanges());
}

TEST_F(Document, SelectingIsNoChangeToTheDocumentButWhatFollowsItIs) {
    const NodeRef ball = addSphere(kOddPose);
    ASSERT_TRUE(editor.saveDocument(file, services));
    editor.selectNode(step("Select", TransactionFlag::SelectionOnly), {ball});
    editor.clearSelection(step("Deselect", TransactionFlag::SelectionOnly));
    // The sphere, the selection and the deselection: selecting does make undo steps, though they
    // leave the document unchanged.
    ASSERT_EQ(stepCount(), 3u);
    EXPECT_FALSE(editor.hasUnsavedChanges());
    editor.undo();
    EXPECT_FALSE(editor.hasUnsavedChanges());
    editor.redo();
    EXPECT_FALSE(editor.hasUnsavedChanges());

    // The same selection as an ordinary step, and any real change after selecting, change it.
    editor.selectNode(step("Select"), {ball});
    EXPECT_TRUE(editor.hasUnsavedChanges());
    editor.undo();
    EXPECT_FALSE(editor.hasUnsavedChanges());
    editor.selectNode(step("Select", TransactionFlag::SelectionOnly), {ball});
    // The layer lies above a selection step, which must not hide it. Undoing the layer alone stops
    // at that selection, and the document is clean again.
    addEmptyLayer();
    EXPECT_TRUE(editor.hasUnsavedChanges());
    editor.undo();
    EXPECT_FALSE(editor.hasUnsavedChanges());

    // Saved after selecting, the document is clean before and after that selection.
    ASSERT_TRUE(editor.saveDocument(file, services));
    editor.undo();
    EXPECT_FALSE(editor.hasUnsavedChanges());
}

TEST_F(Document, WhatCannotBeOpenedOrSavedChangesNothing) {
    // Hides the fixture's path, which other tests write to, so that the final check for a missing
    // file speaks for this test alone.
    const Path file(PathRoot::TempDirectory, "Art/Unsaved.zelt");
    addEmptyLayer();
    const std::vector<NodeType> types = typesBelowRoot();
    const EditorDocumentId untitled = editor.documentId();
    int replacing = 0;
    services.beforeReplacing = [&] { ++replacing; };
    {
        const ExpectAssertion noisy("File not found");
        EXPECT_FALSE(editor.openDocument(file.withStem("Missing"), services));
    }
    const Path damaged = file.withStem("Damaged");
    // Opening for writing creates the file and nothing is put in it, so it exists but holds no
    // document.
    ASSERT_TRUE(damaged.open(OpenMode::Write));
    EXPECT_FALSE(editor.openDocument(damaged, services));
    EXPECT_EQ(replacing, 0) << "nothing was told to let go of the open document";

    // An empty path stands for a save the user called off, reported as aborted.
    const Result cancelled = editor.saveDocument({}, services);
    EXPECT_TRUE(cancelled.isAborted());
    {
        // The step stays open until the end of the block, and saving is refused while it does. The
        // layer added within it remains, hence one more type below.
        auto open = step();
        addEmptyLayer();
        EXPECT_FALSE(editor.saveDocument(file, services));
    }
    EXPECT_EQ(typesBelowRoot().size(), types.size() + 1);
    EXPECT_EQ(editor.documentId(), untitled);
    EXPECT_TRUE(editor.hasUnsavedChanges());
    EXPECT_FALSE(file.exists());
}

TEST_F(Document, AStepMadeWhileTheSaveWaitsIsNotCountedAsSaved) {
    addSphere();
    // The write keeps the main thread's queue moving while it waits for the sculpt thread.
    mainThreadExecutor().add([&] { addEmptyLayer(); });
    ASSERT_TRUE(editor.saveDocument(file, services));
    // Runs the queued edit if the save has not already done so, so the stack holds two steps
    // either way. Only the first, the sphere, is in the file, and one undo leads back to it.
    mainThreadExecutor().drain();
    ASSERT_EQ(editor.undoStack().top(), 2u);
    EXPECT_TRUE(editor.hasUnsavedChanges());
    editor.undo();
    EXPECT_FALSE(editor.hasUnsavedChanges());
}

TEST_F(Document, RecoveredWorkCountsAsModifiedAndKeepsItsAutosave) {
    PolledExecutor mainThread;
    SerialExecutor serial(asyncPool());
    const NodeRef ball = addSphere();
    const cow<SculptState> sculpted = graph.getForm(ball)->layer->publishedState();
    ASSERT_TRUE(autosaveIfNeeded(editor, asyncExecutor(), serial, mainThread));
    // The autosave hands work back through the local executor, which moves only when drained here.
    // Without that the wait would not see it finish.
    pumpMainThreadUntil([&] {
        mainThread.drain();
        return !editor.isAutosaveInFlight();
    });
    const Path autosave = makeAutosavePath(editor.documentId());
    // Copied now, because opening the autosave replaces the editor's id.
    const EditorDocumentId crashed = editor.documentId();
    ASSERT_TRUE(autosave.isFile());
    EXPECT_EQ(readAutosaveMetadata(autosave)->untitledTime, crashed.untitledTime);

    open(autosave);
    EXPECT_EQ(editor.documentId().type, Type::Autosave);
    EXPECT_EQ(editor.documentId().resolveOriginal(), crashed);
    EXPECT_TRUE(editor.hasUnsavedChanges());
    EXPECT_EQ(editor.getTitledPath(), Path());
    NodeRef layer = graph.firstChild(graph.root());
    EXPECT_TRUE(test::sameDistances(stateOf(layer).blocks, sculpted->blocks));

    editor.newDocument();
    // Starting a new document must not delete the recovered work from disk, so the test removes
    // the file itself.
    EXPECT_TRUE(autosave.isFile());
    autosave.deleteFile();
}

TEST_F(Document, ANewDocumentThatASaveKeptBesideItsTargetOpensAsThatTargetsRecoveredWork) {
    const Path kept(PathRoot::TempDirectory, "Art/Ball.zelt 000.tmp");
    addSphere();
    ASSERT_TRUE(editor.saveDocument(file, services));
    ASSERT_TRUE(file.copyTo(kept));
    // Records left by an earlier run would make the first open below count as recovered work.
    settings::keptSaves.set({});
    settings::keptSavesToOffer.set({});

    // Unrecorded, a file of that name is a document of its own.
    open(kept);
    EXPECT_EQ(editor.documentId(), (EditorDocumentId{.type = Type::Titled, .titledPath = kept}));

    // The file is the same as before; the record alone turns it from a titled document into
    // recovered work for the target.
    recordKeptSave(kept);
    open(kept);
    const EditorDocumentId target{.type = Type::Titled, .titledPath = file};
    EXPECT_EQ(editor.documentId().type, Type::Autosave);
    EXPECT_EQ(editor.documentId().resolveOriginal(), target);
    EXPECT_TRUE(editor.hasUnsavedChanges()) << "the target does not hold it yet";
    // Later autosaves thus go to the target's own autosave file, not to one named after the kept
    // copy.
    EXPECT_EQ(makeAutosavePath(editor.documentId()), makeAutosavePath(target));

    ASSERT_TRUE(editor.saveDocument(file, services));
    EXPECT_EQ(editor.documentId(), target);
    EXPECT_FALSE(editor.hasUnsavedChanges());
    EXPECT_TRUE(kept.isFile()) << "the file the user was told of stays";
    kept.deleteFile();
    // Pruning drops the record because its file has just been deleted.
    pruneKeptSaves();
    EXPECT_TRUE(settings::keptSaves.get().empty());
    settings::keptSavesToOffer.set({});
}

} // namespace
} // namespace zq
