/*
 * Imports small USD scenes, written to temporary files, and checks the meshes, placements,
 * packages, warnings and errors that come out. loadImportedMeshes reads a file into meshes with
 * their instances and, unless told otherwise, a package for each; createImportedModels turns that
 * result into entries of the model store. Many tests open a kept package again and expect the same
 * mesh, as a saved scene relies on it. Packages and trackers belong to a single load, so tests
 * that load repeatedly handle each result by itself.
 */
#include "editor/document/stores/ModelImport.h"
#include "engine/core/File.h"
#include "engine/math/testing/MathAssertions.h"
#include "engine/mesh/Mesh.h"
#include "engine/resource/ResMan.h"
#include "exchange/meshio/UsdImport.h"
#include "exchange/meshio/UsdStageExport.h"
#include "libs/usd/Package.h"
#include "libs/usd/schema/Xformable.h"
#include "tests/support/ExpectAssertion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>

namespace zq {
namespace {

/// Three instances of one triangle; the third is stretched along x. The instances are active, since a reference
/// to an inactive prim makes the referencing prim inactive too.
constexpr std::string_view kInstancedScene = R"(#usda 1.0
(
    defaultPrim = "World"
    upAxis = "Z"
    metersPerUnit = 1
)
def Xform "World" {
    def Xform "Proto" (active = false) {
        def Mesh "Leaf" {
            int[] faceVertexCounts = [3]
            int[] faceVertexIndices = [0, 1, 2]
            point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
        }
    }
    def Xform "I1" (active = true
        instanceable = true
        prepend references = </World/Proto>) {
        double3 xformOp:translate = (1, 0, 0)
        uniform token[] xformOpOrder = ["xformOp:translate"]
    }
    def Xform "I2" (active = true
        instanceable = true
        prepend references = </World/Proto>) {
        double3 xformOp:translate = (2, 0, 0)
        uniform token[] xformOpOrder = ["xformOp:translate"]
    }
    def Xform "I3" (active = true
        instanceable = true
        prepend references = </World/Proto>) {
        double3 xformOp:translate = (3, 0, 0)
        float3 xformOp:scale = (2, 1, 1)
        uniform token[] xformOpOrder = ["xformOp:translate", "xformOp:scale"]
    }
}
)";

// Each call creates a new temporary file. Failures are reported with EXPECT because a function
// that returns a value cannot use ASSERT.
Path writeScene(std::string_view text) {
    const Path path = *Path::createTempFile("scene", ".usda");
    const std::unique_ptr<File> file = path.open(OpenMode::Write);
    // Closing is part of the check: buffered text may fail to reach the file only then.
    EXPECT_TRUE(file && file->writeAll(text) && file->close());
    return path;
}

/// Imported materials are resources.
class ModelImport : public testing::Test {
protected:
    ResMan resources;
};

TEST_F(ModelImport, AStretchedInstanceGetsAMeshOfItsOwnAndTheOthersShareOne) {
    meshio::ImportOptions options;
    options.path = writeScene(kInstancedScene);
    // Keeps the instances apart; merging would join all three triangles into one mesh.
    options.merge = false;
    auto loaded = loadImportedMeshes(options);
    ASSERT_TRUE(loaded.ok()) << loaded.error().text();
    ASSERT_EQ(loaded->size(), 2u);

    const ImportedMeshAndUsdz& stretched = (*loaded)[0];
    EXPECT_EQ(stretched.name, "Leaf");
    ASSERT_EQ(stretched.instances.size(), 1u);
    // The instance keeps only the translation. Its stretch along x cannot be part of a pose, which
    // has a single scale, so the mesh's points carry it and reach x = 2.
    EXPECT_TRUE(isNear(stretched.instances[0], Pose::fromPosition({3, 0, 0}), 1e-6f));
    EXPECT_TRUE(isNear(stretched.mesh->bounds().max, Vec3(2, 1, 0), 1e-6f));

    const ImportedMeshAndUsdz& shared = (*loaded)[1];
    // The two unstretched instances differ by translation alone, so one mesh serves both.
    ASSERT_EQ(shared.instances.size(), 2u);
    EXPECT_TRUE(isNear(shared.instances[0], Pose::fromPosition({1, 0, 0}), 1e-6f));
    EXPECT_TRUE(isNear(shared.instances[1], Pose::fromPosition({2, 0, 0}), 1e-6f));
    EXPECT_TRUE(isNear(shared.mesh->bounds().max, Vec3(1, 1, 0), 1e-6f));

    // Each model owns a package of its own, which opens as the mesh's stage.
    ASSERT_TRUE(stretched.usdzPath.isFile());
    ASSERT_TRUE(shared.usdzPath.isFile());
    // A shared path would let the deletion of one model take the other's package away.
    EXPECT_NE(stretched.usdzPath.toString(), shared.usdzPath.toString());
    meshio::ImportOptions reopen;
    reopen.path = shared.usdzPath;
    auto again = loadImportedMeshes(reopen);
    ASSERT_TRUE(again.ok()) << again.error().text();
    // Exact equality: a round trip through the package must not alter the points.
    EXPECT_EQ((*again)[0].mesh->bounds().max, shared.mesh->bounds().max);
    // The stretched one's package holds the stretch, so that a saved scene opens with the same mesh.
    reopen.path = stretched.usdzPath;
    auto stretchedAgain = loadImportedMeshes(reopen);
    ASSERT_TRUE(stretchedAgain.ok()) << stretchedAgain.error().text();
    ASSERT_EQ(stretchedAgain->size(), 1u);
    const auto& vertices = (*stretchedAgain)[0].mesh->data().vertices;
    // Checked before the loop, which indexes both arrays with the same counter.
    ASSERT_EQ(vertices.size(), stretched.mesh->data().vertices.size());
    for (size_t v = 0; v < vertices.size(); ++v)
        EXPECT_TRUE(isNear(vertices[v].position, stretched.mesh->data().vertices[v].position, 1e-6f)) << v;
    // Opening a package again writes new packages too, so all three results have files to delete.
    for (const ImportedMeshAndUsdz& mesh : *stretchedAgain)
        mesh.usdzPath.deleteFile();
    for (const ImportedMeshAndUsdz& mesh : *loaded)
        mesh.usdzPath.deleteFile();
    for (const ImportedMeshAndUsdz& mesh : *again)
        mesh.usdzPath.deleteFile();
}

/// A triangle under a child turned 45 degrees about z, itself under a parent stretched twice along x: the child's
/// axes come out sheared, which no pose can express.
constexpr std::string_view kShearedScene = R"(#usda 1.0
(
    defaultPrim = "World"
    upAxis = "Z"
    metersPerUnit = 1
)
def Xform "World" {
    def Xform "Stretch" {
        float3 xformOp:scale = (2, 1, 1)
        uniform token[] xformOpOrder = ["xformOp:scale"]
        def Xform "Lean" {
            float xformOp:rotateZ = 45
            double3 xformOp:translate = (0, 0, 1)
            uniform token[] xformOpOrder = ["xformOp:translate", "xformOp:rotateZ"]
            def Mesh "Leaf" {
                int[] faceVertexCounts = [3]
                int[] faceVertexIndices = [0, 1, 2]
                point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
            }
        }
    }
}
)";

