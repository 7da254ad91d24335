/*
 * Checks the counts of forms, instances, triangles and vertices that SculptStatistics takes from a
 * node graph in which layers show through links. The expected numbers come from independent
 * sources: the layers' own surface statistics, a Python script that walks the saved scene, and the
 * graph's own walk through links. Layers must settle before their surface statistics are read.
 */
#include <gmock/gmock.h>

#include <map>

#include <fmt/ranges.h>

#include "editor/document/graph/NodeGraph.h"
#include "editor/editing/testing/EditorFixture.h"
#include "editor/files/DocumentFiles.h"
#include "editor/host/SculptStatistics.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/platform/ChildProcess.h"
#include "sculpt/volume/SculptState.h"

namespace morvane::test {
namespace {

using namespace zq;

/// A layer shown through three links beside a layer of its own; the first and the second.
std::pair<NodeRef, NodeRef> addLayerLinkedThreeTimes(EditorFixture& fixture) {
    // The two spheres differ in size, so their triangle counts can be told apart in the totals.
    const NodeRef layer = fixture.addSphere();
    const NodeRef other = fixture.addSphere(Pose::fromPosition({1, 0, 0}), 0.1f);
    fixture.settle();
    // The layer becomes the prototype of a link; two more links to it make it show three times.
    const NodeRef prototype = fixture.graph.linkTarget(fixture.link(layer));
    // The first link already shows the prototype once, so two more make three.
    for (int more = 0; more < 2; ++more)
        fixture.graph.createNode(NodeType::Link, fixture.graph.root(), prototype);
    fixture.settle();
    return {layer, other};
}

TEST(SculptStatistics, ALayerLinkedThreeTimesIsOneFormOfThreeInstances) {
    EditorFixture fixture;
    const auto [layer, other] = addLayerLinkedThreeTimes(fixture);

    // Three instances of the linked form and one of the other make four instances of two forms.
    const SculptStatistics statistics = SculptStatistics::of(fixture.graph);
    const SurfaceStatistics& sphere = fixture.stateOf(layer).statistics;
    const SurfaceStatistics& small = fixture.stateOf(other).statistics;
    ASSERT_GT(sphere.indexCountLevel0, 0u);
    ASSERT_THAT(statistics.forms, testing::SizeIs(2));
    // Found by its instance count, so the test doesn't depend on the order of the forms.
    const auto linked = std::ranges::find(statistics.forms, 3u, &SculptStatistics::Form::instances);
    ASSERT_NE(linked, statistics.forms.end());
    // A form's own triangles and vertices are already multiplied by its instances. Three indices
    // make a triangle, so the division comes before the multiplication, as in the totals below.
    EXPECT_EQ(linked->triangles, 3u * (sphere.indexCountLevel0 / 3));
    EXPECT_EQ(linked->vertices, 3u * sphere.vertexCountLevel0);
    EXPECT_NE(linked->layer, nullptr);
    EXPECT_EQ(statistics.instances, 4u);
    // The unique total takes each form once, however often it is linked; the instanced totals
    // below weigh it by its instances.
    EXPECT_EQ(statistics.uniqueTriangles, sphere.indexCountLevel0 / 3 + small.indexCountLevel0 / 3);
    EXPECT_EQ(statistics.instancedTriangles, 3u * (sphere.indexCountLevel0 / 3) + small.indexCountLevel0 / 3);
    EXPECT_EQ(statistics.instancedVertices, 3u * sphere.vertexCountLevel0 + small.vertexCountLevel0);
}

TEST(SculptStatistics, PythonFindsAsManyFormsAndInstancesInTheSavedScene) {
    EditorFixture fixture;
    addLayerLinkedThreeTimes(fixture);
    const Path document(PathRoot::TempDirectory, "Statistics.zelt");
    ASSERT_TRUE(
        fixture.editor.saveDocument(document, {.layers = fixture.graph.layerManager(), .jobs = asyncExecutor()}));

    // Python's own readers walk the saved nodes from the root, through links, counting each form's instances.
    constexpr const char* kPythonReader = R"(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as document:
    scene = json.loads(document.read('scene.json'))
nodes = {node['uid']: node for node in scene['nodes']}
instances = {}
def walk(uid):
    node = nodes[uid]
    if 'form' in node: instances[node['form']] = instances.get(node['form'], 0) + 1
    if 'link' in node: walk(node['link'])
    for child in node.get('children', []): walk(child)
walk(scene['root'])
print(len(instances), sum(instances.values()), sorted(instances.values()))
)";
    // With -c, Python puts the first argument after the script in sys.argv[1], which is where the
    // script looks for the document. The test needs python3 on the machine.
    const auto python =
        platform::ChildProcess::start({.arguments = {"python3", "-c", kPythonReader, document.toString()}});
    ASSERT_TRUE(python);
    // The script must have ended with exit code 0 before its output is compared; otherwise its
    // error output explains the failure.
    ASSERT_EQ(python->wait(std::chrono::minutes(5)), 0) << python->errorOutput();
    const SculptStatistics statistics = SculptStatistics::of(fixture.graph);
    std::vector<uint32_t> counts;
    for (const SculptStatistics::Form& form : statistics.forms)
        counts.push_back(form.instances);
    // The script prints its counts sorted, so these are sorted too. For this scene both sides
    // should read "2 4 [1, 3]", with the brackets and commas of a printed Python list.
    std::ranges::sort(counts);
    EXPECT_EQ(python->output(),
              fmt::format("{} {} [{}]\n", statistics.forms.size(), statistics.instances, fmt::join(counts, ", ")));
    document.deleteFile();
}

TEST(SculptStatistics, LinksInsideLinkedTargetsCountAsTheGraphsOwnWalkMeetsThem) {
    EditorFixture fixture;
    NodeGraph& graph = fixture.graph;
    const NodeRef inner = fixture.addSphere();
    const NodeRef outer = fixture.addSphere(Pose::fromPosition({1, 0, 0}), 0.1f);
    fixture.settle();
    const NodeRef innerTarget = graph.linkTarget(fixture.link(inner));
    const NodeRef outerTarget = graph.linkTarget(fixture.link(outer));
    // The outer target shows the inner one too; two more links show the outer target, one more the inner.
    graph.createNode(NodeType::Link, outerTarget, innerTarget);
    // The outer target now has three links at the root, counting the one that fixture.link() made.
    // Each of them also shows the inner target.
    for (int more = 0; more < 2; ++more)
        graph.createNode(NodeType::Link, graph.root(), outerTarget);
    graph.createNode(NodeType::Link, graph.root(), innerTarget);
    fixture.settle();

    // Visits for each form, keyed by the index of its handle, which is also what the statistics
    // give as a form's handle.
    std::map<uint32_t, uint32_t> walked;
    graph.visitThroughLinks(graph.root(), [&](NodeRef node) {
        if (graph.type(node) == NodeType::Layer) ++walked[graph.getForm(node).index()];
    });
    ASSERT_EQ(walked.size(), 2u);
    // Counted twice in a row, the second count from the kept buffers.
    SculptStatisticsCounter counter;
    // Counts left in the buffers by the first round would make the second differ from the walk.
    // The map is new in each round, so it can't hide that.
    for (int count = 0; count < 2; ++count) {
        const SculptStatistics& statistics = counter.count(graph);
        std::map<uint32_t, uint32_t> counted;
        for (const SculptStatistics::Form& form : statistics.forms)
            counted[form.handle] = form.instances;
        EXPECT_EQ(counted, walked);
    }
    EXPECT_EQ(walked[graph.getForm(inner).index()], 5u) << "its own link, the one beside it and three through outer";
}

TEST(SculptStatistics, AGraphWithoutLayersCountsNothing) {
    EditorFixture fixture;
    const SculptStatistics statistics = SculptStatistics::of(fixture.graph);
    EXPECT_THAT(statistics.forms, testing::IsEmpty());
    // One sum checks three totals: with counts that can't be negative, it is zero only when each
    // of them is.
    EXPECT_EQ(statistics.instances + statistics.uniqueTriangles + statistics.instancedVertices, 0u);
}

} // namespace
} // namespace morvane::test
