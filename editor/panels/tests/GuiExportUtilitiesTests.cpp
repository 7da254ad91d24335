/*
 * Checks how scopeToNode moves the editor's scope to a node and selects it, which children a scope
 * reports as selected, and which folder an export is offered. The scope is a path of nodes from
 * graph.wuji() down, and the tests build small graphs with groups and links, then compare that
 * path before and after a call. Content shared by links lies outside the root's own tree, so it is
 * reached only through a link and takes two entries in the path, the link and its target.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "editor/editing/Editor.h"
#include "editor/editing/testing/EditorFixture.h"
#include "editor/panels/export/GuiExportUtilities.h"
#include "tests/support/ExpectAssertion.h"

namespace zq {
namespace {

using morvane::Path;
using morvane::PathRoot;

struct ScopeToNode : ::testing::Test, morvane::test::EditorFixture {
    NodeRef camera(NodeRef parent) { return graph.createNode(NodeType::Camera, parent); }

    std::vector<NodeRef> scopeNodes() const {
        std::vector<NodeRef> nodes;
        for (const ScopeElement& element : editor.scopePath().elements)
            nodes.push_back(element.node);
        return nodes;
    }
};

TEST_F(ScopeToNode, ANodeUnderTheRootIsSelectedThereFromAnyScope) {
    const NodeRef loose = camera(graph.root());
    const NodeRef inner = camera(graph.root());
    const NodeRef box = group({inner});
    editor.clearSelection({});
    // The scope starts inside the box, so the call has to leave it again to reach a node under the
    // root.
    ASSERT_TRUE(editor.setScopePath({}, {{graph.wuji()}, {graph.root()}, {box}}));

    EXPECT_TRUE(scopeToNode(editor, {loose}, step(), true));
    EXPECT_EQ(scopeNodes(), (std::vector<NodeRef>{graph.wuji(), graph.root()}));
    EXPECT_TRUE(graph.isSelected(loose));
    EXPECT_FALSE(graph.isSelected(box));
}

TEST_F(ScopeToNode, ANodeInsideAnInstanceIsReachedThroughTheLinkThatShowsItOnlyWhenLinksAreFollowed) {
    const NodeRef part = camera(graph.root());
    const NodeRef inner = group({part});
    const NodeRef shown = link(group({inner}));
    const NodeRef platonic = graph.linkTarget(shown);
    ASSERT_TRUE(graph.isPlatonic(platonic));
    // Of two links to the same content, the later slot is the way in.
    const NodeRef later = graph.createNode(NodeType::Link, graph.root(), platonic);
    ASSERT_GT(later.index, shown.index);
    editor.clearSelection({});
    const std::vector<NodeRef> before = scopeNodes();

    // Without following links the call fails and must leave both the scope and the selection as
    // they were.
    EXPECT_FALSE(scopeToNode(editor, {part}, step(), false));
    EXPECT_EQ(scopeNodes(), before);
    EXPECT_FALSE(graph.isSelected(part));

    EXPECT_TRUE(scopeToNode(editor, {part}, step(), true));
    // The way in goes through the later link, then the shared content that it shows, then the
    // group that holds the part.
    EXPECT_EQ(scopeNodes(), (std::vector<NodeRef>{graph.wuji(), graph.root(), later, platonic, inner}));
    EXPECT_TRUE(graph.isSelected(part));
}

TEST_F(ScopeToNode, ContentThatNoLinkShowsIsReportedAndAStaleNodeGoesToTheRoot) {
    // A group made directly under graph.wuji() is shared content from the start, and here no link
    // shows it.
    const NodeRef unshown = graph.createNode(NodeType::Group, graph.wuji());
    ASSERT_TRUE(graph.isPlatonic(unshown));
    const NodeRef part = camera(unshown);
    const NodeRef inner = camera(graph.root());
    const NodeRef box = group({inner});
    ASSERT_TRUE(editor.setScopePath({}, {{graph.wuji()}, {graph.root()}, {box}}));
    {
        // The report is expected only within this block, so the same message from any later call
        // is not covered by it.
        const morvane::test::ExpectAssertion reported("Unable to find a parent of");
        EXPECT_FALSE(scopeToNode(editor, {part}, step(), true));
    }
    EXPECT_EQ(scopeNodes(), (std::vector<NodeRef>{graph.wuji(), graph.root(), box}));

    const NodeRef gone = camera(graph.root());
    graph.deleteNode(gone);
    editor.clearSelection({});
    // A deleted node counts as success: the scope falls back to the root and nothing is selected
    // there.
    EXPECT_TRUE(scopeToNode(editor, {gone}, step(), true));
    EXPECT_EQ(scopeNodes(), (std::vector<NodeRef>{graph.wuji(), graph.root()}));
    EXPECT_TRUE(editor.childrenInScope(ChildFilter::Selected).empty());
}

TEST_F(ScopeToNode, TheSelectedChildrenOfAnInstanceAreItsSharedContentsInSiblingOrder) {
    const NodeRef first = camera(graph.root());
    const NodeRef unchosen = camera(graph.root());
    const NodeRef last = camera(graph.root());
    const NodeRef shown = link(group({first, unchosen, last}));
    const NodeRef platonic = graph.linkTarget(shown);
    // The Link the scope is entered through holds no children of its own.
    ASSERT_EQ(graph.firstChild(shown), NodeRef{});
    ASSERT_TRUE(editor.setScopePath({}, {{graph.wuji()}, {graph.root()}, {shown}, {platonic}}));
    editor.clearSelection(step());
    // Selected in reverse, last before first, so that the result can only be in order if it
    // follows the siblings and not the clicks.
    editor.selectNode(step(), {last});
    editor.selectNode(step(), {first});

    EXPECT_EQ(selectedChildrenOfScope(editor), (std::vector<NodeRef>{first, last}));
    editor.clearSelection(step());
    EXPECT_TRUE(selectedChildrenOfScope(editor).empty());
}

TEST(ResolveExportFolder, ARememberedEntryIsOfferedWhileItExistsAndTheUsersExportsOtherwise) {
    const Path scratch(PathRoot::TempDirectory, "export-folders");
    // Removes what an earlier run may have left, so that "deleted" does not exist by accident.
    scratch.deleteDirectory();
    ASSERT_TRUE((scratch / "kept").createDirectory());
    (scratch / "deleted").createDirectory();
    (scratch / "deleted").deleteDirectory();
    std::ofstream((scratch / "a file.glb").toString()) << "x";
    const Path exports(PathRoot::UserAssetsDirectory, "Exports");
    // An entry that still exists is offered as it stands, even when it is a file and not a folder.
    // An empty one or one that is gone gives the user's Exports folder.
    const struct {
        std::string remembered;
        Path offered;
    } cases[] = {
        {"", exports},
        {(scratch / "deleted").toString(), exports},
        {(scratch / "kept").toString(), scratch / "kept"},
        {(scratch / "a file.glb").toString(), scratch / "a file.glb"},
    };
    for (const auto& [remembered, offered] : cases)
        EXPECT_EQ(resolveExportFolder(remembered).toString(), offered.toString()) << remembered;
}

} // namespace
} // namespace zq