TEST_F(ModelImport, AShearedPlacementComesInAtItsOwnSizeAndOpensAgainSo) {
    meshio::ImportOptions options;
    options.path = writeScene(kShearedScene);
    options.merge = false;
    auto loaded = loadImportedMeshes(options);
    ASSERT_TRUE(loaded.ok()) << loaded.error().text();
    ASSERT_EQ(loaded->size(), 1u);
    const ImportedMeshAndUsdz& sheared = loaded->front();
    ASSERT_EQ(sheared.instances.size(), 1u);

    // The corners where the file shows them: turned, then stretched along x, raised by one.
    const float half = std::sqrt(0.5f);
    // The corner (1, 0, 0) turns to (0.707, 0.707, 0), stretches to (1.414, 0.707, 0) and rises to
    // z = 1. The corner (0, 1, 0) goes to (-1.414, 0.707, 1) in the same way.
    const Vec3 expected[] = {{0, 0, 1}, {2 * half, half, 1}, {-2 * half, half, 1}};
    const auto& vertices = sheared.mesh->data().vertices;
    ASSERT_EQ(vertices.size(), 3u);
    for (const Vec3& corner : expected) {
        // Looks for each corner in any position, so the order of the vertices does not matter. The
        // instance's pose is applied first, because mesh and pose together give the place in the
        // file.
        const bool found = std::ranges::any_of(vertices, [&](const RigidVertex& vertex) {
            return isNear(sheared.instances[0].transformPoint(vertex.position), corner, 1e-5f);
        });
        EXPECT_TRUE(found) << corner.x << " " << corner.y << " " << corner.z;
    }

    // The kept stage holds the shear in its points, since no file format's transforms hold one: an export keeps it.
    auto kept = meshio::openUsdStage(sheared.usdzPath);
    ASSERT_TRUE(kept.ok());
    // No prim may carry a transform operation: one left beside points that already hold the
    // placement would apply it twice.
    for (const usd::Prim& prim : (*kept)->traverse()) {
        auto ops = usd::Xformable(prim).orderedOps();
        EXPECT_TRUE(!ops || ops->empty()) << prim.path().text();
    }
    meshio::ImportOptions reopen;
    reopen.path = sheared.usdzPath;
    auto again = loadImportedMeshes(reopen);
    ASSERT_TRUE(again.ok()) << again.error().text();
    ASSERT_EQ(again->size(), 1u);
    // Between the mesh and its reopened package the order does matter, and vertices are compared
    // one by one.
    for (size_t v = 0; v < vertices.size(); ++v)
        EXPECT_TRUE(isNear((*again)[0].mesh->data().vertices[v].position, vertices[v].position, 1e-6f)) << v;
    for (const auto& list : {&*loaded, &*again})
        for (const ImportedMeshAndUsdz& mesh : *list)
            mesh.usdzPath.deleteFile();
}

