/*
 * Drives a whole editor through clicks and key taps and checks the bottom bar's rows for export
 * detail. The fixture finds a step button among the drawn items by its icon and its distance from
 * a label. One test checks where the buttons stand; the other groups five layers, clicks plus once
 * and follows the levels through the undo count, a save, a new scene and a reopen. Input takes
 * effect in the frames that follow it, so run() stands between an action and its check.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "editor/document/graph/NodeGraph.h"
#include "editor/editing/Editor.h"
#include "editor/host/Core.h"
#include "editor/input/InteractionArbiter.h"
#include "engine/core/Translations.h"
#include "engine/window/testing/ScriptedDialogs.h"
#include "tests/app/InEditorTest.h"

namespace morvane::test {
namespace {

using namespace zq;

// Bounds the wait for a scene to open, so that an opening that hangs fails the test instead of
// looping forever.
constexpr int kMostFramesToOpen = 600;

struct ExportDetailInEditor : InEditorTest {
    ExportDetailInEditor() : InEditorTest({1680, 1000}) {}

    /// The step button with `icon` that follows the bottom bar's label `label`: the nearest one drawn after its start.
    std::optional<Rect2f> stepAfter(const char* label, zgui::SvgIcon icon) {
        const std::optional<Rect2f> text = findText(label);
        if (!text) return std::nullopt;
        std::optional<Rect2f> nearest;
        float nearestDistance = 1e9f;
        find([&](const zgui::DrawItem& item) {
            if (item.look.icon != icon) return false;
            const Rect2f box = windowBoxOf(item);
            const float away = length(box.center() - text->center());
            // Distance alone could pick a button left of the label, so the left edges are compared
            // too. With a label from x = 100 to 200 and plus buttons starting at 60, 230 and 500,
            // the first is skipped and the one at 230 wins over the one at 500.
            if (box.min.x >= text->min.x && away < nearestDistance) {
                nearest = box;
                nearestDistance = away;
            }
            // No item is ever accepted, so the search goes on past the first match and the
            // captured variables carry the result out.
            return false;
        });
        return nearest;
    }

    std::optional<Rect2f> topologyPlus() { return stepAfter("Action.ExportTopologyDetail", zgui::SvgIcon::Plus); }

    /// The scene's one group, beside the new scene's own layer.
    NodeRef sceneGroup() {
        // A null ref comes back both for no group and for several, so a caller's check for a node
        // also proves that the group is the only one.
        NodeRef found;
        size_t groups = 0;
        for (const NodeRef node : sceneChildren())
            if (graph().type(node) == NodeType::Group) {
                found = node;
                ++groups;
            }
        return groups == 1 ? found : NodeRef{};
    }

    ScriptedDialogs dialogs;
};

TEST_F(ExportDetailInEditor, TheBottomBarsStepButtonsStandOnTheLineOfTheirLabel) {
    click(findText("Setting.ExportMode"));
    run();
    const char* labels[] = {"Action.ExportTopologyDetail", "Action.ExportUVDetail"};
    // Looked up ahead of the loop, because the topology row's buttons are compared with the UV
    // label that comes after them.
    const std::optional<Rect2f> uvLabel = findText(labels[1]);
    ASSERT_TRUE(uvLabel);
    for (const char* label : labels) {
        const std::optional<Rect2f> text = findText(label);
        ASSERT_TRUE(text) << label;
        for (const zgui::SvgIcon icon : {zgui::SvgIcon::Minus, zgui::SvgIcon::Plus}) {
            const std::optional<Rect2f> step = stepAfter(label, icon);
            ASSERT_TRUE(step) << label;
            EXPECT_GE(step->min.x, text->max.x) << label << ": the step follows its label";
            // Together with the next check this puts the label's centre within the button's
            // height: a centre at y = 20 fits a button from 12 to 28.
            EXPECT_LE(step->min.y, text->center().y) << label << ": the step stands on the label's line";
            EXPECT_GE(step->max.y, text->center().y) << label << ": the step stands on the label's line";
            // Comparing pointers is enough here, since the loop variable is copied from this same
            // array.
            if (label == labels[0]) EXPECT_LT(step->max.x, uvLabel->min.x) << "the topology steps come before the UVs";
        }
    }
}

TEST_F(ExportDetailInEditor, PlusOnAGroupOfFiveLayersRaisesEachOnceInOneStepAndASavedSceneReopensWithTheLevels) {
    std::vector<NodeRef> layers;
    {
        std::optional<EditorXaGroup> group = EditorXaGroup::open(document(), "Layers");
        for (int i = 0; i < 5; ++i) {
            layers.push_back(document().addLayer(group, Pose::fromPosition({0.1f * float(i), 0, 0})));
            addBall(document(), group, layers.back());
        }
        // Grouping works on the selection, so it is first emptied and then filled with exactly the
        // five layers.
        document().clearSelection(group);
        for (const NodeRef layer : layers)
            document().selectNode(group, {layer});
        document().groupSelection(group, {});
        group->commit();
    }
    run();
    const NodeRef outer = sceneGroup();
    ASSERT_TRUE(outer) << "the five layers stand in one group";
    ASSERT_TRUE(graph().isSelected(outer));

    click(findText("Setting.ExportMode"));
    run();
    const std::optional<Rect2f> plus = topologyPlus();
    ASSERT_TRUE(plus) << "the bottom bar shows the export-detail rows in the Export mode";
    // Read after the mode change and right before the click, so that the difference belongs to the
    // click alone.
    const size_t before = undoSteps();
    click(plus);
    run();
    EXPECT_EQ(undoSteps(), before + 1) << "one step for all five";
    for (const NodeRef layer : layers)
        EXPECT_EQ(graph().getExportDetail(layer).topoDetail, 1);
    // The level goes to the layers inside; the selected group keeps its own at 0.
    EXPECT_EQ(graph().getExportDetail(outer).topoDetail, 0);

    // TMPDIR must be set, since a std::string cannot be built from a null pointer.
    const Path file = Path::external(std::string(std::getenv("TMPDIR")) + "/Detail levels.zelt");
    // The answer is queued before the shortcut that opens the save dialog.
    dialogs.willChoose({file.toString()});
    editor.user().tap({KeyCode::LeftCtrl, KeyCode::S});
    run();
    ASSERT_TRUE(file.exists());
    // With the old scene gone, the levels read below can only come from the file.
    editor.user().tap({KeyCode::LeftCtrl, KeyCode::N});
    run();
    ASSERT_FALSE(sceneGroup()) << "a new scene";

    editor.core().openScene(file);
    // Opening takes several frames, during which the arbiter blocks all input; the nodes are read
    // only once it lets go.
    for (int frame = 0; g_arbiter->isBlockingAll(); ++frame) {
        ASSERT_LT(frame, kMostFramesToOpen);
        editor.frame();
    }
    run();
    const NodeRef opened = sceneGroup();
    ASSERT_TRUE(opened);
    size_t raised = 0, layersRead = 0;
    for (const NodeRef layer : graph().children(opened)) {
        // Counting the children as well as the raised ones tells a lost layer from a lost level.
        ++layersRead;
        raised += graph().getExportDetail(layer).topoDetail == 1;
    }
    EXPECT_EQ(layersRead, 5u);
    EXPECT_EQ(raised, 5u) << "the opened scene keeps each layer's level";
}

} // namespace
} // namespace morvane::test
