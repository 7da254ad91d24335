/*
 * Drives the stamp brush as a user would, with signals, key taps and frames, and judges most
 * results by the volume of the active layer. A stamp file comes from a computed sphere or an
 * imported mesh; toolShared().stampCache reads it in the background while frames run, and a tap of
 * Space then stamps it at the gizmo. The brush has to use the stamp source first, either through
 * bind or as a result of an import. Expected volumes follow from the brush's half extent and the
 * share of it that the shape fills.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>

#include "editor/tools/stamps/VolumeShapeTreeCache.h"
#include "editor/tools/tests/ToolsFixture.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/resource/ResMan.h"
#include "exchange/formats/MeshFileReaders.h"
#include "libs/usd/FileFormat.h"
#include "sculpt/convert/ApplyCompactLevelSet.h"
#include "sculpt/kernels/SdFunction.h"
#include "sculpt/mesher/testing/MeshedLayers.h"
#include "sculpt/mesher/testing/TestMeshes.h"
#include "sculpt/stamps/StampFile.h"
#include "sculpt/stamps/StampImport.h"

namespace morvane::test {
namespace {

using namespace zq;

/// The default brush's half extent, on a layer of 512 voxels per unit.
constexpr float kHalfExtent = 0.0625f;

struct StampBrush : testing::Test, ToolsFixture {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's files.
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("stamp-brush-" + std::to_string(getpid()));
    // Its address goes to BrushState::bind, which makes Stamp the brush's source; as a member it
    // outlasts the test body.
    int32_t brushSource = int32_t(BrushSource::Stamp);

    StampBrush() { std::filesystem::create_directories(folder); }
    ~StampBrush() override { std::filesystem::remove_all(folder); }

    // Checks with EXPECT because ASSERT cannot be used in a function that returns a value. The
    // path therefore comes back even if writing failed, and the failure is already recorded.
    Path writeSphereStamp() const {
        auto grid = std::make_unique<StampDenseGrid>();
        grid->allocate();
        EXPECT_TRUE(grid->rebuildFromSdf(SdFunction::makeSphere(1)).ok());
        const Path path = Path::external((folder / "sphere.zeltstamp").string());
        EXPECT_TRUE(writeStampFile(*grid, makeThumbnail(*grid), path).ok());
        return path;
    }
    /// Frames until the stamp cache has read what it was asked for.
    void waitForStamps() {
        // The cache moves on only as frames run, so sleeping alone would not do; the deadline
        // turns a read that hangs into a failure instead of an endless loop.
        for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
             toolShared().stampCache.isBusy() && std::chrono::steady_clock::now() < deadline;) {
            this->frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // A failure here leaves only this helper, and the test body goes on, so callers that need
        // the grid assert it themselves.
        ASSERT_FALSE(toolShared().stampCache.isBusy());
    }
};

TEST_F(StampBrush, TheToolsThatStampWithTheSourceSaySoOfTheirBrushOnEveryUpdate) {
    const struct {
        ToolName tool;
        bool uses;
    } cases[] = {{ToolName::Morvane, true},
                 {ToolName::Erase, true},
                 {ToolName::Split, true},
                 {ToolName::Crop, true},
                 {ToolName::Smooth, false}};
    for (const auto& [tool, uses] : cases) {
        g_signals.raise({Signal::ChangeTool, tool});
        runInput();
        ASSERT_EQ(toolName(), tool);
        BrushState& brush = *toolShared().brushState;
        // Cleared before the frame, so a true afterwards can only come from that frame's update,
        // not from the tool before.
        brush.setUsesStampSource(false);
        frame();
        EXPECT_EQ(brush.usesStampSource(), uses) << enumName(tool);
    }
}

TEST_F(StampBrush, SpaceStampsThePickedStampAtTheGizmoAndThePickSurvivesARestart) {
    BrushState& brush = *toolShared().brushState;
    brush.bind(nullptr, &brushSource, brush.shapeParams());
    const Path stamp = writeSphereStamp();
    toolShared().stampCache.selectStamp(stamp);
    waitForStamps();
    // Without the grid, Space would have to wait for the read, which is another test's case.
    ASSERT_TRUE(toolShared().stampCache.activeGrid());

    user.tap({KeyCode::Space});
    runInput();
    // The grid's middle half spans the brush's cube, so the sphere's radius of 63.5 cells is 63.5 / 64 of it.
    const double radius = kHalfExtent * 63.5 / 64;
    // The radius is about 0.0620, or 31.75 voxels, and the volume about 0.00100. The brush's full
    // cube would give 0.00195, far outside the 3 percent allowed for voxel error.
    const double sphere = 4.0 / 3 * std::numbers::pi * radius * radius * radius;
    EXPECT_NEAR(activeVolume(), sphere, 0.03 * sphere);

    frames(1);
    // A second coordinator on the same session state stands for the restarted application.
    Coordinator next(editor, true, sessionState);
    EXPECT_EQ(next.toolShared().stampCache.selectedPath(), stamp);
    // Only the path is carried over, so the new cache has to read the grid again.
    EXPECT_TRUE(next.toolShared().stampCache.isBusy());
    // Keeps this pick from being restored by whatever next loads the session state.
    sessionState.deleteFile();
}

TEST_F(StampBrush, ASpaceWhileThePickedStampIsReadStampsItOnceItIsThere) {
    BrushState& brush = *toolShared().brushState;
    brush.bind(nullptr, &brushSource, brush.shapeParams());
    toolShared().stampCache.selectStamp(writeSphereStamp());
    // No frame has run since the pick, so the tap below surely comes before the grid.
    ASSERT_FALSE(toolShared().stampCache.activeGrid());

    user.tap({KeyCode::Space});
    frames(2);
    waitForStamps();
    runInput();
    const double radius = kHalfExtent * 63.5 / 64;
    const double sphere = 4.0 / 3 * std::numbers::pi * radius * radius * radius;
    EXPECT_NEAR(activeVolume(), sphere, 0.03 * sphere);
}

TEST_F(StampBrush, ASpaceWithAStampThatCannotBeReadChangesNothing) {
    BrushState& brush = *toolShared().brushState;
    brush.bind(nullptr, &brushSource, brush.shapeParams());
    const std::filesystem::path file = folder / "damaged.zeltstamp";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // cache opens the file.
    std::ofstream(file) << "not a stamp";
    const Path damaged = Path::external(file.string());
    toolShared().stampCache.selectStamp(damaged);
    // Taken after the pick and before the tap, so the comparison covers just what Space does.
    const auto unchanged = editor.undoStack().getDocumentStateHash();

    user.tap({KeyCode::Space});
    frames(2);
    waitForStamps();
    runInput();
    EXPECT_FALSE(toolShared().stampCache.activeGrid());
    EXPECT_EQ(editor.undoStack().getDocumentStateHash(), unchanged);
}

TEST_F(StampBrush, AnImportedMeshBecomesTheBrushShapeAndSpaceStampsIt) {
    // An octahedron, wound outwards: a sixth of the cube that holds it, where the brush's own cube fills it all.
    {
        // The enclosing block closes the stream, and so flushes the file, before the import reads
        // it.
        std::ofstream obj(folder / "octahedron.obj");
        obj << "v 1 0 0\nv -1 0 0\nv 0 1 0\nv 0 -1 0\nv 0 0 1\nv 0 0 -1\n"
               "f 1 3 5\nf 3 2 5\nf 2 4 5\nf 4 1 5\nf 3 1 6\nf 2 3 6\nf 4 2 6\nf 1 4 6\n";
    }
    ResMan resources;
    registerResourceTypes(resources);
    formats::registerMeshReaders(usd::formatRegistry());
    BrushState& brush = *toolShared().brushState;
    // Nothing is bound in this test, so the change to Stamp checked below must come from the
    // import itself.
    ASSERT_EQ(brush.sourceKind(), BrushSource::Primitive);
    toolShared().stampCache.importStamps(std::vector<Path>{Path::external((folder / "octahedron.obj").string())});
    waitForStamps();
    const Path stamp = kUserStampDirectory / "octahedron.zeltstamp";
    ASSERT_TRUE(stamp.isFile());
    EXPECT_EQ(toolShared().shapeSource.getSelectedItem().m_path, stamp);
    EXPECT_EQ(brush.sourceKind(), BrushSource::Stamp);
    ASSERT_TRUE(toolShared().stampCache.activeGrid());

    user.tap({KeyCode::Space});
    runInput();
    const double halfDiagonal = kHalfExtent * 63.5 / 64;
    // An octahedron with half diagonal r holds 4/3 r³: here about 0.000318, against 0.00195 for
    // the brush's cube.
    const double octahedron = 4.0 / 3 * halfDiagonal * halfDiagonal * halfDiagonal;
    EXPECT_NEAR(activeVolume(), octahedron, 0.05 * octahedron);
    // The import writes to the user's stamp folder, which the fixture's destructor does not
    // remove.
    stamp.deleteFile();
}

TEST_F(StampBrush, AStampOfTheBunnyHasTheVolumeOfTheBunnyConvertedDirectlyAtTheSameSize) {
    ResMan resources;
    registerResourceTypes(resources);
    formats::registerMeshReaders(usd::formatRegistry());
    const char* const source = "/usr/share/glmark2/models/bunny.obj";
    toolShared().stampCache.importStamps(std::vector<Path>{Path::external(source)});
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
         toolShared().stampCache.isBusy() && std::chrono::steady_clock::now() < deadline;) {
        this->frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const Path stamp = kUserStampDirectory / "bunny.zeltstamp";
    ASSERT_TRUE(stamp.isFile());
    BrushState& brush = *toolShared().brushState;
    brush.bind(nullptr, &brushSource, brush.shapeParams());
    toolShared().stampCache.selectStamp(stamp);
    waitForStamps();
    ASSERT_TRUE(toolShared().stampCache.activeGrid());
    user.tap({KeyCode::Space});
    runInput();
    // Turns cubic units into cubic voxels, the measure of the directly converted mesh below.
    const double stamped = activeVolume() * std::pow(voxelsPerUnit(), 3);

    // The shape's largest extent spans 127 of the 128 cells of the grid's middle half, which spans the brush's cube.
    MeshPosColor bunny = readObj(source, 1);
    // The comparison is meant for this very model, so another mesh under the same path stops the
    // test here.
    ASSERT_EQ(bunny.triangleCount(), 69666u);
    Aabb3f box;
    for (const ColoredVertex& vertex : bunny.vertices)
        box.extend(vertex.position);
    // With 512 voxels per unit the brush's cube is 64 voxels wide, and 64 * 127 / 128 gives 63.5.
    const float across = 2 * kHalfExtent * voxelsPerUnit() * (kStampShapeCells - 1) / kStampShapeCells;
    // One factor, taken from the largest extent, scales all three axes, so the bunny keeps its
    // proportions as it does in the stamp.
    for (ColoredVertex& vertex : bunny.vertices)
        vertex.position = (vertex.position - box.min) * (across / maxComponent(box.max - box.min));
    const VoxelBox bounds = computeMeshVoxelBounds(std::vector<const MeshPosColor*>{&bunny});
    translateMeshes({&bunny}, bounds.min);
    // The level set is only as large as the mesh's bounds, hence the shift before it; apply uses
    // the same bounds.min to place it in the layer.
    CompactLevelSet direct(bounds.size());
    ASSERT_TRUE(direct.convertMeshes({&bunny}));
    SculptLevelSet layer = makeMeshedLevelSet();
    ASSERT_TRUE(apply(layer, direct, bounds.min, ApplyMode::Union));
    // The volume is measured on the layer's mesh, which has to be brought up to date after the
    // union.
    layer.updateSurface();
    const double converted = meshVolume(*layer.state());
    EXPECT_NEAR(stamped, converted, 0.03 * converted);
}

} // namespace
} // namespace morvane::test