TEST_F(ModelImport, AMeshWithATransformOfItsOwnIsPlacedByItOnce) {
    meshio::ImportOptions options;
    options.path = writeScene(R"(#usda 1.0
(
    defaultPrim = "World"
    upAxis = "Z"
    metersPerUnit = 1
)
def Xform "World" {
    def Mesh "Leaf" {
        double3 xformOp:translate = (5, 0, 0)
        uniform token[] xformOpOrder = ["xformOp:translate"]
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 2]
        point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
    }
}
)");
    options.merge = false;
    auto loaded = loadImportedMeshes(options);
    ASSERT_TRUE(loaded.ok()) << loaded.error().text();
    ASSERT_EQ(loaded->size(), 1u);
    const ImportedMeshAndUsdz& leaf = loaded->front();
    ASSERT_EQ(leaf.instances.size(), 1u);
    // The translation may end up in the points or in the instance, but not in both: the corner at
    // the origin must land at x = 5, and 10 would mean it was applied twice.
    EXPECT_TRUE(isNear(leaf.instances[0].transformPoint(leaf.mesh->bounds().min), Vec3(5, 0, 0), 1e-6f));
    leaf.usdzPath.deleteFile();
}

TEST_F(ModelImport, AMergedFileIsOneModelNamedAfterItsStemAndAMissingOneIsNone) {
    meshio::ImportOptions options;
    options.path = writeScene(kInstancedScene);
    // Without a snapshot the entry has no package, which the invalid path below confirms.
    options.keepUsdSnapshot = false;
    ImportedModels models = createImportedModels(loadImportedMeshes(options));
    ASSERT_TRUE(models.ok()) << models.error().text();
    ASSERT_EQ(models->size(), 1u);
    // The model has no single mesh to be named after, so it takes the file's name without its
    // extension.
    EXPECT_EQ(models->front().name, options.path.stem());
    EXPECT_EQ(models->front().instances.size(), 1u);
    const ModelBigData::Entry* entry = models->front().model.get();
    ASSERT_TRUE(entry && entry->mesh);
    EXPECT_FALSE(entry->usdzPath.isValid());
    // Three instances of one triangle, merged into nine indices.
    EXPECT_EQ(entry->mesh->data().indices.size(), 9u);

    // A missing file and an empty path must both come back as failed results.
    options.path = options.path.parent() / "absent.usda";
    EXPECT_FALSE(loadImportedMeshes(options).ok());
    options.path = {};
    EXPECT_FALSE(loadImportedMeshes(options).ok());
}

TEST_F(ModelImport, NoModelIsMadeOffTheMainThreadOrWhenTheImportIsCancelled) {
    meshio::ImportOptions options;
    options.path = writeScene(kInstancedScene);
    options.keepUsdSnapshot = false;
    // The store is shared by the process, so the test compares with the count found here and does
    // not expect zero.
    const uint32_t live = ModelBigData::instance().liveCount();
    {
        const test::ExpectAssertion reported("Must be called from the main thread", 1);
        std::optional<ImportedModels> offMain;
        // The join directly after the start makes it valid to capture locals by reference and to
        // read the result in the next line.
        std::thread([&] { offMain = ModelBigData::addImportedModels(options); }).join();
        ASSERT_TRUE(offMain && !offMain->ok());
        EXPECT_NE(std::string(offMain->error().text()).find("wrong thread"), std::string::npos)
            << offMain->error().text();
    }
    const auto tracker = std::make_shared<meshio::ImportProgressTracker>(options);
    const Cancellable cancellable;
    tracker->setCancellable(cancellable);
    // Cancelled before the load begins, so the request is already pending when the import starts.
    cancellable.cancel();
    const ImportedModels cancelled = createImportedModels(loadImportedMeshes(options, tracker));
    // An aborted result is a failed one that can still be told from an error, and
    // createImportedModels has to pass that on.
    EXPECT_TRUE(!cancelled && cancelled.isAborted());
    // Neither the wrong thread nor the cancelled import may leave an entry behind.
    EXPECT_EQ(ModelBigData::instance().liveCount(), live);
}

