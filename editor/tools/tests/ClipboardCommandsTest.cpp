/*
 * Raises the copy and paste signals as the menus do and checks what becomes of the document, the
 * selection, the clipboard and the undo stack. The tests put an entry on the clipboard, by copying
 * or by setting it directly, and let frames run until the commands have acted on it. A paste can
 * stop to ask about materials, in which case the dialog is driven alongside the scene until it is
 * answered. Others cover the viewer's pose kept with a copy, and members of a tree that are pasted
 * into a new one.
 */
#include <gtest/gtest.h>

#include "editor/document/checkpoint/NodeGraphCheckpoint.h"
#include "editor/document/forms/FormBigData.h"
#include "editor/editing/clipboard/ClipboardEntry.h"
#include "editor/tools/tests/ToolsFixture.h"
#include "engine/analytics/testing/RecordingAnalytics.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "tests/support/ExpectAssertion.h"
#include "ui/widgets/notices/ArbiterBlockAllDialog.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace morvane::test {
namespace {

using namespace zq;

/// The move tool, with the pointer over the menus that raise the commands.
struct ClipboardCommands : testing::Test, ToolsFixture {
    ClipboardCommands() {
        pointerInView = false;
        coordinator->setTool(ToolName::Move);
        frames(1);
    }
    // The caller may give the same name twice in different documents; the roughness is what tells
    // two such materials apart.
    NodeRef addLayerWithMaterial(const char* name, float roughness, const Pose& pose = {}) {
        const NodeRef layer = addSphere(pose, 0.1f);
        graph.setMaterial(layer, MaterialList::makeWritable(graph.sharedMaterials())
                                     .addMaterial({.name = LocId::literal(name), .roughness = roughness}));
        return layer;
    }
    /// A tree at `pose` with a cube in it, entered, and the cube copied.
    NodeRef copyAPrimitiveOfATree(const Pose& pose, float resolution) {
        const NodeRef tree = editor.addCsgTree(step("Tree"), editor.scopeNode(), pose, resolution);
        addPrimitive(tree, PrimClass::Cuboid, Vec3(0.1f), pose);
        // The tree is entered before the copy, so that the clipboard entry records it as the scope
        // its members came from.
        EXPECT_TRUE(editor.scopeIn(step("In"), {tree}));
        select(children(tree));
        frames(1);
        g_signals.raise(Signal::Copy);
        runInput();
        return tree;
    }
    /// Whether `node` is a CSG tree other than `copiedFrom`.
    bool isANewTree(NodeRef node, NodeRef copiedFrom) const {
        // The type alone would not do, since the tree that was copied from has the same one.
        return graph.type(node) == NodeType::DynamicCsgTree && !node.isSameHandle(copiedFrom);
    }
    // The layer must have a material that is in the document's list, as the result of the search
    // is used without a check.
    float roughnessOf(NodeRef layer) const { return graph.materials().find(graph.getMaterial(layer))->roughness; }

    /// A new document with a layer of its own "clay", and on the clipboard a scene of another document whose layer at
    /// `pose` has a "clay" of other values. Gives the document's own layer.
    NodeRef clipboardOfAnotherDocumentsClay(const Pose& pose = {}) {
        editor.deleteSelected(step("Without the first layer"));
        addLayerWithMaterial("clay", 0.1f, pose);
        // Captured before newDocument, while the other document is still the editor's.
        std::unique_ptr<NodeGraphCheckpoint> other = NodeGraphCheckpoint::capture(graph);
        other->freshGenerations = false;
        editor.newDocument();
        // The coordinator is made anew for the new document, so the move tool has to be chosen
        // again below.
        coordinator.emplace(editor, false, sessionState);
        editor.deleteSelected(step("Without the first layer"));
        const NodeRef own = addLayerWithMaterial("clay", 0.8f);
        coordinator->setTool(ToolName::Move);
        editor.setClipboard(ClipboardEntry::fromSnapshot(std::move(other)));
        frames(1);
        return own;
    }

    /// Drives the dialogs that hold the scene, from here on.
    void watchDialogs() {
        clock.reset();
        dialog.emplace([] { ArbiterBlockAllDialog::instance()._add(); });
    }
    // The scene's frame comes first, so that a question raised by a command is there when the
    // dialog's frame is drawn.
    void next() {
        frames(1);
        dialog->frame();
    }
    // The button must be on show, as its box gives the place to click. Pointing, pressing and
    // releasing each take a frame of their own, and the input that runs at the end lets the
    // waiting command act on the answer.
    void click(const char* button) {
        dialog->input.pointer = dialog->boxOf(button).center();
        next();
        dialog->input.primary = {.pressed = true, .held = true};
        next();
        dialog->input.primary = {.released = true};
        next();
        runInput();
    }

