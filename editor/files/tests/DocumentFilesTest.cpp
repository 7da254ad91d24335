/*
 * Builds the scene that the document tests save and reopen, and defines the helpers they do it
 * with. The constructor adds nodes of many kinds, with shared and linked content, models and
 * reference images, then waits for the layers to settle. A snapshot captures that graph with its
 * images; opening a file returns its snapshot only after the layers were read; and a single stored
 * part can be fetched as text for comparison byte by byte.
 */
#include "editor/files/tests/DocumentFilesTest.h"

#include "editor/document/records/AssetRecord.h"
#include "editor/document/stores/ModelBigData.h"
#include "editor/files/container/DocumentContainer.h"
#include "engine/mesh/Mesh.h"
#include "engine/mesh/testing/TorusMesh.h"
#include "sculpt/volume/testing/AnalyticLayers.h"

namespace zq::test {

using namespace morvane::test;

using enum NodeType;

DocumentScene::DocumentScene() {
    ball = addBall(0.5f, {}, Pose::fromPosition({1, 0, 0}));
    group = add(Group, {}, Pose::fromPosition({0, 2, 0}));
    graph.setName(group, LocId::format("Zq.Name_s", "Gruppe ünd 彫刻"));
    graph.setRepetitions(group, {.radialEnable = true, .radialCount = 5});
    sharedBall = add(Layer, group);
    // Both nodes now use one form, so saving has to cope with two nodes that point to the same
    // layer.
    graph.setForm(sharedBall, graph.getForm(ball));
    graph.setMaterial(
        sharedBall,
        MaterialList::makeWritable(graph.sharedMaterials()).addMaterial({.diffuseColor = {0.25f, 0.5f, 0.75f}}));

    platonic = addPlatonic();
    addBall(0.25f, platonic);
    // Mirrored, as Flip leaves a node: a turn about x and a negative scale.
    link = addLink(platonic, {}, Pose{Quat(0, 1, 0, 0), {0, 0, 3}, -1});
    graph.setAssetRecord(group, cow<AssetRecord>::make(AssetRecord{.assetDescription = "a vase", .isChosen = true}));

    tree = add(DynamicCsgTree);
    primitive = addPrimitive(tree, PrimClass::Capsule, {0.1f, 0.2f, 0.3f});
    graph.setCsgParams(primitive,
                       {.op = CsgOperation::Groove, .innerBlendingRadius = 0.1f, .outerBlendingRadius = 0.3f});
    graph.setPrimitiveColor(primitive, 0xff336699);

    camera = add(Camera, {}, Pose::fromPosition({0, -5, 1}));
    graph.setCameraConfig(camera, {.camType = CameraType::Perspective, .fov = 35, .focusDistance = 2});

    MeshData mesh;
    addTorus(mesh, {}, 1, 0.25f, 24, 0);
    model = add(Model);
    graph.setModel(model, ModelBigData::instance().create(std::make_shared<Mesh>(std::move(mesh))));
    graph.setHidden(model, true);

    // A model that only its source describes, such as a stage that this program cannot show.
    const Path source = *Path::createTempFile("stage", ".usdz");
    // EXPECT is used because ASSERT returns from the function with a value-less return, which a
    // constructor does not allow in this form.
    EXPECT_TRUE(writeNewFile(source, std::as_bytes(std::span(kStageOfBytes))).ok());
    stage = add(Model, group);
    graph.setModel(stage, ModelBigData::instance().create(nullptr, source));

    const Path picture = *Path::createTempFile("picture", ".PNG");
    EXPECT_TRUE(writeNewFile(picture, std::as_bytes(std::span(std::string_view("not decoded here")))).ok());
    images.refArts = {{.id = 0,
                       .parentFromLocal = Pose::fromPosition({1, 2, 3}),
                       .pinToScene = true,
                       .group = 2,
                       .size = 300,
                       .file = picture},
                      {.id = 1, .live = true}};
    // Layers are worked on by the sculpt thread, so the scene counts as built only once that work
    // is done; a snapshot taken earlier could meet unfinished layers.
    runtime.manager().waitUntilIdle();
}

std::unique_ptr<NodeGraphCheckpoint> DocumentScene::snapshot() const {
    return NodeGraphCheckpoint::capture(graph, true, &images, CheckMode::Report);
}

std::unique_ptr<NodeGraphCheckpoint> DocumentScene::open(const Path& document) {
    auto loaded = loadDocumentFile(document, services);
    if (!loaded) {
        // ASSERT needs a function that returns void, so the failure is recorded by hand; callers
        // get null and have to check for it.
        ADD_FAILURE() << loaded.error().text();
        return nullptr;
    }
    const Result layers = waitAndGet(std::move(loaded->layers));
    EXPECT_TRUE(layers.ok()) << (layers ? "" : layers.error().text());
    // Updates may still be queued for the main thread when the future is done; they are delivered
    // here before the snapshot is handed on.
    runtime.manager().waitUntilIdle();
    return std::move(loaded->snapshot);
}

std::optional<std::string> subfileText(const Path& document, std::string_view name) {
    const auto bytes = readSubfile(document, name);
    if (!bytes) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

} // namespace zq::test