/// A good mesh beside two that cannot be read: one names a point that it lacks, the other has no points.
constexpr std::string_view kPartlyBrokenScene = R"(#usda 1.0
(
    defaultPrim = "World"
    upAxis = "Z"
    metersPerUnit = 1
)
def Xform "World" {
    def Mesh "Good" {
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 2]
        point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
    }
    def Mesh "Broken" {
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 7]
        point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
    }
    def Mesh "NoPoints" {
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 2]
    }
}
)";

// The meshes that cannot be read are left out, merged or not, canonical or not, and the import says which; it fails
// only when none can be read.
TEST_F(ModelImport, MeshesThatCannotBeReadAreLeftOutAndNamed) {
    // Covers all four combinations, since the meshes must be left out in the same way whichever of
    // them is chosen.
    for (const auto [merge, canonize] : {std::pair{true, true}, {false, true}, {true, false}, {false, false}}) {
        SCOPED_TRACE(fmt::format("{}, {}", merge ? "merged" : "apart", canonize ? "canonical" : "as it is"));
        meshio::ImportOptions options;
        options.path = writeScene(kPartlyBrokenScene);
        options.merge = merge;
        options.canonize = canonize;
        options.keepUsdSnapshot = false;
        auto tracker = std::make_shared<meshio::ImportProgressTracker>(options);
        auto loaded = loadImportedMeshes(options, tracker);
        ASSERT_TRUE(loaded.ok()) << loaded.error().text();
        ASSERT_EQ(loaded->size(), 1u);
        // Three indices are the good triangle alone.
        EXPECT_EQ(loaded->front().mesh->data().indices.size(), 3u);
        const std::vector<LocId> warnings = tracker->warnings();
        ASSERT_EQ(warnings.size(), 1u);
        // One warning names both meshes, in the order of the file.
        EXPECT_EQ(warnings[0], LocId::format("File.ImportMeshesLeftOut_s", "Broken, NoPoints"));
    }

    meshio::ImportOptions options;
    options.path = writeScene(R"(#usda 1.0
def Mesh "NoPoints" {
    int[] faceVertexCounts = [3]
    int[] faceVertexIndices = [0, 1, 2]
}
)");
    // The only mesh has no points, so nothing is left to import and each combination must fail.
    for (const bool canonize : {true, false}) {
        options.canonize = canonize;
        options.merge = false;
        EXPECT_FALSE(loadImportedMeshes(options).ok());
        options.merge = true;
        EXPECT_FALSE(loadImportedMeshes(options).ok());
    }
}

/// A small file whose prims each bring in ten copies of the level below, `levels` deep: far more than a stage
/// composes. The lowest level holds a triangle when `meshBelow`; "World" holds one of its own when `meshBeside`.
std::string sceneOfManyCopies(int levels, bool meshBelow, bool meshBeside) {
    // Used as a format string: doubled braces come out as single ones, and "{}" takes the mesh's
    // name.
    constexpr std::string_view kTriangle = R"(def Mesh "{}" {{
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 2]
        point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
    }}
)";
    std::string text = "#usda 1.0\n(\n    defaultPrim = \"World\"\n    upAxis = \"Z\"\n    metersPerUnit = 1\n)\n";
    text += fmt::format("def Xform \"Level0\" {{\n    {}}}\n", meshBelow ? fmt::format(kTriangle, "Leaf") : "");
    // Each level refers ten times to the one below, so the copies number ten to the power of
    // `levels`: 1000 for three, a million for six, from a file that grows only by a few lines per
    // level.
    for (int level = 1; level <= levels; ++level) {
        text += fmt::format("def Xform \"Level{}\" {{\n", level);
        for (const char copy : std::string_view("abcdefghij"))
            text += fmt::format("    def Xform \"{}\" (references = </Level{}>) {{}}\n", copy, level - 1);
        text += "}\n";
    }
    // The default prim refers to the top level, which brings the whole tower in beneath "World".
    text += fmt::format("def Xform \"World\" {{\n    {}    def Xform \"Copies\" (references = </Level{}>) {{}}\n}}\n",
                        meshBeside ? fmt::format(kTriangle, "Own") : "", levels);
    return text;
}

