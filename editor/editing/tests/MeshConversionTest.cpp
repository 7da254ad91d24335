/*
 * Checks the conversion of selected mesh models into sculpted layers, which runs over many frames
 * within one exclusive undo group. The fixture builds a small box mesh, selects it and drives the
 * conversion frame by frame until it can be finished or has to be rolled back. The tests then look
 * at the resulting shape, the number of undo steps, the split of the progress and the pose of the
 * new layer.
 */
#include "editor/document/stores/ModelBigData.h"
#include "editor/document/stores/ModelImport.h"
#include "editor/editing/forms/MeshConversion.h"
#include "editor/editing/tests/EditorTest.h"
#include "engine/core/progress/ProgressTracker.h"
#include "engine/mesh/Mesh.h"

namespace zq {
namespace {

struct MeshConversionTest : EditorTest {
    // The resolution is a global setting, so the destructor restores its default for the tests
    // that follow.
    MeshConversionTest() { settings::meshToMorvaneResolution.set(48); }
    ~MeshConversionTest() override {
        settings::meshToMorvaneResolution.set(settings::meshToMorvaneResolution.defaultValue());
    }

    /// A selected Model node of a unit box, with the face at x = 1 left out unless `closed`; all in one point when
    /// `collapsed`.
    NodeRef addBoxModel(bool closed, bool collapsed = false) {
        // A corner's index spells out its position in bits: x counts 1, y counts 2 and z counts 4.
        // Index 5 is therefore (1, 0, 1). The index list below relies on this order.
        const Vec3 corners[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
        std::vector<RigidVertex> vertices;
        for (const Vec3& corner : corners)
            vertices.push_back({.position = collapsed ? Vec3(0.5f) : corner});
        // Counter-clockwise seen from outside; the +x face last.
        std::vector<uint32_t> indices = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                                         2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
        // The last six indices are the two triangles of the +x face, made of corners 1, 3, 7 and
        // 5. Dropping them leaves 10 of the 12 triangles and one open side.
        if (!closed) indices.resize(indices.size() - 6);
        MeshData data;
        data.addSubMesh(vertices, indices, 0);
        std::vector<ModelAndInstances> models;
        models.push_back({"box",
                          ModelBigData::instance().create(std::make_shared<const Mesh>(std::move(data))),
                          {Pose::identity()}});
        const NodeRef node = editor.addModels(step(), {}, std::move(models));
        // The conversion works on the selection, so the new node is selected at once.
        select({node});
        return node;
    }

    /// Converts the selected models as the command does; false when the conversion did not finish.
    bool convertSelected(const std::shared_ptr<ComposedProgressTracker>& progress = {}) {
        // The group stays open across all the frames of the conversion, so that its outcome is
        // either one undo step or none.
        std::optional<EditorXaGroup> group = step("ConversionToMorvane", TransactionFlag::Exclusive);
        const std::shared_ptr<MeshConversion> conversion = editor.convertMeshToSculpt(*group, progress);
        if (!conversion) return false;
        while (!conversion->done())
            frame();
        if (editor.finishMeshConversion(*group, *conversion)) return true;
        // A conversion that could not be finished must leave nothing behind in the group.
        group->rollback();
        return false;
    }
};

TEST_F(MeshConversionTest, AModelWithAHoleBecomesAClosedLayerInOneUndoStep) {
    // The closed box serves as the measure for the open one: both must give a volume of 1 and the
    // same topology.
    for (const bool closed : {true, false}) {
        editor.newDocument();
        const NodeRef node = addBoxModel(closed);
        const size_t steps = stepCount();
        ASSERT_TRUE(convertSelected()) << closed;
        settle();
        EXPECT_EQ(stepCount(), steps + 1);
        // The node keeps its handle and changes its type, and the undo below changes it back.
        ASSERT_EQ(graph.type(node), NodeType::Layer);
        EXPECT_NEAR(volumeOf(node), 1, 0.05) << closed;
        const test::MeshTopology topology = test::meshTopology(stateOf(node));
        EXPECT_TRUE(topology.isClosed()) << closed;
        // A characteristic of 2 belongs to one closed surface without handles, like that of a
        // sphere. A hole left open or a stray second piece would give another number.
        EXPECT_EQ(topology.eulerCharacteristic, 2) << closed;

        editor.undo();
        EXPECT_EQ(graph.type(node), NodeType::Model);
    }
}

TEST_F(MeshConversionTest, ModelsWithoutExtentAndCancelledConversionsLeaveTheDocumentAsItWas) {
    // All corners fall on one point, so the model has triangles but no size to convert.
    const NodeRef flat = addBoxModel(true, true);
    const size_t steps = stepCount();
    EXPECT_FALSE(convertSelected());
    EXPECT_EQ(graph.type(flat), NodeType::Model);
    EXPECT_EQ(stepCount(), steps);

    editor.newDocument();
    const NodeRef open = addBoxModel(false);
    const size_t before = stepCount();
    auto progress = std::make_shared<ComposedProgressTracker>();
    const Cancellable cancellable;
    progress->setCancellable(cancellable);
    // Cancelled before the conversion starts, so it must not finish however fast it is.
    cancellable.cancel();
    EXPECT_FALSE(convertSelected(progress));
    EXPECT_EQ(graph.type(open), NodeType::Model);
    EXPECT_EQ(stepCount(), before);
}

TEST_F(MeshConversionTest, EachModelIsReadAgainAndConvertedUnderAShareOfTheProgressOfItsOwn) {
    for (const bool subdivide : {false, true}) {
        editor.newDocument();
        settings::meshToMorvaneSubdivide.set(subdivide);
        addBoxModel(true);
        auto progress = std::make_shared<ComposedProgressTracker>();
        ASSERT_TRUE(convertSelected(progress)) << subdivide;
        const auto shares = progress->children();
        ASSERT_EQ(shares.size(), 2u) << subdivide;
        // The first child covers reading the mesh and the second the conversion. Without
        // subdivision the reading counts 0.01 against 1, roughly one percent of the whole; with
        // it, both count the same.
        EXPECT_FLOAT_EQ(shares[0].second, subdivide ? 1 : 0.01f) << subdivide;
        EXPECT_FLOAT_EQ(shares[1].second, 1) << subdivide;
        EXPECT_FLOAT_EQ(shares[0].first->progress(), 1) << "the mesh was at hand";
        EXPECT_FLOAT_EQ(progress->progress(), 1) << subdivide;
    }
    settings::meshToMorvaneSubdivide.set(settings::meshToMorvaneSubdivide.defaultValue());
}

TEST_F(MeshConversionTest, ALayerTakesTheModelsPoseWithItsRotationMadeAUnitOne) {
    const NodeRef node = addBoxModel(true);
    // Of length 2, it would draw the layer four times as large.
    graph.setLocalPose(node, {Quat(0, 0, 0, 2), Vec3(0, 1, 2), 1});
    // Set up before the conversion, during which the assertion about the pose is expected.
    const ExpectAssertion warned{"NaN Pose"};
    ASSERT_TRUE(convertSelected());
    ASSERT_EQ(graph.type(node), NodeType::Layer);
    // The rotation is scaled from length 2 to length 1, while the position and the scale pass
    // through as they were.
    EXPECT_EQ(graph.getLocalPose(node), (Pose{Quat(0, 0, 0, 1), Vec3(0, 1, 2), 1}));
}

} // namespace
} // namespace zq
