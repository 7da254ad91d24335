#include <gtest/gtest.h>

#include "editor/document/forms/FormBigData.h"
#include "editor/document/stores/ModelImport.h"
#include "editor/editing/testing/EditorFixture.h"
#include "editor/feedback/GizmoRenderer.h"
#include "editor/host/InstanceDrawing.h"
#include "editor/settings/DevTweaks.h"
#include "editor/settings/EditingSettings.h"
#include "editor/tools/MovePreview.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/draw/text/FontSystem.h"
#include "engine/mesh/Mesh.h"
#include "engine/mesh/testing/TorusMesh.h"
#include "engine/render/HighlightFlags.h"
#include "engine/render/mesh/Material.h"
#include "engine/render/mesh/MeshRenderer.h"
#include "engine/render/testing/SceneTest.h"
#include "tests/support/LogCapture.h"

namespace zq {
namespace {

TEST(InstanceDrawing, EachVisibleOccurrenceOfALayerIsDrawnWithItsMaterialAndHighlights) {
    test::EditorFixture fixture;
    Editor& editor = fixture.editor;
    const NodeRef left = fixture.addSphere(Pose::fromPosition({-0.5f, 0, 0}));
    fixture.addSphere(Pose::fromPosition({0.5f, 0, 0}));
    const NodeRef hidden = fixture.addSphere(Pose::fromPosition({0, 1, 0}));
    fixture.select({hidden});
    editor.hideSelection(fixture.step());
    fixture.select({left});
    fixture.settle();

    const Pose scene = Pose::fromPosition({0, 0, 2});
    std::vector<SculptLayerInstance> layers;
    SculptOverlapPairs overlaps;
    // A warp that the preview shows on the selected layer, in the scene; the renderer takes it in the world.
    MovePreview preview;
    preview.state.ToolInnerOuterRadius = {0.1f, 0.2f};
    const int32_t shown = editor.instanceCache().instancesOf(left)[0];
    preview.addRange(shown, 1)[0] = {Pose::fromPosition({-0.5f, 0, 0}), Pose::fromPosition({-0.4f, 0, 0})};
    drawInstances(editor, scene, true, VisibilityMode::All, preview, layers, overlaps);
    // The hidden one is not drawn.
    ASSERT_EQ(layers.size(), 2u);
    int selected = 0;
    for (const SculptLayerInstance& layer : layers) {
        EXPECT_NE(layer.layer, fixture.graph.getForm(hidden)->layer);
        ASSERT_TRUE(layer.material);
        EXPECT_EQ(layer.scenePose.position.z, 2);
        EXPECT_TRUE(layer.flags & HighlightFlags::InScope);
        selected += (layer.flags & HighlightFlags::Selected) != 0;
        EXPECT_EQ(layer.deformation != nullptr, layer.objectIndex == uint32_t(shown));
    }
    EXPECT_EQ(selected, 1);
    const auto warped =
        std::ranges::find_if(layers, [](const SculptLayerInstance& layer) { return layer.deformation != nullptr; });
    ASSERT_NE(warped, layers.end());
    ASSERT_EQ(warped->deformation->Deformers.size(), 1u);
    EXPECT_EQ(warped->deformation->Deformers[0].endPose.position, Vec3(-0.4f, 0, 2));
    EXPECT_EQ(warped->deformation->ToolInnerOuterRadius, Vec2(0.1f, 0.2f));

    // Without the move tool the selection shows nothing of its own, and what is not selected is greyed out.
    drawInstances(editor, scene, false, VisibilityMode::All, MovePreview{}, layers, overlaps);
    ASSERT_EQ(layers.size(), 2u);
    for (const SculptLayerInstance& layer : layers) {
        EXPECT_FALSE(layer.flags & HighlightFlags::Selected);
        EXPECT_EQ((layer.flags & HighlightFlags::InScope) != 0, layer.layer == fixture.graph.getForm(left)->layer);
    }

    // Listing only what stands out leaves the rest out: without the move tool, what is not selected.
    drawInstances(editor, scene, false, VisibilityMode::ShownOnly, MovePreview{}, layers, overlaps);
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0].layer, fixture.graph.getForm(left)->layer);
    drawInstances(editor, scene, true, VisibilityMode::ShownOnly, MovePreview{}, layers, overlaps);
    EXPECT_EQ(layers.size(), 2u) << "with the move tool all that is in scope stands out";
}