    // Empty until watchDialogs is called; next and click use it unchecked, so that call has to
    // come first.
    std::optional<zgui::test::GuiDriver> dialog;
    std::vector<NodeRef> topLevel() const { return children(graph.root()); }
};

TEST_F(ClipboardCommands, APasteWithAClashingMaterialHoldsTheSceneUntilTheUserAnswers) {
    // A scene of another document, whose "clay" is not this document's "clay".
    const NodeRef own = clipboardOfAnotherDocumentsClay();
    const size_t steps = editor.undoStack().top();

    watchDialogs();
    g_signals.raise(Signal::Paste);
    // Several frames without an answer: the paste must wait with the scene blocked, and neither
    // add a node nor leave an undo step.
    for (int frame = 0; frame < 3; ++frame)
        next();
    EXPECT_TRUE(dialog->shows("Material \"clay\" already exists"));
    EXPECT_TRUE(arbiter.isBlockingAll());
    EXPECT_EQ(topLevel().size(), 1u);
    EXPECT_EQ(editor.undoStack().top(), steps);

    click("Keep");
    EXPECT_FALSE(arbiter.isBlockingAll());
    const std::vector<NodeRef> top = topLevel();
    ASSERT_EQ(top.size(), 2u);
    // The pasted layer comes last among the children of the root, behind the document's own.
    const NodeRef pasted = top.back();
    // The document's own material stays what it was, and the paste uses it.
    EXPECT_EQ(graph.getMaterial(pasted), graph.getMaterial(own));
    // The clashing material on the clipboard has a roughness of 0.1, so 0.8 shows that it did not
    // overwrite this one.
    EXPECT_EQ(roughnessOf(own), 0.8f);
    EXPECT_TRUE(graph.isSelected(pasted));
    EXPECT_FALSE(graph.isSelected(own));
    // The answer and the paste together are one step, so a single undo takes the layer away again,
    // and the question does not come back with it.
    EXPECT_EQ(editor.undoStack().top(), steps + 1);
    ASSERT_TRUE(editor.undo());
    EXPECT_EQ(topLevel().size(), 1u);
    next();
    EXPECT_FALSE(dialog->shows("Material \"clay\" already exists"));
}

TEST_F(ClipboardCommands, ACopyWhileAPasteAsksAboutItsMaterialsLeavesThatPasteItsOwnEntry) {
    // The other document's layer stands at x = 2 and the document's own at the origin, so the
    // position of the pasted layer tells which entry it was made from.
    const NodeRef own = clipboardOfAnotherDocumentsClay(Pose::fromPosition({2, 0, 0}));
    const ClipboardEntryRef pasted = editor.clipboard();
    // Selected, so that it can be copied while the paste holds the scene.
    select({own});
    frames(1);

    watchDialogs();
    g_signals.raise(Signal::Paste);
    for (int frame = 0; frame < 3; ++frame)
        next();
    ASSERT_TRUE(dialog->shows("Material \"clay\" already exists"));
    // The copy replaces the clipboard while the paste is still waiting for its answer.
    g_signals.raise(Signal::Copy);
    next();
    const ClipboardEntryRef copied = editor.clipboard();
    ASSERT_NE(copied, pasted);

    click("Keep");
    ASSERT_FALSE(arbiter.isBlockingAll());
    const std::vector<NodeRef> top = topLevel();
    ASSERT_EQ(top.size(), 2u);
    // The other document's layer, where it stood there, with the answer given about its clay.
    EXPECT_EQ(graph.getLocalPose(top.back()).position, Vec3(2, 0, 0));
    EXPECT_EQ(graph.getMaterial(top.back()), graph.getMaterial(own));
    // Finishing the paste must not put its own entry back over the newer copy.
    EXPECT_EQ(editor.clipboard(), copied);
}

TEST_F(ClipboardCommands, ACopyKeepsWhereTheViewerStoodInTheScopeTheHeadWhileTheHeadsetShowsTheScene) {
    const NodeRef layer = addSphere({}, 0.1f);
    editor.clearSelection(step("Nothing selected"));
    editor.selectNode(step("The layer"), {layer});
    frames(1);
    const Pose head{quatFromAxisAngle({0, 0, 1}, 0.5f), {0.3f, -0.6f, 0.2f}, 1};
    // With no headset pose the desk camera stands in as the viewer; otherwise the head is taken
    // and the camera plays no part.
    const struct {
        const char* name;
        std::optional<Pose> viewer;
        Pose expected;
    } cases[] = {{"at the desk", std::nullopt, camera.pose}, {"in the headset", head, head}};
    for (const auto& [name, shownViewer, expected] : cases) {
        viewer = shownViewer;
        g_signals.raise(Signal::Copy);
        frames(2);
        ASSERT_TRUE(editor.clipboard()) << name;
        // The entry keeps the viewer relative to the scope and not to the scene, so the expected
        // pose is brought into the scope before it is compared.
        const Pose anchor = editor.sceneFromScope().inverse() * expected;
        EXPECT_LT(distance(editor.clipboard()->viewPose.position, anchor.position), 1e-5f) << name;
        EXPECT_LT(distance(editor.clipboard()->viewPose.rotation.xyz(), anchor.rotation.xyz()), 1e-5f) << name;
    }
}

TEST_F(ClipboardCommands, MembersOfATreeThatIsGoneArePastedIntoANewTreeLikeItAsOneStep) {
    const Pose treePose = Pose::fromPosition({0.25f, 0, 0.5f});
    // Twice kResolution, so that a new tree made with that value instead of the copied one would
    // be noticed.
    const float resolution = 2 * kResolution;
    const NodeRef tree = copyAPrimitiveOfATree(treePose, resolution);
    ASSERT_TRUE(editor.clipboard());

    // The scope is left before its tree is selected and deleted from outside.
    editor.scopeOut(step("Out"));
    select({tree});
    editor.deleteSelected(step("Delete the tree"));
    frames(1);
    const size_t before = topLevel().size();
    const size_t steps = editor.undoStack().top();
    // Made just before the paste, so the events of the steps above are not among those compared.
    analytics::test::RecordingAnalytics analytics;
    g_signals.raise(Signal::Paste);
    runInput();
    frames(2);

    // The paste also enters the tree it makes, so the current scope is the new tree.
    const NodeRef made = editor.scopeNode();
    ASSERT_TRUE(isANewTree(made, tree));
    // The old tree is gone from the document, so its pose and voxel size can only come from what
    // the clipboard kept.
    EXPECT_EQ(graph.getLocalPose(made), treePose);
    EXPECT_EQ(graph.getForm(made)->getVoxelSize(), resolution);
    ASSERT_EQ(children(made).size(), 1u);
    EXPECT_EQ(graph.getPrimitive(children(made).front()).type, PrimClass::Cuboid);
    EXPECT_TRUE(graph.isSelected(children(made).front()));
    EXPECT_EQ(hooks.infoToasts.back(), LocId("Message.AutoPrimitiveContainer"));
    EXPECT_EQ(analytics.types(), std::vector<std::string>{"success/csg-tree"});
    // Making the tree, entering it and pasting into it are one step, and one undo removes them
    // all.
    EXPECT_EQ(editor.undoStack().top(), steps + 1);
    ASSERT_TRUE(editor.undo());
    EXPECT_EQ(topLevel().size(), before);
}

TEST_F(ClipboardCommands, MembersOfATreeWhoseTreeTheClipboardCannotNameAreReportedAndStillPastedIntoANewTree) {
    const NodeRef tree = copyAPrimitiveOfATree(Pose::fromPosition({0.25f, 0, 0}), Editor::kDefaultResolution);
    ASSERT_TRUE(editor.clipboard());
    // The path that the members were copied from no longer reaches their tree.
    auto lost = std::make_shared<ClipboardEntry>(*editor.clipboard());
    lost->scopePath.elements.pop_back();
    editor.setClipboard(lost);
    editor.scopeOut(step("Out"));
    frames(1);
    const size_t steps = editor.undoStack().top();

    {
        // Both reports are expected once each, and only during the paste. The command goes on
        // after them, and the new tree is checked once the block has ended.
        const ExpectAssertion noRoot("should always have a csg tree root", 1);
        const ExpectAssertion reported("Failed to get csg root info from clipboard", 1);
        g_signals.raise(Signal::Paste);
        runInput();
        frames(2);
    }
    const NodeRef made = editor.scopeNode();
    // The old tree still exists here, but the shortened path no longer leads to it, so a new one
    // is made all the same.
    ASSERT_TRUE(isANewTree(made, tree));
    ASSERT_EQ(children(made).size(), 1u);
    EXPECT_EQ(graph.getPrimitive(children(made).front()).type, PrimClass::Cuboid);
    EXPECT_EQ(editor.undoStack().top(), steps + 1);
}

} // namespace
} // namespace morvane::test
