/*
 * Checks a saved document from outside the editor's own reader. One test saves a scene, hands the
 * archive to a Python script run as a child process and compares what the script prints. The other
 * captures a checkpoint after each edit of a small scene and watches the schema it requires rise
 * with the features in use.
 */
#include "editor/files/format/DocumentFormat.h"
#include "editor/files/tests/DocumentFilesTest.h"
#include "engine/platform/ChildProcess.h"

namespace zq::test {
namespace {

/// Reads a document with Python's own ZIP and JSON modules, and prints what it finds wrong.
constexpr const char* kPythonReader = R"(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as document:
    if document.testzip() is not None: print('bad checksum', document.testzip())
    for entry in document.infolist():
        if entry.compress_type != zipfile.ZIP_STORED: print('compressed', entry.filename)
        if not entry.filename.endswith('.json'): continue
        text = document.read(entry).decode('utf-8')
        if text != json.dumps(json.loads(text), indent=2, sort_keys=True, ensure_ascii=False):
            print('not sorted and indented by 2:', entry.filename)
    metadata = json.loads(document.read('metadata.json'))
    print('schema', metadata['schema'], metadata['required_schema'], metadata['internal_schema'])
    print('0.1 as', '0.10000000149011612' in document.read('scene.json').decode('utf-8'))
    print('names', sorted(document.namelist()))
)";

TEST(IndependentReader, PythonFindsStoredEntriesWithValidChecksumsAndSortedJson) {
    DocumentScene scene;
    const Path document = Path(PathRoot::TempDirectory, "Python.zelt");
    ASSERT_TRUE(scene.save(document).ok());
    const auto python =
        platform::ChildProcess::start({.arguments = {"python3", "-c", kPythonReader, document.toString()}});
    ASSERT_TRUE(python);
    ASSERT_EQ(python->wait(std::chrono::minutes(5)), 0) << python->errorOutput();
    // The whole output is compared, so any complaint the script prints before these lines fails
    // the test. The names are sorted in Python, so the order of entries in the archive is free.
    EXPECT_EQ(
        python->output(),
        "schema 20 20 1021\n"
        "0.1 as True\n"
        "names ['0.binmesh', '0.morvane', '1.morvane', '1.usdz', 'materials.json', 'metadata.json', 'refart0.PNG', "
        "'scene.json']\n");
}

TEST(IndependentReader, TheRequiredSchemaFollowsWhatTheSceneUses) {
    TestScene scene;
    // Captures afresh on each call, since a checkpoint taken earlier would not show later edits.
    const auto required = [&] { return NodeGraphCheckpoint::capture(scene.graph, true)->requiredSchema(); };
    EXPECT_EQ(required(), 17);
    const NodeRef tree = scene.add(NodeType::DynamicCsgTree);
    const NodeRef groove = scene.addPrimitive(tree, PrimClass::Cuboid, {1, 1, 1});
    EXPECT_EQ(required(), 18);
    scene.graph.setCsgParams(groove,
                             {.op = CsgOperation::Groove, .innerBlendingRadius = 0.1f, .outerBlendingRadius = 0.1f});
    EXPECT_EQ(required(), 18);
    scene.graph.setCsgParams(groove,
                             {.op = CsgOperation::Groove, .innerBlendingRadius = 0.1f, .outerBlendingRadius = 0.3f});
    // Unequal radii are what raise the requirement: 0.1 and 0.1 stay at 18, while 0.1 and 0.3 need
    // 20.
    EXPECT_EQ(required(), 20);
}

} // namespace
} // namespace zq::test