struct TreeAndMember {
    NodeRef tree, member;
};
/// A CSG tree of a box with a ball cut out of its side; the ball is the member.
TreeAndMember addBoxWithABallCutOut(test::EditorFixture& fixture) {
    NodeRef tree;
    {
        auto step = fixture.step("Tree");
        tree = fixture.editor.addCsgTree(step, fixture.editor.scopeNode(), Pose::fromPosition({0.5f, 0, 0}),
                                         fixture.kResolution);
    }
    fixture.addPrimitive(tree, PrimClass::Cuboid, Vec3(0.25f));
    const NodeRef ball = fixture.addPrimitive(tree, PrimClass::Ellipsoid, Vec3(0.125f),
                                              Pose::fromPosition({0.25f, 0, 0}), CsgOperation::Subtract);
    return {tree, ball};
}

TEST(InstanceDrawing, ASelectedMemberOfACsgTreeIsOutlinedInTheColourOfItsOperationWhereItStands) {
    test::EditorFixture fixture;
    Editor& editor = fixture.editor;
    const auto [tree, ball] = addBoxWithABallCutOut(fixture);
    fixture.settle();

    const Pose scene = Pose::fromPosition({0, 0, 2});
    std::vector<SculptLayerInstance> layers;
    SculptOverlapPairs overlaps;
    std::vector<PreviewVertex> outlines;
    // A new outline is worked out only early in a frame: a loaded machine may need a few.
    const auto draw = [&] {
        for (int frame = 0; frame < 100; ++frame) {
            outlines.clear();
            drawInstances(editor, scene, false, VisibilityMode::All, MovePreview{}, layers, overlaps, nullptr, nullptr,
                          &outlines);
            if (!outlines.empty()) return;
        }
    };
    draw();
    EXPECT_TRUE(outlines.empty());

    {
        auto step = fixture.step("Into the tree");
        ASSERT_TRUE(editor.scopeIn(step, {tree}));
        editor.selectNode(step, {ball});
    }
    fixture.settle();
    draw();
    ASSERT_FALSE(outlines.empty());
    EXPECT_EQ(outlines.size() % 2, 0u);
    // The selected ball that subtracts: red.
    constexpr uint32_t kSelectedSubtract = 255 | 149 << 8 | 129 << 16 | 0xffu << 24;
    Aabb3f drawn = Aabb3f::empty();
    for (const PreviewVertex& vertex : outlines) {
        EXPECT_EQ(vertex.color, kSelectedSubtract);
        drawn.extend(vertex.position);
    }
    // Its middle planes, where the tree and the scene put it.
    const Vec3 centre = scene.transformPoint(
        editor.instanceCache().pose[editor.instanceCache().instancesOf(ball)[0]].transformPoint({}));
    // Away from the scene's origin, where its own frame would have it.
    ASSERT_GT(length(centre - scene.position), 0.2f);
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(drawn.center()[axis], centre[axis], 0.01f) << axis;
        EXPECT_NEAR(drawn.size()[axis], 0.25f, 0.02f) << axis;
    }

    // Without anything selected or hovered, nothing.
    {
        auto step = fixture.step("Deselect");
        editor.clearSelection(step);
    }
    fixture.settle();
    draw();
    EXPECT_TRUE(outlines.empty());
}

