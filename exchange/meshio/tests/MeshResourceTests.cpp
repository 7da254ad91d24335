/*
 * Loads small USD texts as meshes along two routes and checks geometry, materials and log
 * messages. One test writes fixtures to a temporary folder and loads them synchronously through a
 * resource manager, including two files that must fail. The other parses the same triangles in
 * memory and calls the importer directly while no resource manager exists, so only the geometry
 * may come through.
 */
#include <gtest/gtest.h>

#include "engine/core/Path.h"
#include "engine/core/PendingFile.h"
#include "engine/mesh/Mesh.h"
#include "engine/render/mesh/Material.h"
#include "engine/render/mesh/MeshMaterials.h"
#include "engine/resource/ResMan.h"
#include "exchange/meshio/MeshFromUsdStage.h"
#include "libs/usd/Usda.h"
#include "tests/support/LogCapture.h"

namespace meshio {
namespace {

/// A triangle bound to a blue preview surface, and a triangle without a material.
constexpr std::string_view kBlueTriangle = R"(#usda 1.0
(
    defaultPrim = "World"
    metersPerUnit = 1
)
def Xform "World" {
    def Mesh "Blue" {
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 2]
        point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
        rel material:binding = </World/Looks/Blue>
    }
    def Mesh "Plain" {
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 2]
        point3f[] points = [(0, 0, 1), (1, 0, 1), (0, 1, 1)]
    }
    def Scope "Looks" {
        def Material "Blue" {
            token outputs:surface.connect = </World/Looks/Blue/Surface.outputs:surface>
            def Shader "Surface" {
                uniform token info:id = "UsdPreviewSurface"
                color3f inputs:diffuseColor = (0, 0, 1)
                token outputs:surface
            }
        }
    }
}
)";

// Uses EXPECT rather than ASSERT because an ASSERT can't return from a function that yields a
// value; a failed write is reported and the path is still returned.
morvane::Path writeFixture(std::string_view name, std::string_view text) {
    const morvane::Path file =
        morvane::Path(morvane::PathRoot::TempDirectory, "mesh-resource/" + std::string(name)).toRawExternal();
    // Runs for each fixture, so it has to succeed as well when the folder is already there.
    EXPECT_TRUE(file.parent().createDirectory());
    EXPECT_TRUE(morvane::replaceFile(file, text));
    return file;
}

TEST(MeshResource, MeshAndUsdFilesLoadAsMeshResources) {
    morvane::ResMan resources;
    morvane::registerResourceTypes(resources);
    const morvane::Path file = writeFixture("blue-triangle.usda", kBlueTriangle);
    {
        const morvane::ResRef<morvane::Mesh> reference = resources.getRef<morvane::Mesh>(file);
        const morvane::Mesh* mesh = resources.loadSync(reference);
        ASSERT_TRUE(mesh);
        // Two triangles of three corners each: 2 * 3 = 6.
        EXPECT_EQ(mesh->data().indices.size(), 6u);
        // The stage's fallback up axis is Y; the engine's is Z.
        EXPECT_EQ(mesh->bounds().min, morvane::Vec3(0, -1, 0));
        // Turning Y up to Z up maps (x, y, z) to (x, -z, y): the point (0, 0, 1) lands on (0, -1,
        // 0) and (0, 1, 0) on (0, 0, 1), which gives these bounds.
        EXPECT_EQ(mesh->bounds().max, morvane::Vec3(1, 0, 1));
        EXPECT_EQ(mesh->data().submeshes.size(), 2u);
        // The file's materials come with the mesh, found by it, since no path names them.
        const std::shared_ptr<const morvane::MeshMaterialList> materials = morvane::meshMaterials(*mesh);
        ASSERT_TRUE(materials);
        // Yields nullopt when the submesh's slot lies past the list or holds another kind of
        // material, so both cases fail the assertion below instead of being dereferenced.
        const auto colorOf = [&](uint32_t submesh) {
            const uint32_t slot = mesh->data().submeshes[submesh].materialIndex;
            const auto* material = slot < materials->size()
                                       ? dynamic_cast<const morvane::DefaultMaterial*>((*materials)[slot].get())
                                       : nullptr;
            return material ? std::optional(material->diffuseColor) : std::nullopt;
        };
        ASSERT_TRUE(colorOf(0) && colorOf(1));
        EXPECT_EQ(colorOf(0)->b, 1);
        EXPECT_EQ(colorOf(0)->r, 0);
        // The triangle without a binding still gets a material, and its full red tells it apart
        // from the blue one.
        EXPECT_EQ(colorOf(1)->r, 1);
    }

    // A file that is no mesh fails with the importer's message; an STL file has no loader here, since its size is
    // anyone's guess.
    morvane::test::LogCapture log(morvane::LogLevel::Severe);
    // The prim's brace is never closed, so the text can't be parsed.
    const morvane::ResRef<morvane::Mesh> broken =
        resources.getRef<morvane::Mesh>(writeFixture("broken.usda", "#usda 1.0\ndef Mesh \"M\" {"));
    EXPECT_FALSE(resources.loadSync(broken));
    EXPECT_TRUE(log.contains("Could not convert to mesh. Error: "));
    const morvane::ResRef<morvane::Mesh> stl =
        resources.getRef<morvane::Mesh>(writeFixture("solid.stl", "solid s\nendsolid s\n"));
    EXPECT_FALSE(resources.loadSync(stl));
    // All fixtures share this folder, so it goes last; the result is dropped so that a failed
    // cleanup doesn't fail the test.
    static_cast<void>(file.parent().deleteDirectory());
}

TEST(MeshResource, AMeshImportedWithoutAResourceManagerHasItsGeometryAndNoMaterials) {
    // The importer must find no manager here, so one left alive by another test would defeat the
    // case.
    ASSERT_EQ(morvane::ResMan::instance(), nullptr);
    auto layer = usd::readUsda(kBlueTriangle, "blue.usda");
    ASSERT_TRUE(layer.ok());
    std::shared_ptr<morvane::ProgressTracker> tracker;
    morvane::test::LogCapture log(morvane::LogLevel::Warning);
    auto imported = meshFromUsdStage(usd::Stage::openLayer(*layer), {}, tracker);
    ASSERT_TRUE(imported.ok());
    EXPECT_EQ(imported->mesh->data().indices.size(), 6u);
    // Material entries may exist, but each must be empty.
    for (const auto& material : imported->materials)
        EXPECT_TRUE(material.empty());
    EXPECT_TRUE(log.contains("No resource manager to hold the material"));
}

} // namespace
} // namespace meshio
