/*
 * Checks copying, pasting and splitting: where pasted nodes land, what links and materials turn
 * into, and what is refused. Tests copy a selection through the editor, or capture a whole
 * document as if it were an imported file, and paste the entry in another scope or document. Where
 * materials of the same name differ, a strategy gathers the user's answers before the paste and is
 * then handed to it. The last tests cover splitting primitives into a new tree and carrying the
 * scope path along into the copy.
 */
#include "editor/editing/clipboard/CsgSubset.h"
#include "editor/editing/clipboard/MaterialStrategy.h"
#include "editor/editing/clipboard/Paste.h"
#include "editor/editing/status/ActionAvailability.h"
#include "editor/editing/tests/EditorTest.h"
#include "tests/support/LogCapture.h"

namespace zq {
namespace {

struct Clipboard : EditorTest {
    // Needs a filled clipboard and a paste that yields at least one node, as it takes the first
    // without looking. Tests of refused or partial pastes call the editor or pasteClipboardEntry()
    // instead.
    NodeRef paste() { return editor.pasteClipboard(step(), *editor.clipboard()).front().node; }

    // The roughness serves as a fingerprint: after a paste it tells which of two materials with
    // the same name a layer uses.
    NodeRef addLayerWithMaterial(const char* name, float roughness) {
        const NodeRef layer = addEmptyLayer();
        graph.setMaterial(layer, MaterialList::makeWritable(graph.sharedMaterials())
                                     .addMaterial({.name = LocId::literal(name), .roughness = roughness}));
        return layer;
    }
};

TEST_F(Clipboard, ASelectedCopyKeepsItsScenePoseInsideATransformedLink) {
    const NodeRef shownBy = link(addEmptyLayer(), kOddPose);
    const NodeRef layer = addEmptyLayer(at(1, 2, 3));
    select({layer});
    editor.setMirrorOnSelection(step(), true);
    // The mirror gives the layer a second copy, and index 1 picks that one rather than the layer
    // as it was placed.
    editor.selectNode(step(), {layer, 1});
    ASSERT_TRUE(editor.copySelection());

    editor.scopeIn(step(), {shownBy});
    const NodeRef pasted = paste();
    // The new node lies inside a link with an odd pose, so its local pose must cancel the link's
    // to match the copy in the scene. It stands for that one copy, which is why it doesn't repeat
    // itself again.
    EXPECT_TRUE(isNear(scenePose(pasted), scenePose(layer, 1), 1e-5f));
    EXPECT_FALSE(graph.getRepetitions(pasted).mirrorEnable);
    EXPECT_EQ(selection(), Nodes{pasted});
}

TEST_F(Clipboard, APastedRootKeepsItsRepetitionOnlyWhereTheScopesOriginIsTheCopysWithinTheTolerances) {
    const NodeRef repeated = addEmptyLayer();
    select({repeated});
    editor.setMirrorOnSelection(step(), true);
    ASSERT_TRUE(editor.copySelection());
    const auto turn = [](float degrees) { return Pose{quatFromAxisAngle(Vec3::unitZ(), toRadians(degrees)), {}, 1}; };
    // Most rows come in pairs just inside and just outside a tolerance: the turn's limit lies
    // between 2.9 and 3.1 degrees, the scale's between 0.09 and 0.11 % and the distance's between
    // half a millimetre and two. The whole turn checks that a quaternion and its negative count as
    // the same rotation.
    const struct {
        const char* what;
        Pose origin;
        bool kept;
    } cases[] = {
        {"the same origin", {}, true},
        {"a whole turn, whose quaternion has the other sign", turn(360), true},
        {"a turn of 2.9 degrees", turn(2.9f), true},
        {"a turn of 3.1 degrees", turn(3.1f), false},
        {"a scale 0.09 % larger", {Quat(), {}, 1.0009f}, true},
        {"a scale 0.11 % larger", {Quat(), {}, 1.0011f}, false},
        {"half a millimetre away", at(0.0005f), true},
        {"two millimetres away", at(0.002f), false},
    };
    for (const auto& [what, origin, kept] : cases) {
        // The link carries the row's pose, so scoping into it moves the scope's origin by just
        // that much from the one at the copy.
        const NodeRef shownBy = link(addEmptyLayer(), origin);
        ASSERT_TRUE(editor.scopeIn(step(), {shownBy})) << what;
        EXPECT_EQ(graph.getRepetitions(paste()).mirrorEnable, kept) << what;
        // Back at the root, so that the next row's link isn't made inside this one and their poses
        // don't add up.
        ASSERT_TRUE(editor.scopeOut(step())) << what;
    }
}

TEST_F(Clipboard, CopiesFollowTheLastSelectedNodeInCopyOrderAndAnEmptyCopyKeepsTheClipboard) {
    const NodeRef a = addEmptyLayer(), b = addEmptyLayer(), c = addEmptyLayer(), d = addEmptyLayer();
    // Selected in the reverse of their order in the scene, to show that the order of the clicks
    // doesn't matter.
    select({c, a});
    ASSERT_TRUE(editor.copySelection());
    const std::shared_ptr<const ClipboardEntry> copied = editor.clipboard();
    const std::vector<ClipboardNode> pasted = editor.pasteClipboard(step(), *copied);
    ASSERT_EQ(pasted.size(), 2u);
    // The pasted pair follows c, the later of the two among the children, although a was selected
    // last. d, which wasn't copied, moves behind them.
    EXPECT_EQ(children(graph.root()), (Nodes{a, b, c, pasted[0].node, pasted[1].node, d}));
    EXPECT_EQ(selection(), (Nodes{pasted[0].node, pasted[1].node}));

    editor.clearSelection(step());
    {
        const ExpectAssertion nothing{"Invalid: nothing selected?"};
        EXPECT_FALSE(editor.copySelection());
    }
    // The same entry and not an equal one: the failed copy hasn't touched the clipboard.
    EXPECT_EQ(editor.clipboard(), copied);
}

TEST_F(Clipboard, LinksShareTheirTargetOrBringItBackOnce) {
    const NodeRef first = link(addEmptyLayer());
    // link() leaves its new link selected, so this copies the link and not its target.
    editor.copySelection();
    const NodeRef second = paste();
    EXPECT_EQ(graph.linkTarget(second), graph.linkTarget(first));

    select({first, second});
    editor.copySelection();
    editor.deleteSelected(step());
    // The frame's clean-up takes the original away with its last link.
    editor.collectGarbage(false);
    // The target has to be gone from the graph at this point. Otherwise the paste would simply
    // find it again and bring nothing back.
    ASSERT_EQ(children(graph.wuji()), Nodes{graph.root()});
    // Pasting the old entry has to recreate the target. The refreshed entry refers to the new one,
    // so a second paste shares it instead of making another.
    const PasteResult result = pasteClipboardEntry(step(), editor, *editor.clipboard(), {.refresh = true});
    ASSERT_TRUE(result.refreshedEntry);
    editor.pasteClipboard(step(), *result.refreshedEntry);
    ASSERT_EQ(children(graph.wuji()).size(), 2u);
    // Two links from each of the two pastes, all to the one target that was brought back.
    EXPECT_EQ(graph.linkCount(graph.getLastChild(graph.wuji())), 4);
}

TEST_F(Clipboard, LinksThatCopyTheirTargetsStillShareThoseListedAsShared) {
    const NodeRef listed = link(addEmptyLayer()), unlisted = link(addEmptyLayer());
    select({listed, unlisted});
    ASSERT_TRUE(editor.copySelection());
    const NodeRef listedTarget = graph.linkTarget(listed), unlistedTarget = graph.linkTarget(unlisted);

    // Link targets are to be copied, apart from the one listed. The first link therefore keeps its
    // target and the second gets a new one.
    const PasteResult result = pasteClipboardEntry(step(), editor, *editor.clipboard(),
                                                   {.copyLinkTargets = true, .sharedLinkTargets = {listedTarget}});
    ASSERT_EQ(result.nodes.size(), 2u);
    EXPECT_EQ(graph.linkTarget(result.nodes[0].node), listedTarget);
    const NodeRef copiedTarget = graph.linkTarget(result.nodes[1].node);
    EXPECT_TRUE(copiedTarget && copiedTarget != unlistedTarget);
    EXPECT_TRUE(graph.isPlatonic(copiedTarget));
    // Exactly one target has been added, at the end, and both old ones remain.
    EXPECT_EQ(children(graph.wuji()), (Nodes{graph.root(), listedTarget, unlistedTarget, copiedTarget}));
}

TEST_F(Clipboard, AStaleMaterialHandleFallsBackWithoutTakingTheLiveMaterialOfItsSlot) {
    // Takes the first place in the list, so that the fallback to the first used material can't be
    // mistaken for the clay.
    addLayerWithMaterial("pad", 0.4f);
    const NodeRef stale = addLayerWithMaterial("clay", 0.3f);
    const MaterialHandle clay = graph.getMaterial(stale);
    const NodeRef live = addEmptyLayer();
    graph.setMaterial(live, clay);
    select({stale, live});
    ASSERT_TRUE(editor.copySelection());

    // The first layer names the clay's slot with a generation that the slot no longer has.
    auto snapshot = std::make_shared<NodeGraphCheckpoint>(*editor.clipboard()->snapshot);
    // The slot stays the same and only the generation is off, so a lookup by slot alone would
    // wrongly find the clay. The cast keeps the sum within the field's 16 bits, where the largest
    // value wraps to 0.
    snapshot->material[stale.index].generation = uint16_t(clay.generation + 1);
    ClipboardEntry entry = *editor.clipboard();
    entry.snapshot = snapshot;
    select({});
    const test::LogCapture log(LogLevel::Severe);
    const PasteResult result = pasteClipboardEntry(step(), editor, entry);
    ASSERT_EQ(result.nodes.size(), 2u);
    EXPECT_EQ(log.count("Clipboard not self-consistent; missing material"), 1);
    EXPECT_EQ(graph.getMaterial(result.nodes[0].node), graph.materials().firstUsedHandle());
    // The live handle of the same slot still resolves, even though the stale one was met first.
    EXPECT_EQ(graph.getMaterial(result.nodes[1].node), clay);
}

TEST_F(Clipboard, ADamagedSnapshotPastesWhatItCanReadAndReportsTheRest) {
    const NodeRef a = addEmptyLayer(), b = addEmptyLayer(), c = addEmptyLayer();
    const NodeRef shownBy = link(addEmptyLayer());
    const NodeRef holder = group({a, b, c, shownBy});
    ASSERT_EQ(children(holder), (Nodes{a, b, c, shownBy}));
    select({holder});
    ASSERT_TRUE(editor.copySelection());
    // Three past the number of slots, so it can't name a slot of this snapshot.
    const uint32_t beyond = editor.clipboard()->snapshot->count() + 3;

    using Snapshot = NodeGraphCheckpoint;
    // Each row damages one thing in a copy of a sound snapshot. The group has four children, a, b,
    // c and a link. The expected count shows how far the damage reaches: a free second child
    // leaves just the first, a ring closing on b leaves a, b and c, and a bad link costs that link
    // alone.
    const struct {
        const char* damage;
        std::function<void(Snapshot&, ClipboardEntry&)> apply;
        std::vector<const char*> reports;
        /// How many children the pasted group has; -1 when nothing is pasted.
        int children;
    } cases[] = {
        {"a copied node beyond the slots",
         [&](Snapshot&, ClipboardEntry& e) { e.nodes[0].node.index = beyond; },
         {"Bad nr (oob)"},
         -1},
        {"a free child", [&](Snapshot& s, ClipboardEntry&) { s.items[b.index].genId = kNoIdx; }, {"Bad nr (free)"}, 1},
        {"a child whose own child is the group",
         [&](Snapshot& s, ClipboardEntry&) { s.firstChild[b.index] = holder.index; },
         {"Unexpected cycle!"},
         4},
        {"a ring that does not close",
         [&](Snapshot& s, ClipboardEntry&) { s.nextSibling[c.index] = b.index; },
         {"Unexpected cycle!"},
         3},
        {"a link to a slot beyond the others",
         [&](Snapshot& s, ClipboardEntry&) { s.linkTarget[shownBy.index] = beyond; },
         {"Bad nr (oob)", "to have been pasted already"},
         3},
        {"a link to itself",
         [&](Snapshot& s, ClipboardEntry&) { s.linkTarget[shownBy.index] = shownBy.index; },
         {"Unexpected cycle!"},
         3},
    };
    for (const auto& [damage, apply, reports, expected] : cases) {
        // A fresh copy for each row, so that damage doesn't pile up and the clipboard's own
        // snapshot stays sound for the next one.
        auto snapshot = std::make_shared<Snapshot>(*editor.clipboard()->snapshot);
        ClipboardEntry entry = *editor.clipboard();
        apply(*snapshot, entry);
        entry.snapshot = snapshot;
        select({});
        std::vector<std::unique_ptr<ExpectAssertion>> watching;
        // The watchers have to exist before the paste that raises the reports, and they are
        // dropped right after it, so that later checks aren't covered by them.
        for (const char* report : reports)
            watching.push_back(std::make_unique<ExpectAssertion>(report, 1));
        const PasteResult result = pasteClipboardEntry(step(), editor, entry);
        watching.clear();
        if (expected < 0) {
            EXPECT_TRUE(result.nodes.empty()) << damage;
        } else {
            ASSERT_EQ(result.nodes.size(), 1u) << damage;
            EXPECT_EQ(int(children(result.nodes[0].node).size()), expected) << damage;
        }
        // What was pasted is a sound part of the document, which the undo step could keep.
        EXPECT_TRUE(Snapshot::capture(graph)->check()) << damage;
    }
}

TEST_F(Clipboard, AnImportAsksOnlyAboutMaterialsThatClash) {
    // Builds a file with clay, wax and a third material, then a document whose clay and wax have
    // other values, and imports the one into the other. The result lists the roughness of the
    // document's two layers and then of the three pasted ones.
    const auto importOver = [&](MaterialAction action) {
        editor.newDocument();
        addLayerWithMaterial("clay", 0.1f);
        addLayerWithMaterial("wax", 0.2f);
        addLayerWithMaterial("new", 0.3f);
        auto file = NodeGraphCheckpoint::capture(graph);
        file->freshGenerations = false;
        editor.newDocument();
        addLayerWithMaterial("clay", 0.8f);
        addLayerWithMaterial("wax", 0.9f);

        const ClipboardEntryRef entry = ClipboardEntry::fromSnapshot(std::move(file));
        MaterialStrategy_AskUser strategy(graph.sharedMaterials(), *entry);
        EXPECT_NE(std::string(strategy.question()->body.text()).find("clay"), std::string::npos);
        // Set before the answer, so that the one given for clay is also used for wax.
        strategy.remember = true;
        strategy.answer(action);
        // The remembered answer reaches the second clash at the next frame's call, which asks nothing more.
        const auto open = strategy.question();
        EXPECT_TRUE(open && std::string(open->body.text()).find("wax") != std::string::npos);
        strategy.gui();
        EXPECT_TRUE(strategy.isDecided());
        EXPECT_FALSE(strategy.question());
        editor.pasteClipboard(step(), *entry, &strategy);

        std::vector<float> roughness;
        for (const NodeRef layer : graph.children(graph.root()))
            roughness.push_back(graph.materials().find(graph.getMaterial(layer))->roughness);
        return roughness;
    };
    // Keep gives the pasted clay and wax the document's 0.8 and 0.9. Overwrite changes the
    // document's own layers too, as they share the material. Create leaves both versions side by
    // side. The third material clashes with nothing and comes in at 0.3 each time.
    EXPECT_EQ(importOver(MaterialAction::Keep), (std::vector{0.8f, 0.9f, 0.8f, 0.9f, 0.3f}));
    EXPECT_EQ(importOver(MaterialAction::Overwrite), (std::vector{0.1f, 0.2f, 0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(importOver(MaterialAction::Create), (std::vector{0.8f, 0.9f, 0.1f, 0.2f, 0.3f}));
}

TEST_F(Clipboard, AnImportedMaterialLikeTheDocumentsOwnIsKeptWithoutAQuestion) {
    // Comes before the clay in the file but is missing from the document, so the two clays get
    // different export numbers while all else about them is equal.
    addLayerWithMaterial("pad", 0.4f);
    const NodeRef importedClay = addLayerWithMaterial("clay", 0.5f);
    addLayerWithMaterial("wax", 0.2f);
    auto file = NodeGraphCheckpoint::capture(graph);
    file->freshGenerations = false;
    const uint32_t importedExportId = graph.materials().find(graph.getMaterial(importedClay))->exportId;
    editor.newDocument();
    const NodeRef clay = addLayerWithMaterial("clay", 0.5f);
    addLayerWithMaterial("wax", 0.9f);
    // Only the number under which a material is exported differs.
    ASSERT_NE(graph.materials().find(graph.getMaterial(clay))->exportId, importedExportId);

    const ClipboardEntryRef entry = ClipboardEntry::fromSnapshot(std::move(file));
    MaterialStrategy_AskUser strategy(graph.sharedMaterials(), *entry);
    ASSERT_TRUE(strategy.question());
    // The first question is already about the wax: the clays were found alike without asking. One
    // answer is then enough to decide everything.
    EXPECT_NE(std::string(strategy.question()->body.text()).find("wax"), std::string::npos);
    strategy.answer(MaterialAction::Create);
    EXPECT_TRUE(strategy.isDecided());
    editor.pasteClipboard(step(), *entry, &strategy);

    const Nodes layers = children(graph.root());
    ASSERT_EQ(layers.size(), 5u);
    // The layers are the document's clay and wax, then the pasted pad, clay and wax. Index 3 is
    // thus the pasted clay, which uses the document's material, and index 4 the pasted wax, which
    // has a new one.
    EXPECT_EQ(graph.getMaterial(layers[3]), graph.getMaterial(clay));
    EXPECT_NE(graph.getMaterial(layers[4]), graph.getMaterial(layers[1]));
}

TEST_F(Clipboard, AnOverwrittenMaterialKeepsItsSlotAndNumberAndItsUndoGivesItsValuesBack) {
    addLayerWithMaterial("clay", 0.1f);
    auto file = NodeGraphCheckpoint::capture(graph);
    file->freshGenerations = false;
    editor.newDocument();
    NodeRef layer;
    MaterialHandle own;
    {
        // The document's clay is part of an undo step, whose snapshot shares the material list.
        auto group = step("Clay");
        group->checkpoint();
        layer = editor.addLayer(group, {});
        own = MaterialList::makeWritable(graph.sharedMaterials())
                  .addMaterial({.name = LocId::literal("clay"), .roughness = 0.8f});
        graph.setMaterial(layer, own);
    }
    const uint32_t exportId = graph.materials().find(own)->exportId;
    const size_t steps = stepCount();

    const ClipboardEntryRef entry = ClipboardEntry::fromSnapshot(std::move(file));
    MaterialStrategy_AskUser strategy(graph.sharedMaterials(), *entry);
    strategy.answer(MaterialAction::Overwrite);
    ASSERT_TRUE(strategy.isDecided());
    editor.pasteClipboard(step(), *entry, &strategy);
    // The change to the material and the pasted layer belong to one undo step, so the single undo
    // below reverts both.
    ASSERT_EQ(stepCount(), steps + 1);
    const MaterialList::Entry* material = graph.materials().find(own);
    ASSERT_TRUE(material) << "the handle of the document's clay still holds";
    // The imported roughness of 0.1 has replaced 0.8, but the handle and the export number are the
    // document's own. Layers that already used the material therefore need no new handle.
    EXPECT_EQ(material->roughness, 0.1f);
    EXPECT_EQ(material->exportId, exportId);
    const Nodes layers = children(graph.root());
    ASSERT_EQ(layers.size(), 2u);
    for (const NodeRef each : layers)
        EXPECT_EQ(graph.getMaterial(each), own);

    editor.undo();
    ASSERT_TRUE(graph.materials().find(own));
    // The earlier snapshot shares the material list, so an overwrite has to work on a copy of it.
    // Written in place, 0.1 would be in the snapshot as well and undo would bring back nothing.
    EXPECT_EQ(graph.materials().find(own)->roughness, 0.8f) << "the snapshot's list was written through";
}

TEST_F(Clipboard, AClashStillUnansweredAtThePasteIsReportedAndCreated) {
    addLayerWithMaterial("clay", 0.1f);
    auto file = NodeGraphCheckpoint::capture(graph);
    file->freshGenerations = false;
    editor.newDocument();
    addLayerWithMaterial("clay", 0.8f);

    const ClipboardEntryRef entry = ClipboardEntry::fromSnapshot(std::move(file));
    MaterialStrategy_AskUser strategy(graph.sharedMaterials(), *entry);
    ASSERT_FALSE(strategy.isDecided());
    // Handles are looked up in the entry's own list, since that is what a paste passes on; the
    // document's clay has a different handle space.
    const MaterialList& pasted = *entry->snapshot->materials;
    MaterialHandle clay;
    for (const MaterialHandle handle : pasted.getUsedHandles())
        if (std::string_view(pasted.find(handle)->name.text()) == "clay") clay = handle;
    ASSERT_TRUE(clay);

    const ExpectAssertion undecided("Internal error: action is still undecided", 1);
    // With no answer given, resolve() raises the report once and returns false instead of picking
    // one of the two materials.
    EXPECT_FALSE(strategy.resolve(graph, clay, *pasted.find(clay)));
}

TEST_F(Clipboard, PrimitivesGoOnlyIntoCsgTrees) {
    const NodeRef tree = editor.addCsgTree(step(), graph.root(), {}, kResolution);
    const NodeRef primitive = addPrimitive(tree, PrimClass::Cuboid, Vec3(0.1f));
    editor.scopeIn(step(), {tree});
    select({primitive});
    editor.copySelection();
    editor.updateInstanceCache();
    const auto state = [&](ToolName tool) { return clipboardActionState(editor, tool, AppMode::Model); };
    // The same primitive and scope give different answers by tool: pasting and cutting work with
    // Move, while Paint has no paste at all.
    EXPECT_EQ(state(ToolName::Move).pasteMode, PasteMode::IntoScope);
    EXPECT_TRUE(state(ToolName::Move).canCut);
    EXPECT_EQ(state(ToolName::Paint).pasteMode, PasteMode::Unavailable);

    editor.scopeOut(step());
    // At the root, pasting is not simply unavailable: the state names the missing tree as the
    // reason. A paste made regardless is refused with a report and yields no nodes.
    EXPECT_EQ(state(ToolName::Move).pasteMode, PasteMode::NeedsCsgTree);
    const ExpectAssertion refusal{"incompatible layers"};
    EXPECT_TRUE(editor.pasteClipboard(step(), *editor.clipboard()).empty());
}

TEST_F(Clipboard, ASplitMovesPrimitivesIntoANewTreeInOneStep) {
    // Nothing is selected and the scope isn't in a tree, so there is nothing to split.
    EXPECT_FALSE(splitPrimitiveGroup(editor));
    const NodeRef tree = editor.addCsgTree(step(), graph.root(), at(1), kResolution);
    const auto addBox = [&](float x) { return addPrimitive(tree, PrimClass::Cuboid, Vec3(0.1f), at(x)); };
    const NodeRef outer = addBox(1), stays = addBox(2), leaves = addBox(3);
    editor.scopeIn(step(), {tree});
    // Group and link lie inside the tree, which puts the selected box two levels down. The split
    // thus has to rebuild the way to it and not just move a direct child.
    const NodeRef shownBy = link(group({stays, leaves}), kOddPose);
    const NodeRef shared = graph.linkTarget(shownBy);
    editor.scopeIn(step(), {shownBy});
    select({leaves});

    const size_t steps = stepCount();
    ASSERT_TRUE(splitPrimitiveGroup(editor));
    EXPECT_EQ(stepCount(), steps + 1);
    // After the split the scope is in the new tree, which is how the test gets hold of it.
    const NodeRef newTree = editor.getScopeCsgTree();
    EXPECT_EQ(children(graph.root()), (Nodes{tree, newTree}));
    EXPECT_EQ(children(tree), (Nodes{outer, shownBy}));
    EXPECT_EQ(children(shared), Nodes{stays});
    EXPECT_EQ(children(newTree).size(), 1u);
    // The new tree's single child stands for the link, and the scope has followed through it to
    // the node that holds the moved box. The box is the same node as before and is still selected.
    EXPECT_EQ(children(editor.scopeNode()), Nodes{leaves});
    EXPECT_EQ(selection(), Nodes{leaves});
    // link() places the link in the scene, so the tree's own offset of 1 doesn't enter. The box
    // keeps its 3 along the axis inside the link.
    EXPECT_TRUE(isNear(scenePose(leaves), kOddPose * at(3), 1e-5f));

    editor.undo();
    EXPECT_EQ(children(graph.root()), Nodes{tree});
    // One undo puts the box back into the shared group, in its old place after its sibling.
    EXPECT_EQ(children(shared), (Nodes{stays, leaves}));
}

TEST_F(Clipboard, TheScopeFollowsIntoTheCopyOnlyWhereItHasTheShapeOfTheOriginalAlongTheWay) {
    const auto tree = [&] { return graph.createNode(NodeType::DynamicCsgTree, graph.root()); };
    const auto linkIn = [&](NodeRef parent) {
        return graph.createNode(NodeType::Link, parent, graph.createNode(NodeType::Group, graph.wuji()));
    };
    // The original holds one link. The trees after it are candidates for its copy: one of the same
    // shape, one with a group in place of the link, one with two links and one with nothing.
    const NodeRef original = tree();
    const NodeRef shownBy = linkIn(original);
    const NodeRef alike = tree();
    linkIn(alike);
    const NodeRef grouped = tree();
    graph.createNode(NodeType::Group, grouped);
    const NodeRef crowded = tree();
    linkIn(crowded);
    linkIn(crowded);
    const NodeRef empty = tree();

    // The copy indices 2 and 1 are there to see that they are carried over, while the nodes from
    // the tree downwards are replaced.
    const std::vector<ScopeElement> oldPath = {
        {graph.wuji()}, {graph.root()}, {original, 2}, {shownBy, 1}, {graph.linkTarget(shownBy)}};
    const std::vector<ScopeElement> atRoot(oldPath.begin(), oldPath.begin() + 2);
    std::vector<ScopeElement> staleOnTheWay = oldPath;
    staleOnTheWay[3].node = graph.createNode(NodeType::Link, original, graph.linkTarget(shownBy));
    // Deleted before any row runs, so the path names a node that no longer exists and the original
    // is back to its one link.
    graph.deleteNode(staleOnTheWay[3].node);
    const struct {
        const char* what;
        std::vector<ScopeElement> current, old;
        NodeRef copy;
        const char* error;
    } cases[] = {
        {"a copy of the same shape", atRoot, oldPath, alike, nullptr},
        {"a scope off the old path",
         {{graph.wuji()}, {empty}},
         oldPath,
         alike,
         "Current scope is not an ancestor of the old scope?!"},
        {"the old scope itself", oldPath, oldPath, alike, "Current scope is not a strict subset of the old scope?!"},
        {"a group where a link was", atRoot, oldPath, grouped, "Type mismatch"},
        {"two children where one was", atRoot, oldPath, crowded, "Too many children"},
        {"no child where one was", atRoot, oldPath, empty, "Too few children"},
        {"an old node deleted since", atRoot, staleOnTheWay, alike, "Invalid ref"},
    };
    for (const auto& [what, current, old, copy, error] : cases) {
        const ResultOf<std::vector<ScopeElement>> path = pathIntoCopy(graph, current, old, copy);
        // Compared by its ending, as the text may have a part in front that says where the walk
        // stopped.
        if (error) {
            ASSERT_FALSE(path) << what;
            EXPECT_TRUE(std::string_view(path.error().text()).ends_with(error)) << what << ": " << path.error().text();
            continue;
        }
        ASSERT_TRUE(path) << what;
        const NodeRef copiedLink = graph.firstChild(copy);
        // Indices as in the old path, nodes from the copy: the tree, its own link and that link's
        // target.
        const std::vector<ScopeElement> expected = {
            {graph.wuji()}, {graph.root()}, {copy, 2}, {copiedLink, 1}, {graph.linkTarget(copiedLink)}};
        EXPECT_EQ(*path, expected) << what;
    }
}

TEST_F(Clipboard, ASplitWhileAnotherChangeHasTheDocumentToItselfIsRefusedAsItsSubsetIs) {
    const NodeRef tree = editor.addCsgTree(step(), graph.root(), {}, kResolution);
    const NodeRef box = addPrimitive(tree, PrimClass::Cuboid, Vec3(0.1f));
    // A second primitive that isn't selected, so the split concerns a part of the tree and not the
    // whole.
    addPrimitive(tree, PrimClass::Ellipsoid, Vec3(0.1f), at(1));
    editor.scopeIn(step(), {tree});
    select({box});
    const size_t steps = stepCount();
    {
        // Held until the end of the block, so the split runs while the exclusive step is still
        // open.
        const std::optional<EditorXaGroup> busy = step("Under way", TransactionFlag::Exclusive);
        const Result split = splitPrimitiveGroup(editor);
        ASSERT_FALSE(split);
        const std::string_view text = split.error().text();
        // The reason comes after a colon, behind the text that the split puts in front of it.
        EXPECT_TRUE(text.ends_with(": Can't mutate")) << text;
    }
    EXPECT_EQ(children(graph.root()), Nodes{tree});
    EXPECT_EQ(children(tree).size(), 2u);
    // Neither the refused split nor the exclusive step, which changed nothing, has left an undo
    // step behind.
    EXPECT_EQ(stepCount(), steps);
}

} // namespace
} // namespace zq