// A file that brings in more than the stage composes is read as far as it is composed, and the import says that the
// rest was left out; when no mesh lies in what was read, it says that this is why there is nothing to import.
TEST_F(ModelImport, AFileThatBringsInMoreThanIsComposedSaysThatThePartPastItWasLeftOut) {
    meshio::ImportOptions options;
    options.keepUsdSnapshot = false;
    // The triangle sits directly in "World" and the million copies are empty, so the mesh can be
    // read although composing stops early.
    options.path = writeScene(sceneOfManyCopies(6, false, true));
    for (const bool merge : {true, false}) {
        SCOPED_TRACE(merge ? "merged" : "apart");
        options.merge = merge;
        auto tracker = std::make_shared<meshio::ImportProgressTracker>(options);
        auto loaded = loadImportedMeshes(options, tracker);
        ASSERT_TRUE(loaded.ok()) << loaded.error().text();
        ASSERT_EQ(loaded->size(), 1u);
        EXPECT_EQ(loaded->front().mesh->data().indices.size(), 3u);
        // The exact list also rules out further warnings.
        EXPECT_EQ(tracker->warnings(), std::vector<LocId>{LocId("File.ImportPastLimits")});
    }
    // The direct import must report the same limit as the load with its packages.
    auto tracker = std::make_shared<meshio::ImportProgressTracker>(options);
    auto imported = meshio::importMesh(options, tracker);
    ASSERT_TRUE(imported.ok()) << imported.error().text();
    EXPECT_EQ(imported->mesh->data().indices.size(), 3u);
    EXPECT_EQ(tracker->warnings(), std::vector<LocId>{LocId("File.ImportPastLimits")});

    // Now the only triangle lies at the bottom of the tower, below the part that is composed. The
    // error must name the limit, not merely an empty file.
    options.path = writeScene(sceneOfManyCopies(6, true, false));
    for (const bool merge : {true, false}) {
        options.merge = merge;
        auto failed = loadImportedMeshes(options);
        ASSERT_FALSE(failed.ok());
        EXPECT_TRUE(failed.error().is("Error.NothingToImportPastLimits")) << failed.error().text();
    }
    auto failed = meshio::importMesh(options);
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error().is("Error.NothingToImportPastLimits")) << failed.error().text();

    // A file that the stage composes whole imports without the warning.
    options.path = writeScene(sceneOfManyCopies(3, true, false));
    options.merge = true;
    // A new tracker, because the old one still holds the warning of the earlier import.
    tracker = std::make_shared<meshio::ImportProgressTracker>(options);
    imported = meshio::importMesh(options, tracker);
    ASSERT_TRUE(imported.ok()) << imported.error().text();
    // A thousand copies of three indices. The level prims beside "World" add nothing; with their
    // 1111 triangles the total would be 6333.
    EXPECT_EQ(imported->mesh->data().indices.size(), 3000u);
    EXPECT_TRUE(tracker->warnings().empty());
}

/// A grid of `side` by `side` quads in the plane z = 0, one metre across.
std::string gridScene(int side) {
    std::string points, counts, indices;
    // The comma after each number and each entry also leaves one at the end of every list, which
    // the reader has to accept.
    const auto number = [](double value) { return std::to_string(value) + ", "; };
    for (int y = 0; y <= side; ++y)
        for (int x = 0; x <= side; ++x)
            points += "(" + number(double(x) / side) + number(double(y) / side) + "0), ";
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Points run row by row with side + 1 to a row. For side = 2, the quad at x = 1, y = 0
            // has corner 1 and the indices 1, 2, 5 and 4, in order around it.
            const int corner = y * (side + 1) + x;
            counts += "4, ";
            for (const int index : {corner, corner + 1, corner + side + 2, corner + side + 1})
                indices += std::to_string(index) + ", ";
        }
    return R"(#usda 1.0
(
    defaultPrim = "World"
    upAxis = "Z"
    metersPerUnit = 1
)
def Xform "World" {
    def Mesh "Grid" {
        int[] faceVertexCounts = [)" +
           counts + R"(]
        int[] faceVertexIndices = [)" +
           indices + R"(]
        point3f[] points = [)" +
           points + R"(]
    }
}
)";
}