TEST(InstanceDrawing, ACsgTreeWhoseGroupIsTheScopeIsDrawnAsInScopeAndTheLayersBesideItAreNot) {
    test::EditorFixture fixture;
    Editor& editor = fixture.editor;
    const NodeRef beside = fixture.addSphere(Pose::fromPosition({-1, 0, 0}));
    const auto [tree, member] = addBoxWithABallCutOut(fixture);
    ASSERT_TRUE(editor.scopeIn(fixture.step(), {tree}));
    const NodeRef inner = fixture.group({member});
    ASSERT_TRUE(editor.scopeIn(fixture.step(), {inner}));
    fixture.settle();
    const InstanceCache& cache = editor.instanceCache();
    ASSERT_FALSE(cache.inScope[cache.instancesOf(tree)[0]]);

    std::vector<SculptLayerInstance> layers;
    SculptOverlapPairs overlaps;
    // The tree's surface is what the members of the scope shape: it shows as the scope does.
    for (const bool moveToolActive : {true, false}) {
        drawInstances(editor, {}, moveToolActive, VisibilityMode::All, MovePreview{}, layers, overlaps);
        const auto drawn = [&](NodeRef node) {
            const auto found =
                std::ranges::find(layers, fixture.graph.getForm(node)->layer, &SculptLayerInstance::layer);
            EXPECT_NE(found, layers.end());
            return found != layers.end() ? found->flags : 0u;
        };
        EXPECT_TRUE(drawn(tree) & HighlightFlags::InScope) << moveToolActive;
        EXPECT_FALSE(drawn(beside) & HighlightFlags::InScope) << moveToolActive;
    }
}

TEST(InstanceDrawing, InstanceBoundsAreDrawnOnlyWhileTheDeveloperSwitchIsOn) {
    test::EditorFixture fixture;
    fixture.addSphere(Pose::fromPosition({-0.5f, 0, 0}));
    fixture.addSphere(Pose::fromPosition({0.5f, 0, 0}));
    fixture.settle();
    FontSystem fonts;
    PrimitiveDraw lines(fonts);
    std::vector<SculptLayerInstance> layers;
    SculptOverlapPairs overlaps;
    const auto linesDrawn = [&](bool shown) {
        lines.clear();
        devTweaks().showInstanceBounds = shown;
        drawInstances(fixture.editor, {}, false, VisibilityMode::All, MovePreview{}, layers, overlaps, nullptr, &lines);
        devTweaks().showInstanceBounds = false;
        return lines.lists().layer(DebugDrawPass::Opaque).vertices.size();
    };
    EXPECT_EQ(linesDrawn(false), 0u);
    // A box and axes for each instance: the two layers and the root group around them.
    const size_t shown = linesDrawn(true);
    const auto before = static_cast<size_t>(fixture.editor.instanceCache().count());
    EXPECT_GT(shown, 0u);
    fixture.addSphere(Pose::fromPosition({0, 1, 0}));
    fixture.settle();
    const auto after = static_cast<size_t>(fixture.editor.instanceCache().count());
    ASSERT_EQ(after, before + 1);
    EXPECT_EQ(linesDrawn(true) * before, shown * after) << "each instance adds as many lines";
}

void showsWhatItSeesWhenSelected(const CameraConfig& config) {
    test::EditorFixture fixture;
    Editor& editor = fixture.editor;
    const Pose placed = Pose::fromPosition({2, 0, 0});
    const NodeRef camera = editor.addCamera(fixture.step(), placed, config);
    fixture.settle();
    FontSystem fonts;
    PrimitiveDraw lines(fonts);
    std::vector<SculptLayerInstance> layers;
    SculptOverlapPairs overlaps;
    struct Drawn {
        std::vector<Vec3> solid, edges;
    };
    const auto draw = [&](bool moveToolActive) {
        lines.clear();
        drawInstances(editor, {}, moveToolActive, VisibilityMode::All, MovePreview{}, layers, overlaps, nullptr,
                      &lines);
        const PrimitiveList& list = lines.lists().layer(DebugDrawPass::Opaque);
        Drawn drawn;
        for (const uint32_t index : list.triangleIndices)
            drawn.solid.push_back(list.vertices[index].position);
        for (const uint32_t index : list.lineIndices)
            drawn.edges.push_back(list.vertices[index].position);
        return drawn;
    };

    // Until its model has come, a box and a cone stand for it, some 20 cm long, at its place.
    const Drawn unselected = draw(true);
    ASSERT_FALSE(unselected.solid.empty());
    for (const Vec3 point : unselected.solid)
        EXPECT_LT(distance(point, placed.position), 0.2f);
    EXPECT_TRUE(unselected.edges.empty());

    // Selected, with the move tool, the edges of its view run out along its +y from its near plane to a metre in front
    // of it, where what it sees is shown at a glance, however far its projection reaches.
    fixture.select({camera});
    fixture.settle();
    const Drawn selected = draw(true);
    ASSERT_FALSE(selected.edges.empty());
    float nearest = kInfinity, farthest = -kInfinity;
    for (const Vec3 point : selected.edges) {
        nearest = std::min(nearest, point.y);
        farthest = std::max(farthest, point.y);
    }
    EXPECT_NEAR(nearest, config.near(), 1e-4f);
    EXPECT_NEAR(farthest, 1, 1e-4f);
    EXPECT_TRUE(draw(false).edges.empty()) << "another tool shows no view";

    fixture.select({camera});
    editor.hideSelection(fixture.step());
    fixture.settle();
    EXPECT_TRUE(draw(true).solid.empty()) << "a hidden camera";
}

