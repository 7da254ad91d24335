/*
 * Runs the conversion of models to layers through its signal and checks what it leaves in the
 * graph, the undo stack, the toasts and the analytics. The fixture puts two selected nodes in the
 * scope; a test notes the stack's top, raises the signal, and runs frames while the arbiter
 * reports the scene as blocked before it reads the outcome. The tests cover a success, a request
 * made while another step is open, a cancel part way, and a selection in which one node converts
 * and another fails.
 */
#include <gtest/gtest.h>

#include "editor/document/forms/FormBigData.h"
#include "editor/document/stores/ModelBigData.h"
#include "editor/settings/EditingSettings.h"
#include "editor/tools/tests/BoxMesh.h"
#include "editor/tools/tests/ToolsFixture.h"
#include "engine/analytics/testing/RecordingAnalytics.h"
#include "engine/core/progress/ProgressTracker.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/mesh/Mesh.h"

namespace morvane::test {
namespace {

using namespace zq;

// The cube is thus 0.2 on a side, with a volume of 8 * 0.001 = 0.008.
constexpr float kHalf = 0.1f;

/// A closed cube of half extent `kHalf` about the origin.
std::shared_ptr<const Mesh> cubeMesh() {
    return boxMesh(Vec3(kHalf));
}

/// Two Model nodes in the scope that show one cube, at the origin and beside it.
struct ModelConversion : testing::Test, ToolsFixture {
    // Set by the constructor. The cubes reach 0.1 to each side of centres 0.5 apart, which leaves
    // a gap of 0.3 between them.
    NodeRef first, second;

