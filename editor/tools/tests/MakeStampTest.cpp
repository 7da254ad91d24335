#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "editor/document/stores/ModelBigData.h"
#include "editor/tools/stamps/VolumeShapeTreeCache.h"
#include "editor/tools/tests/BoxMesh.h"
#include "editor/tools/tests/ToolsFixture.h"
#include "engine/core/File.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/mesh/Mesh.h"
#include "sculpt/mesher/SurfaceExtraction.h"
#include "sculpt/volume/SculptState.h"
#include "ui/signals/Signal.h"
#include "ui/widgets/notices/GuiToaster.h"

namespace morvane::test {
namespace {

using namespace zq;

/// The default brush's half extent: the stamp's middle 128 cells span twice this, less a cell.
constexpr float kHalfExtent = 0.0625f;

/// The volume of a closed mesh and its centroid, from the signed tetrahedra on the origin.
struct MassProperties {
    double volume = 0;
    Vec3 centroid;
};

MassProperties massProperties(const MeshPosColor& mesh) {
    double volume = 0, moment[3] = {};
    for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        const Vec3 a = mesh.vertices[mesh.indices[i]].position, b = mesh.vertices[mesh.indices[i + 1]].position,
                   c = mesh.vertices[mesh.indices[i + 2]].position;
        const double tetrahedron = double(dot(a, cross(b, c))) / 6;
        volume += tetrahedron;
        for (int axis = 0; axis < 3; ++axis)
            moment[axis] += tetrahedron * (double(a[axis]) + b[axis] + c[axis]) / 4;
    }
    return {volume, Vec3(float(moment[0] / volume), float(moment[1] / volume), float(moment[2] / volume))};
}

/// A layer's surface in its own units: its volume, its centroid's place in its box as a fraction of the box's largest
/// side, and that side.
struct ShapeMeasure {
    double volume = 0;
    Vec3 centroidInBox;
    float extent = 0;
};

ShapeMeasure measure(const SculptState& state) {
    const MeshPosColor mesh = extractSurfaceMesh(state);
    Aabb3f box;
    for (const ColoredVertex& vertex : mesh.vertices)
        box.extend(vertex.position);
    const MassProperties mass = massProperties(mesh);
    const float extent = maxComponent(box.max - box.min);
    const float resolution = state.resolution;
    return {.volume = mass.volume / std::pow(double(resolution), 3),
            .centroidInBox = (mass.centroid - (box.min + box.max) / 2) / extent,
            .extent = extent / resolution};
}

void touchFile(const Path& path) {
    const std::unique_ptr<File> file = path.open(OpenMode::Write);
    ASSERT_TRUE(file && file->write("x", 1) == 1 && file->close());
}

struct MakeStamp : testing::Test, ToolsFixture {
    /// Frames until the stamp cache has done what it was asked for.
    void waitForStamps() {
        for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
             toolShared().stampCache.isBusy() && std::chrono::steady_clock::now() < deadline;) {
            this->frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_FALSE(toolShared().stampCache.isBusy());
        frames(2);
    }
    /// A sphere with three smaller ones on its +x, +y and +z sides, each smaller than the one before: a mirror image of
    /// it cannot be turned to match it.
    NodeRef addLopsidedLayer() {
        const NodeRef layer = addSphere({}, 0.25f);
        auto undoStep = step("Lumps");
        sculptSphere(undoStep, layer, {0.26f, 0, 0}, 0.13f);
        sculptSphere(undoStep, layer, {0, 0.25f, 0}, 0.09f);
        sculptSphere(undoStep, layer, {0, 0, 0.24f}, 0.06f);
        return layer;
    }
    void makeStampOf(NodeRef layer) {
        select({layer});
        g_signals.raise(Signal::MakeStamp);
        // The menu's signal reaches the command as the press of its input, a frame later.
        frames(2);
        waitForStamps();
    }
};

TEST_F(MakeStamp, ALayerTurnedIntoAStampIsStillPickedAfterARestartAndStampsTheSameShape) {
    const NodeRef source = addLopsidedLayer();
    const ShapeMeasure original = measure(stateOf(source));
    makeStampOf(source);

    const Path made = StampCache::newStampPath("StampFromLayer");
    ASSERT_TRUE(made.isFile());
    EXPECT_EQ(toolShared().stampCache.selectedPath(), made);
    EXPECT_EQ(toolShared().shapeSource.getSelectedItem().m_path, made);
    EXPECT_TRUE(std::ranges::any_of(GuiToaster::instance().queue(), [](const auto& toast) {
        return toast.text.is("Palette.Tool.Stamps.ToastAddStampOk");
    }));

    // A new document in a new coordinator: only the files on disk carry the stamp over.
    coordinator.reset();
    editor.newDocument();
    coordinator.emplace(editor, false, sessionState);
    EXPECT_EQ(toolShared().stampCache.selectedPath(), made);
    waitForStamps();
    ASSERT_TRUE(toolShared().stampCache.activeGrid());
    toolShared().brushState->setSourceKind(BrushSource::Stamp);

    user.tap({KeyCode::Space});
    runInput();
    const ShapeMeasure stamped = measure(stateOf(activeLayer()));
    // The stamp's middle, 127 cell steps across its largest side, spans the brush's cube less a cell.
    const double scale = double(2 * kHalfExtent * 127 / 128) / original.extent;
    const double expected = original.volume * scale * scale * scale;
    EXPECT_NEAR(stamped.volume, expected, 0.05 * expected);
    EXPECT_NEAR(stamped.extent, 2 * kHalfExtent * 127 / 128, 0.03 * kHalfExtent);
    // The lumps stretch the box further than they move the centroid, on three sides of different reach; a mirror would
    // put the centroid on the other side of the box's middle along one axis.
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_GT(std::abs(original.centroidInBox[axis]), 0.03f) << axis;
        EXPECT_NEAR(stamped.centroidInBox[axis], original.centroidInBox[axis], 0.02f) << axis;
    }
    sessionState.deleteFile();
}