TEST(InstanceDrawing, ACameraStandsWhereItIsAndShowsWhatItSeesWhenTheMoveToolHasItSelected) {
    for (const CameraConfig config : {CameraConfig::perspective(), CameraConfig{.camType = CameraType::Orthographic}}) {
        SCOPED_TRACE(config.camType == CameraType::Perspective ? "perspective" : "orthographic");
        showsWhatItSeesWhenSelected(config);
    }
}

TEST(InstanceDrawing, AnOrthographicCameraThatTheWindowLooksThroughIsLeftOutUnlessAHeadsetShowsTheScene) {
    // Looking through an orthographic camera from the window, the view would start behind it, inside its body; the
    // headset's eyes stand elsewhere and see it.
    const struct {
        CameraType type;
        bool lookedThrough, headsetShown, drawn;
    } cases[] = {
        {CameraType::Orthographic, true, false, false},
        {CameraType::Orthographic, true, true, true},
        {CameraType::Orthographic, false, false, true},
        {CameraType::Perspective, true, false, true},
    };
    for (const auto& [type, lookedThrough, headsetShown, drawn] : cases) {
        SCOPED_TRACE(testing::Message() << "orthographic " << (type == CameraType::Orthographic) << ", looked through "
                                        << lookedThrough << ", headset " << headsetShown);
        test::EditorFixture fixture;
        CameraConfig config = CameraConfig::perspective();
        config.camType = type;
        const NodeRef camera = fixture.editor.addCamera(fixture.step(), Pose::fromPosition({2, 0, 0}), config);
        fixture.settle();
        FontSystem fonts;
        PrimitiveDraw lines(fonts);
        std::vector<SculptLayerInstance> layers;
        SculptOverlapPairs overlaps;
        drawInstances(fixture.editor, {}, false, VisibilityMode::All, MovePreview{}, layers, overlaps, nullptr, &lines,
                      nullptr, lookedThrough ? camera : NodeRef{}, headsetShown);
        EXPECT_EQ(!lines.lists().layer(DebugDrawPass::Opaque).triangleIndices.empty(), drawn);
    }
}