    ModelConversion() {
        // Few voxels, to keep the conversion quick.
        settings::meshToMorvaneResolution.set(64);
        // Both nodes get this one handle, which is why the first test can expect the two layers to
        // share a form.
        const ModelHandle model = ModelBigData::instance().create(cubeMesh());
        {
            auto undoStep = step("Models");
            undoStep->checkpoint();
            for (NodeRef* node : {&first, &second}) {
                *node = graph.createNode(NodeType::Model, editor.scopeNode());
                graph.setModel(*node, model);
            }
            graph.setLocalPose(second, Pose::fromPosition({0.5f, 0, 0}));
        }
        // Made after the step above has closed with its braces, as the conversion works on what is
        // selected.
        select({first, second});
        runInput();
    }
};

TEST_F(ModelConversion, ModelsBecomeLayersOfOneSharedFormWithTheMeshesVolumeAndUndoInOneStep) {
    const size_t steps = editor.undoStack().top();
    analytics::test::RecordingAnalytics analytics;
    g_signals.raise(Signal::ConvertToMorvane);
    runInput();
    // The conversion runs on over later frames, so nothing about its outcome is read until the
    // arbiter has let go of the scene.
    while (arbiter.isBlockingAll())
        frames(1);
    // The whole list is compared: two nodes on one model give a single event, not one each.
    EXPECT_EQ(analytics.types(), std::vector<std::string>{"success/static-mesh-to-morvane"});
    ASSERT_EQ(graph.type(first), NodeType::Layer);
    ASSERT_EQ(graph.type(second), NodeType::Layer);
    EXPECT_EQ(graph.getForm(first), graph.getForm(second));
    EXPECT_EQ(graph.getLocalPose(second).position, Vec3(0.5f, 0, 0));
    // (2 * 0.1)^3 = 0.008; the 2% tolerance below allows for the surface being made of few voxels.
    const double volume = 8 * kHalf * kHalf * kHalf;
    EXPECT_NEAR(volumeOf(first), volume, 0.02 * volume);
    EXPECT_EQ(hooks.infoToasts.back(), LocId("Edit.MeshToSdfDone"));
    EXPECT_EQ(editor.undoStack().top(), steps + 1);
    ASSERT_TRUE(editor.undo());
    EXPECT_EQ(graph.type(first), NodeType::Model);
    EXPECT_EQ(graph.type(second), NodeType::Model);
}

TEST_F(ModelConversion, AConversionAskedForDuringASelectionStrokeIsLeftWithoutAnInternalError) {
    const size_t steps = editor.undoStack().top();
    {
        // The conversion needs the scene to itself, and the stroke's step holds it until the button is let go.
        std::optional<EditorXaGroup> stroke = step("Selection", TransactionFlag::SelectionOnly);
        g_signals.raise(Signal::ConvertToMorvane);
        runInput();
        // Checked while `stroke` is still open: the request has neither taken the scene nor put up
        // a progress task.
        EXPECT_FALSE(arbiter.isBlockingAll());
        EXPECT_TRUE(coordinator->progressTasks().empty());
    }
    EXPECT_EQ(graph.type(first), NodeType::Model);
    EXPECT_EQ(editor.undoStack().top(), steps);
}

TEST_F(ModelConversion, ACancelledConversionLeavesTheModelsAndNoUndoStep) {
    const size_t steps = editor.undoStack().top();
    analytics::test::RecordingAnalytics analytics;
    g_signals.raise(Signal::ConvertToMorvane);
    frames(1);
    // Stops the test before `front()` is called on an empty list, should the conversion not have
    // started within the frame.
    ASSERT_FALSE(coordinator->progressTasks().empty());
    coordinator->progressTasks().front().tracker->getCancellable().cancel();
    runInput();
    while (arbiter.isBlockingAll())
        frames(1);
    EXPECT_EQ(graph.type(first), NodeType::Model);
    EXPECT_EQ(graph.type(second), NodeType::Model);
    EXPECT_EQ(hooks.neutralToasts, std::vector<LocId>{"Edit.MeshToSdfCanceled"});
    EXPECT_TRUE(hooks.infoToasts.empty());
    EXPECT_EQ(editor.undoStack().top(), steps);
    EXPECT_EQ(analytics.types(), std::vector<std::string>{"cancel/static-mesh-to-morvane"});
}

TEST_F(ModelConversion, AModelThatCannotConvertTakesTheTreeConvertedBesideItBackAndSaysSo) {
    auto undoStep = step("Tree");
    const NodeRef tree = editor.addCsgTree(undoStep, editor.scopeNode(), {}, kResolution);
    undoStep.reset();
    addPrimitive(tree, PrimClass::Cuboid, Vec3(kHalf));
    // A box without extent encloses nothing.
    const NodeRef flat = graph.createNode(NodeType::Model, editor.scopeNode());
    {
        auto models = step("Flat model");
        models->checkpoint();
        graph.setModel(flat, ModelBigData::instance().create(boxMesh(Vec3(0))));
    }
    // The fixture's two models are left out of this selection, so `first` must still be a model at
    // the end.
    select({tree, flat});
    runInput();
    const size_t steps = editor.undoStack().top();
    analytics::test::RecordingAnalytics analytics;
    g_signals.raise(Signal::ConvertToMorvane);
    runInput();
    while (arbiter.isBlockingAll())
        frames(1);
    // The tree's success is recorded before the failure of `flat` undoes it, so both events
    // appear, in this order.
    EXPECT_EQ(analytics.types(),
              (std::vector<std::string>{"success/csg-tree-to-morvane", "error/static-mesh-to-morvane"}));
    EXPECT_EQ(hooks.toasts, std::vector<LocId>{"Edit.MeshToSdfFail"});
    EXPECT_TRUE(hooks.infoToasts.empty());
    // Same node, same type: the tree is back as it was, and the unchanged top of the stack shows
    // that no step was left for it.
    EXPECT_TRUE(graph.contains(tree));
    EXPECT_EQ(graph.type(tree), NodeType::DynamicCsgTree);
    EXPECT_EQ(graph.type(flat), NodeType::Model);
    EXPECT_EQ(graph.type(first), NodeType::Model);
    EXPECT_EQ(editor.undoStack().top(), steps);
}

} // namespace
} // namespace morvane::test
