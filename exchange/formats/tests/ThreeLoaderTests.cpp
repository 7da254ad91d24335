#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <assimp/scene.h>
#include <assimp/Importer.hpp>

#include "engine/mesh/Mesh.h"
#include "engine/resource/ResMan.h"
#include "exchange/formats/MeshFileReaders.h"
#include "exchange/meshio/CanonizeUsdStage.h"
#include "exchange/meshio/SplitUsdStage.h"
#include "exchange/meshio/UsdImport.h"
#include "libs/usd/FileFormat.h"
#include "tests/support/UsdOracle.h"
#include "tests/support/home/ScratchHome.h"

namespace meshio {
namespace {

namespace oracle = morvane::test::usd_oracle;

const std::string kModels = "/usr/share/assimp/models/";

/// Metres per unit that an FBX file states, which three's loader does not apply: its centimetres times the file's
/// unit scale factor.
double fbxMetersPerUnit(const std::string& file) {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(file, 0);
    EXPECT_TRUE(scene && scene->mMetaData);
    if (!scene || !scene->mMetaData) return 0;
    int32_t up = 1;
    EXPECT_TRUE(scene->mMetaData->Get("UpAxis", up));
    // Three's loader keeps the file's axes, which are then Y up as the other formats' are.
    EXPECT_EQ(up, 1);
    double factor = 0;
    if (float single = 0; scene->mMetaData->Get("UnitScaleFactor", single))
        factor = single;
    else
        EXPECT_TRUE(scene->mMetaData->Get("UnitScaleFactor", factor));
    return factor * 0.01;
}

TEST(ThreeLoaders, MeshFilesImportWithTheTrianglesAndBoxesThatThreesLoadersFind) {
    morvane::test::ScratchHome home;
    morvane::ResMan resources;
    formats::registerMeshReaders(usd::formatRegistry());
    const std::vector<std::string> files = {
        kModels + "glTF2/BoxTextured-glTF/BoxTextured.gltf",
        kModels + "glTF2/BoxTextured-glTF-Binary/BoxTextured.glb",
        kModels + "glTF2/BoxTextured-glTF-Embedded/BoxTextured.gltf",
        kModels + "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb",
        // Three's FBX loader fails on box.fbx's colour layer; the mesh file reader's tests count it against assimp.
        kModels + "FBX/cubes_with_names.fbx",
        kModels + "FBX/global_settings.fbx",
        kModels + "OBJ/spider.obj",
        kModels + "STL/Spider_binary.stl",
        "/usr/share/glmark2/models/bunny.obj",
    };
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        ImportOptions options;
        options.path = morvane::Path::external(file);
        auto imported = importMesh(options);
        ASSERT_TRUE(imported.ok()) << imported.error().text();
        const morvane::MeshData& ours = imported->mesh->data();
        const oracle::NodeReading theirs = oracle::readMeshes(oracle::NodeReader::ThreeMeshFiles, file);
        ASSERT_TRUE(theirs.error.empty()) << theirs.error;
        size_t triangles = 0;
        std::array<double, 3> min{INFINITY, INFINITY, INFINITY}, max{-INFINITY, -INFINITY, -INFINITY};
        for (const oracle::Mesh& mesh : theirs.meshes) {
            triangles += mesh.points;
            for (int axis = 0; axis < 3; ++axis) {
                min[axis] = std::min(min[axis], mesh.min[axis]);
                max[axis] = std::max(max[axis], mesh.max[axis]);
            }
        }
        EXPECT_EQ(ours.indices.size() / 3, triangles);

        // The import turns a file's Y up to the scene's Z up, (x, y, z) to (x, -z, y), and its units to metres; STL
        // files are Z up already, and like glTF and OBJ files in metres.
        const bool zUp = file.ends_with(".stl");
        const double scale = file.ends_with(".fbx") ? fbxMetersPerUnit(file) : 1.0;
        const std::array<double, 3> expectedMin =
            zUp ? min : std::array<double, 3>{min[0] * scale, -max[2] * scale, min[1] * scale};
        const std::array<double, 3> expectedMax =
            zUp ? max : std::array<double, 3>{max[0] * scale, -min[2] * scale, max[1] * scale};
        const double diagonal = std::hypot(expectedMax[0] - expectedMin[0], expectedMax[1] - expectedMin[1],
                                           expectedMax[2] - expectedMin[2]);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(ours.bounds.min[axis], expectedMin[axis], diagonal * 1e-5) << axis;
            EXPECT_NEAR(ours.bounds.max[axis], expectedMax[axis], diagonal * 1e-5) << axis;
        }
    }
}

TEST(ThreeLoaders, SplitIntoItsMeshesAFileGivesOnePlacementForEachMeshThatThreesLoaderPlaces) {
    morvane::test::ScratchHome home;
    morvane::ResMan resources;
    formats::registerMeshReaders(usd::formatRegistry());
    const std::string file = kModels + "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";
    auto stage = openUsdStage(morvane::Path::external(file));
    ASSERT_TRUE(stage.ok());
    auto pieces = importUsdScene(canonizeUsdStage(*stage, {}), nullptr);
    ASSERT_TRUE(pieces.ok()) << pieces.error().text();
    size_t placements = 0;
    for (const SplitStage& piece : *pieces)
        placements += piece.instanceTransforms.size();
    const oracle::NodeReading theirs = oracle::readMeshes(oracle::NodeReader::ThreeMeshFiles, file);
    ASSERT_TRUE(theirs.error.empty()) << theirs.error;
    EXPECT_EQ(placements, theirs.meshes.size());
    // Nodes share meshes: fewer models than placements.
    EXPECT_LT(pieces->size(), placements);
}

} // namespace
} // namespace meshio