TEST_F(ModelImport, AModelKeepsItsStageAsCrateAndPackagesWithATextRootStillOpen) {
    meshio::ImportOptions options;
    // With 40,000 quads and 40,401 points the stage's own data dominates, so the sizes compared
    // below reflect the encoding and not the container.
    options.path = writeScene(gridScene(200));
    auto loaded = loadImportedMeshes(options);
    ASSERT_TRUE(loaded.ok()) << loaded.error().text();
    ASSERT_EQ(loaded->size(), 1u);
    const Path kept = loaded->front().usdzPath;

    auto package = usd::ZipFile::openFile(kept.toString());
    ASSERT_TRUE(package.ok()) << package.error();
    ASSERT_FALSE(package->members().empty());
    // A usdz package has its root layer as the first member.
    const usd::ZipFile::Member& root = package->members().front();
    EXPECT_TRUE(root.name.ends_with(".usdc")) << root.name;
    auto bytes = package->read(root);
    ASSERT_TRUE(bytes.ok());
    // Crate files begin with these eight bytes, so this checks the content and not just the
    // extension.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes->data()), 8), "PXR-USDC");

    // A package as earlier versions kept it, with the same stage as text, opens as the same mesh; the crate one is
    // far smaller.
    auto stage = meshio::openUsdStage(kept);
    ASSERT_TRUE(stage.ok());
    const Path text = *Path::createTempFile("text", ".usdz");
    ASSERT_TRUE(meshio::writeUsdz(*stage, text, meshio::RootLayerEncoding::Text).ok());
    // The crate package must be less than a third of the text one.
    EXPECT_LT(3 * kept.fileSize(), text.fileSize());
    meshio::ImportOptions reopen;
    reopen.path = text;
    auto again = loadImportedMeshes(reopen);
    ASSERT_TRUE(again.ok()) << again.error().text();
    // The package is compared with the mesh as first loaded, through its index count and exact
    // bounds.
    EXPECT_EQ((*again)[0].mesh->data().indices.size(), loaded->front().mesh->data().indices.size());
    EXPECT_EQ((*again)[0].mesh->bounds().max, loaded->front().mesh->bounds().max);
    for (const auto& list : {&*loaded, &*again})
        for (const ImportedMeshAndUsdz& mesh : *list)
            mesh.usdzPath.deleteFile();
    text.deleteFile();
}

// A file taken in whole, as it stands, keeps in its model's package what its sublayers and payloads bring, so that
// the model still opens once those files are gone.
TEST_F(ModelImport, AModelTakenInWholeNeedsNoneOfTheFilesItsStageComposes) {
    const Path part = writeScene(R"(#usda 1.0
def Mesh "Leaf" {
    int[] faceVertexCounts = [3]
    int[] faceVertexIndices = [0, 1, 2]
    point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
}
)");
    // The scene names the part by "./" and its file name, which resolves because both temporary
    // files lie in the same directory.
    const std::string file = std::filesystem::path(part.toString()).filename().string();
    meshio::ImportOptions options;
    // The part comes in twice: as a sublayer, which puts "Leaf" at the top of the stage, and as
    // the payload of "Loaded".
    options.path = writeScene(R"(#usda 1.0
(
    defaultPrim = "World"
    upAxis = "Z"
    metersPerUnit = 1
    subLayers = [@./)" + file +
                              R"(@]
)
def Xform "World" {
    def "Loaded" (prepend payload = @./)" +
                              file + R"(@</Leaf>) {
    }
}
)");
    // Merged and not made canonical, so the package holds the stage as composed and not a rebuilt
    // mesh.
    options.merge = true;
    options.canonize = false;
    auto loaded = loadImportedMeshes(options);
    ASSERT_TRUE(loaded.ok()) << loaded.error().text();
    ASSERT_EQ(loaded->size(), 1u);
    // Must happen before the package is opened: a reference that still pointed to this file would
    // now bring nothing in, and the count below would drop.
    part.deleteFile();

    auto kept = meshio::openUsdStage(loaded->front().usdzPath);
    ASSERT_TRUE(kept.ok()) << kept.error().text();
    EXPECT_EQ(meshio::countMeshesWithFaces(**kept), 2u) << "the sublayer's mesh and the payload's";
    for (const ImportedMeshAndUsdz& mesh : *loaded)
        mesh.usdzPath.deleteFile();
    options.path.deleteFile();
}

} // namespace
} // namespace zq