TEST(InstanceDrawing, TheLiveBooleanPreviewPairsMarkedLayersWithWhatTheyOverlap) {
    test::EditorFixture fixture;
    Editor& editor = fixture.editor;
    const NodeRef target = fixture.addSphere();
    const NodeRef cutter = fixture.addSphere(Pose::fromPosition({0.3f, 0, 0}));
    const NodeRef far = fixture.addSphere(Pose::fromPosition({3, 0, 0}));
    const NodeRef intersector = fixture.addSphere(Pose::fromPosition({-0.1f, 0, 0}));
    // Marked to be joined: it takes part in the boolean, and so is no target of the cutting ones.
    const NodeRef joined = fixture.addSphere(Pose::fromPosition({0.15f, 0, 0}));
    fixture.graph.setBoolean(cutter, 2);
    fixture.graph.setBoolean(joined, 1);
    fixture.graph.setBoolean(far, 2);
    fixture.graph.setBoolean(intersector, 3);
    fixture.settle();
    settings::experimentalLiveBoolPreview.set(true);

    std::vector<SculptLayerInstance> layers;
    SculptOverlapPairs overlaps;
    const auto recordOf = [&](NodeRef node) {
        const auto found = std::ranges::find(layers, fixture.graph.getForm(node)->layer, &SculptLayerInstance::layer);
        return static_cast<uint32_t>(found - layers.begin());
    };
    drawInstances(editor, {}, true, VisibilityMode::All, MovePreview{}, layers, overlaps);
    ASSERT_EQ(layers.size(), 5u);
    EXPECT_TRUE(layers[recordOf(cutter)].flags & HighlightFlags::SubtractPreview);
    EXPECT_TRUE(layers[recordOf(intersector)].flags & HighlightFlags::IntersectPreview);
    EXPECT_FALSE(layers[recordOf(target)].flags & (HighlightFlags::SubtractPreview | HighlightFlags::IntersectPreview));
    EXPECT_FALSE(layers[recordOf(joined)].flags & (HighlightFlags::SubtractPreview | HighlightFlags::IntersectPreview));
    // The far one overlaps nothing; the two marked ones near the target overlap it and each other, and the joined one
    // is paired with neither.
    using Pair = SculptOverlapPairs::Pair;
    std::vector<Pair> withTarget = overlaps.booleanWithTarget;
    std::ranges::sort(withTarget);
    std::vector<Pair> expected{{recordOf(cutter), recordOf(target)}, {recordOf(intersector), recordOf(target)}};
    std::ranges::sort(expected);
    EXPECT_EQ(withTarget, expected);
    ASSERT_EQ(overlaps.booleanWithBoolean.size(), 1u);
    const auto [first, second] = overlaps.booleanWithBoolean.front();
    EXPECT_EQ(std::minmax(first, second), std::minmax(recordOf(cutter), recordOf(intersector)));

    // Marked layers show the colour of their operation, with the preview or without.
    const struct {
        NodeRef node;
        SculptInstanceTint tint;
    } tints[] = {{target, SculptInstanceTint::None},
                 {cutter, SculptInstanceTint::Red},
                 {intersector, SculptInstanceTint::Magenta},
                 {joined, SculptInstanceTint::Green}};
    for (const auto& [node, tint] : tints)
        EXPECT_EQ(layers[recordOf(node)].tint, tint);

    // Only with the move tool.
    drawInstances(editor, {}, false, VisibilityMode::All, MovePreview{}, layers, overlaps);
    for (const auto& [node, tint] : tints)
        EXPECT_EQ(layers[recordOf(node)].tint, tint);
    EXPECT_TRUE(overlaps.empty());
    for (const SculptLayerInstance& layer : layers)
        EXPECT_FALSE(layer.flags & (HighlightFlags::SubtractPreview | HighlightFlags::IntersectPreview));
    settings::experimentalLiveBoolPreview.set(false);
    drawInstances(editor, {}, true, VisibilityMode::All, MovePreview{}, layers, overlaps);
    EXPECT_TRUE(overlaps.empty());
}

/// A document with a model of a torus placed twice, and the renderer that draws models.
class ModelDrawing : public morvane::test::SceneTest {
protected:
    ModelDrawing() : meshes(graph) {
        meshes._onAddedToScene();
        MeshData data;
        morvane::test::addTorus(data, {}, 1, 0.25f, 16);
        data.materials = {std::nullopt};
        mesh = std::make_shared<Mesh>(std::move(data));
        materials = std::make_shared<const ModelMaterials>(ModelMaterials{makeMaterialRef(
            std::make_unique<DefaultMaterial>(DefaultMaterialParams{.diffuseColor = {1, 0, 0, 1}}), "imported")});
        std::vector<ModelAndInstances> models;
        models.push_back({"torus",
                          ModelBigData::instance().create(mesh, {}, materials),
                          {Pose::fromPosition({-1, 0, 0}), Pose::fromPosition({1, 0, 0})}});
        container = fixture.editor.addModels(fixture.step(), {}, std::move(models));
        fixture.settle();
    }

