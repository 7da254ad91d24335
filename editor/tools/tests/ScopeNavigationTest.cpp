/*
 * Builds a small nested scene and checks where the outliner's scope commands lead. The fixture
 * makes the nodes and a hook that marks the outliner as hovered; each test raises a signal, runs
 * the input and reads back the scope node. The commands take effect only while that hook is set,
 * so a test switches them off by emptying it.
 */
#include <gtest/gtest.h>

#include "editor/tools/tests/ToolsFixture.h"

namespace morvane::test {
namespace {

using namespace zq;

/// A group at the top holding a layer, a camera and a group of its own; the pointer rests on the outliner.
struct ScopeNavigation : testing::Test, ToolsFixture {
    NodeRef layer, camera, inner, outer;

    ScopeNavigation() {
        pointerInView = false;
        editor.deleteSelected(step("Without the first layer"));
        layer = addSphere({}, 0.1f);
        camera = editor.addCamera(step("Camera"), Pose::fromPosition({0, -1, 0}), {.camType = CameraType::Perspective});
        inner = group({addSphere(Pose::fromPosition({0.4f, 0, 0}), 0.1f)});
        // The inner group has to exist before it can become a child here.
        outer = group({layer, camera, inner});
        editor.clearSelection({});
        coordinator->setTool(ToolName::Move);
        frames(1);
        interactions = [this] { arbiter.setAwake(Interaction::OutlinerHover); };
    }
    /// The outliner's scope command on the row of `node`, a child of `outer`.
    void scopeInRow(NodeRef node) {
        // The path runs from the top down, and its last element is the row the command acts on.
        editor.outlinerPath = {.elements = {{graph.wuji()}, {graph.root()}, {outer}, {node}}};
        g_signals.raise(Signal::OutlinerScopeIn);
        runInput();
    }
};

TEST_F(ScopeNavigation, TheOutlinersScopeCommandSculptsALayerFromItsScopeAndEntersOtherRows) {
    const struct {
        NodeRef* row;
        NodeRef* scope;
        /// Null when nothing is to be selected.
        NodeRef* selected;
        ToolName tool;
    } cases[] = {
        {&layer, &outer, &layer, ToolName::Morvane},
        {&camera, &outer, nullptr, ToolName::Move},
        {&inner, &inner, nullptr, ToolName::Move},
    };
    for (const auto& [row, scope, selected, tool] : cases) {
        // The previous case leaves the scope inside `outer`, and the layer's case also changes the
        // tool, so both are reset.
        editor.setScopePath(step("Back to the top"), {{graph.wuji()}, {graph.root()}});
        coordinator->setTool(ToolName::Move);
        frames(1);
        scopeInRow(*row);
        EXPECT_EQ(editor.scopeNode(), *scope) << graph.getDisplayName(*row).text();
        EXPECT_EQ(toolName(), tool) << graph.getDisplayName(*row).text();
        if (selected) EXPECT_TRUE(graph.isSelected(*selected));
    }
}

TEST_F(ScopeNavigation, OutsideTheOutlinerItsScopeCommandsDoNothing) {
    interactions = {};
    scopeInRow(inner);
    EXPECT_EQ(editor.scopeNode(), graph.root());
    // Scoping in directly needs no hover; without it the scope would already be the root and the
    // check below would prove nothing.
    ASSERT_TRUE(editor.scopeIn(step("In"), {outer}));
    frames(1);
    g_signals.raise(Signal::OutlinerScopeOut);
    runInput();
    EXPECT_EQ(editor.scopeNode(), outer);

    // With the hover back, the same signal climbs one level, from `outer` to the root.
    interactions = [this] { arbiter.setAwake(Interaction::OutlinerHover); };
    g_signals.raise(Signal::OutlinerScopeOut);
    runInput();
    EXPECT_EQ(editor.scopeNode(), graph.root());
}

} // namespace
} // namespace morvane::test