TEST_F(MakeStamp, StampsMadeInARowTakeFreeNamesAndAnEmptyLayerMakesNone) {
    const NodeRef source = addLopsidedLayer();
    for (int stamp = 0; stamp < 3; ++stamp)
        makeStampOf(source);
    for (const char* name :
         {"StampFromLayer.zeltstamp", "StampFromLayer 000.zeltstamp", "StampFromLayer 001.zeltstamp"})
        EXPECT_TRUE((kUserStampDirectory / name).isFile()) << name;
    EXPECT_EQ(toolShared().stampCache.selectedPath(), kUserStampDirectory / "StampFromLayer 001.zeltstamp");
    // The browser's listing of the user's folder was read again and shows all three.
    int listed = 0;
    for (const VolumeShapeItem& item : toolShared().shapeTreeCache.items())
        listed += item.m_path.isWithin(kUserStampDirectory);
    EXPECT_EQ(listed, 3);

    auto undoStep = step("Empty");
    const NodeRef empty = editor.addLayer(undoStep, {}, kResolution);
    undoStep.reset();
    settle();
    makeStampOf(empty);
    EXPECT_TRUE(std::ranges::any_of(GuiToaster::instance().queue(), [](const auto& toast) {
        return toast.text.is("Palette.Tool.Stamps.ToastEmptyLayer");
    }));
    EXPECT_FALSE((kUserStampDirectory / "StampFromLayer 002.zeltstamp").exists());
    EXPECT_FALSE(toolShared().stampCache.isMakingStamps());
}

TEST_F(MakeStamp, APressWhileAStampIsBeingMadeQueuesAnotherBehindIt) {
    const NodeRef source = addLopsidedLayer();
    {
        // Stamps are made on one background thread, which is held, so that the first stamp is still being made when
        // the second press comes. The stamp cache takes its thread when the coordinator builds it.
        const AsyncPoolScope pool(1);
        coordinator.reset();
        coordinator.emplace(editor, false, sessionState);
        std::promise<void> release;
        asyncExecutor().add([held = release.get_future().share()] { held.wait(); });
        select({source});
        g_signals.raise(Signal::MakeStamp);
        frames(2);
        ASSERT_TRUE(toolShared().stampCache.isMakingStamps());
        g_signals.raise(Signal::MakeStamp);
        frames(2);
        release.set_value();
        waitForStamps();
        for (const char* name : {"StampFromLayer.zeltstamp", "StampFromLayer 000.zeltstamp"})
            EXPECT_TRUE((kUserStampDirectory / name).isFile()) << name;
        EXPECT_EQ(toolShared().stampCache.selectedPath(), kUserStampDirectory / "StampFromLayer 000.zeltstamp");
        coordinator.reset();
    }
    coordinator.emplace(editor, false, sessionState);
    sessionState.deleteFile();
}

TEST_F(MakeStamp, AModelBecomesAStampFittedIntoItsMiddleWithItsProportions) {
    NodeRef model;
    {
        auto undoStep = step("Model");
        undoStep->checkpoint();
        model = graph.createNode(NodeType::Model, editor.scopeNode());
        graph.setModel(model, ModelBigData::instance().create(boxMesh({0.2f, 0.1f, 0.05f})));
    }
    makeStampOf(model);
    const Path made = StampCache::newStampPath("StampFromMesh");
    ASSERT_TRUE(made.isFile());
    ASSERT_EQ(toolShared().stampCache.activePath(), made);
    // The longest side spans the middle's 127 cell steps; the others keep their share of it.
    const Aabb3i inside = toolShared().stampCache.activeGrid()->insideBounds();
    const Vec3 size = Vec3(inside.max - inside.min);
    EXPECT_NEAR(size.x, 127, 2);
    EXPECT_NEAR(size.y, 63.5f, 2);
    EXPECT_NEAR(size.z, 31.75f, 2);
    EXPECT_NEAR(float(inside.min.x + inside.max.x) / 2, 127.5f, 1.5f);
}

TEST_F(MakeStamp, AStampThatCannotBeMovedIntoTheUsersFolderIsNotAnnounced) {
    const NodeRef source = addLopsidedLayer();
    // Where the folder should be stands a file, so the finished stamp has nowhere to go.
    ASSERT_TRUE(kUserStampDirectory.deleteDirectory());
    touchFile(kUserStampDirectory);
    makeStampOf(source);
    const auto toasted = [](const char* text) {
        return std::ranges::any_of(GuiToaster::instance().queue(),
                                   [&](const auto& toast) { return toast.text.is(text); });
    };
    EXPECT_TRUE(toasted("Palette.Tool.Stamps.ToastCannotWriteStampFile"));
    EXPECT_FALSE(toasted("Palette.Tool.Stamps.ToastAddStampOk"));
    EXPECT_TRUE(toolShared().stampCache.selectedPath().empty());
    EXPECT_FALSE(toolShared().stampCache.isMakingStamps());
    EXPECT_TRUE(kUserStampDirectory.isFile());
}

} // namespace
} // namespace morvane::test