    /// What the renderer offers the views this frame, in the order the instances were drawn.
    std::vector<const ZqMeshRenderable*> offered() {
        std::vector<Renderable*> collected;
        meshes.collectRenderables(frame, collected);
        std::vector<const ZqMeshRenderable*> result;
        for (Renderable* renderable : collected)
            result.push_back(dynamic_cast<const ZqMeshRenderable*>(renderable));
        return result;
    }

    test::EditorFixture fixture;
    ZqMeshRenderer meshes;
    std::shared_ptr<const Mesh> mesh;
    std::shared_ptr<const ModelMaterials> materials;
    NodeRef container;
    std::vector<SculptLayerInstance> layers;
    SculptOverlapPairs overlaps;
};

TEST_F(ModelDrawing, EachPlacementOfAModelIsDrawnWithItsMaterialsAndTheMoveToolsSelectionTint) {
    Editor& editor = fixture.editor;
    fixture.select({container});
    fixture.settle();
    const Pose scene = Pose::fromPosition({0, 0, 2});
    drawInstances(editor, scene, true, VisibilityMode::All, MovePreview{}, layers, overlaps, &meshes);
    std::vector<const ZqMeshRenderable*> drawn = offered();
    ASSERT_EQ(drawn.size(), 2u);
    std::vector<float> xs;
    for (const ZqMeshRenderable* model : drawn) {
        ASSERT_TRUE(model);
        const MeshRenderableDesc& desc = model->desc();
        EXPECT_EQ(desc.meshData, mesh);
        EXPECT_EQ(desc.materials, materials);
        EXPECT_EQ(desc.pose.position.z, 2);
        xs.push_back(desc.pose.position.x);
        EXPECT_EQ(desc.tintMode, MeshRenderableDesc::TintMode::First);
        EXPECT_EQ(desc.colors[0], color4(0.15f, 0.5f, 0.92f, 0.5f));
        EXPECT_FALSE(desc.shadowCaster);
        EXPECT_TRUE(desc.tag & HighlightFlags::Selected);
        EXPECT_EQ(desc.tag & HighlightFlags::InScope, HighlightFlags::InScope);
    }
    std::ranges::sort(xs);
    EXPECT_EQ(xs, (std::vector<float>{-1, 1}));
    meshes.onFrameEnd(*device.beginRenderContext("test"));
    EXPECT_EQ(meshes.renderableCount(), 0u);

    // Another tool shows the selection nothing of its own.
    drawInstances(editor, scene, false, VisibilityMode::All, MovePreview{}, layers, overlaps, &meshes);
    drawn = offered();
    ASSERT_EQ(drawn.size(), 2u);
    for (const ZqMeshRenderable* model : drawn) {
        EXPECT_EQ(model->desc().colors[0], color4(1, 1, 1, 0));
        EXPECT_FALSE(model->desc().tag & HighlightFlags::Selected);
    }
    meshes.onFrameEnd(*device.beginRenderContext("test"));

    // Drawn with the model's own material, which lives in memory only, not with the white of a slot without a path.
    drawInstances(editor, {}, false, VisibilityMode::All, MovePreview{}, layers, overlaps, &meshes);
    lookAt({0, -8, 0});
    const morvane::test::PixelImage image = render();
    for (const float x : {-1.0f, 1.0f}) {
        const Vec2 pixel = pixelOf({x, -1.25f, 0});
        const auto& shown = image.at(uint32_t(pixel.x), uint32_t(pixel.y));
        EXPECT_GT(shown[0], 0.05f) << x;
        EXPECT_LT(shown[1], shown[0] * 0.2f) << x;
    }

    // Hidden, it is not drawn; without a renderer, each placement says that it cannot be.
    editor.hideSelection(fixture.step());
    fixture.settle();
    drawInstances(editor, scene, true, VisibilityMode::All, MovePreview{}, layers, overlaps, &meshes);
    EXPECT_EQ(meshes.renderableCount(), 0u);
    editor.unhideAll(fixture.step());
    fixture.settle();
    morvane::test::LogCapture log(LogLevel::Warning);
    drawInstances(editor, scene, true, VisibilityMode::All, MovePreview{}, layers, overlaps);
    EXPECT_EQ(log.count("No mesh renderer was passed to drawInstances. Cannot render static meshes"), 2);
}

} // namespace
} // namespace zq
