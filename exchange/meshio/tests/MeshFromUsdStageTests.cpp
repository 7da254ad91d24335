/*
 * Feeds small text stages to the USD importer and checks the vertices, subsets, materials, nodes
 * and log lines that come out. Most tests build their stage from quad(), parse it with stageOf()
 * and run it through import(), which records a test failure when the conversion fails. Tests that
 * need an expected error, a cancellation, a package or a canonised stage call meshFromUsdStage
 * directly. Expected numbers rest on the order of prims in the text, as each quad adds four
 * vertices and six indices in turn.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "engine/gpu/TextureLoading.h"
#include "engine/image/ImageFile.h"
#include "engine/math/OctahedralNormal.h"
#include "engine/mesh/MeshFile.h"
#include "engine/render/mesh/Material.h"
#include "engine/resource/ResMan.h"
#include "exchange/meshio/CanonizeUsdStage.h"
#include "exchange/meshio/MeshFromUsdStage.h"
#include "libs/usd/Package.h"
#include "libs/usd/Usda.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"

namespace meshio {
namespace {

using morvane::MeshData;

// Uses EXPECT because googletest's ASSERT macros return without a value and so cannot be used in a
// function that returns one.
std::shared_ptr<usd::Stage> stageOf(std::string_view text) {
    auto layer = usd::readUsda(text, "test.usda");
    EXPECT_TRUE(layer.ok()) << (layer.ok() ? std::string() : layer.error());
    return usd::Stage::openLayer(*layer);
}

/// A unit quad in the xy plane, in a prim of the given name, with extra text inside.
std::string quad(std::string_view name, std::string_view extra = "") {
    return fmt::format(R"(    def Mesh "{}" {{
        int[] faceVertexCounts = [4]
        int[] faceVertexIndices = [0, 1, 2, 3]
        point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
{}
    }}
)",
                       name, extra);
}

// Keeps the import result alive, since data() returns a reference into the mesh it holds. Call
// data() only when the import produced a mesh.
struct Imported {
    ImportedMesh mesh;
    const MeshData& data() const { return mesh.mesh->data(); }
};

// The tracker starts null and is passed by reference; the check after the call shows that the
// importer supplies one when the caller has none. A failed import gives an empty ImportedMesh,
// whose mesh pointer must be tested before data() is used.
Imported import(std::string_view text, ImportOptions options = {}, ExtraScale scale = std::nullopt) {
    std::shared_ptr<morvane::ProgressTracker> tracker;
    auto result = meshFromUsdStage(stageOf(text), options, tracker, scale);
    EXPECT_TRUE(result.ok());
    EXPECT_TRUE(tracker);
    return {result.ok() ? std::move(result).value() : ImportedMesh{}};
}

class MeshFromUsdStage : public ::testing::Test {
protected:
    // Googletest makes a new fixture object for each test, so each test works with its own
    // manager.
    morvane::ResMan resources;
};

TEST_F(MeshFromUsdStage, PlacesTriangulatedMeshesInWorldSpaceAndMirrorsTheirWinding) {
    const Imported imported = import("#usda 1.0\n(\n    defaultPrim = \"World\"\n)\ndef Xform \"World\" {\n" +
                                     std::string("    double3 xformOp:translate = (10, 0, 0)\n"
                                                 "    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n") +
                                     quad("A") +
                                     "    def Xform \"Mirror\" {\n        double3 xformOp:scale = (-1, 1, 1)\n"
                                     "        uniform token[] xformOpOrder = [\"xformOp:scale\"]\n" +
                                     quad("B") + "    }\n}\n");
    // World moves everything by 10 along x, so A spans x from 10 to 11. B is first mirrored to the
    // range -1 to 0 and then moved, so it spans 9 to 10. Its second point (1, 0, 0) becomes -1 and
    // then 9, at vertex 4 + 1 = 5.
    const MeshData& data = imported.data();
    ASSERT_EQ(data.submeshes.size(), 2u);
    EXPECT_EQ(data.vertices.size(), 8u);
    EXPECT_EQ(data.indices.size(), 12u);
    EXPECT_EQ(data.submeshes[1].baseVertex, 4);
    EXPECT_EQ(data.submeshes[1].firstIndex, 6u);
    EXPECT_EQ(data.vertices[1].position, morvane::Vec3(11, 0, 0));
    EXPECT_EQ(data.vertices[5].position, morvane::Vec3(9, 0, 0));
    EXPECT_EQ(data.bounds.min, morvane::Vec3(9, 0, 0));
    EXPECT_EQ(data.bounds.max, morvane::Vec3(11, 1, 0));
    // Computed normals face +z in both; the mirrored copy's triangles run the other way round.
    for (const auto& vertex : data.vertices)
        EXPECT_NEAR(morvane::decodeOctahedralNormal({vertex.normal[0], vertex.normal[1]}).z, 1.0f, 1e-3f);
    const std::vector<uint32_t> first(data.indices.begin(), data.indices.begin() + 3);
    const std::vector<uint32_t> mirrored(data.indices.begin() + 6, data.indices.begin() + 9);
    // The two index lists compare equal without adding 4 because indices are relative to their
    // submesh's baseVertex. Reversing the order undoes the flip that a negative scale gives a
    // triangle's facing.
    EXPECT_EQ(mirrored, (std::vector<uint32_t>(first.rbegin(), first.rend())));
    EXPECT_EQ(data.subsets.size(), 2u);
    EXPECT_EQ(data.subsets[1].name, "B");
    EXPECT_EQ(imported.mesh.instancePoses.size(), 1u);
    // The ray-query structure is left to the first query, which finds the mirrored copy's triangles.
    EXPECT_FALSE(imported.mesh.mesh->queriesReady());
    // The ray starts one unit above the plane at x = 9.75, which only the mirrored quad covers,
    // hence the distance of 1. Triangles 0 and 1 belong to A, so a hit on B has number 2 or 3.
    const auto hit = imported.mesh.mesh->raycast({{9.75f, 0.5f, 1}, {0, 0, -1}});
    ASSERT_TRUE(hit);
    EXPECT_FLOAT_EQ(hit->distance, 1);
    EXPECT_GE(hit->triangle, 2u);
}

TEST_F(MeshFromUsdStage, EachSubsetTellsWhetherItsPrimIsDoubleSidedWhichAMeshFileForgets) {
    const Imported imported =
        import("#usda 1.0\ndef Xform \"World\" {\n" + quad("Leaf", "        uniform bool doubleSided = 1\n") +
               quad("Box", "        uniform bool doubleSided = 0\n") + quad("Plain") + "}\n");
    const MeshData& data = imported.data();
    ASSERT_EQ(data.subsets.size(), 3u);
    const std::pair<const char*, bool> expected[] = {{"Leaf", true}, {"Box", false}, {"Plain", false}};
    for (size_t i = 0; i < data.subsets.size(); ++i) {
        EXPECT_EQ(data.subsets[i].name, expected[i].first);
        EXPECT_EQ(data.subsets[i].doubleSided, expected[i].second) << expected[i].first;
    }
    // The flag lives only in the imported data: Leaf goes into the file as double-sided and comes
    // back as single-sided, while its name survives the round trip.
    const std::unique_ptr<morvane::Mesh> reread = morvane::decodeMeshFile(morvane::encodeMeshFile(data));
    ASSERT_TRUE(reread);
    ASSERT_EQ(reread->data().subsets.size(), 3u);
    EXPECT_EQ(reread->data().subsets[0].name, "Leaf");
    EXPECT_FALSE(reread->data().subsets[0].doubleSided);
}

TEST_F(MeshFromUsdStage, ColoursVerticesFromConstantPrimvarsMaterialsOrTheFallback) {
    const std::string text = "#usda 1.0\ndef Xform \"World\" {\n" +
                             quad("Red",
                                  "        color3f[] primvars:displayColor = [(1, 0, 0)] (\n"
                                  "            interpolation = \"constant\"\n        )\n") +
                             quad("Plain") + quad("Bound", "        rel material:binding = </World/Looks/Blue>\n") +
                             R"(    def Scope "Looks" {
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
    const Imported imported = import(text);
    const MeshData& data = imported.data();
    ASSERT_EQ(data.submeshes.size(), 3u);
    // Vertices follow the order of the quads: 0 to 3 are Red, 4 to 7 Plain and 8 to 11 Bound, so
    // indices 0, 4 and 8 sample one quad each.
    EXPECT_EQ(data.vertices[0].color, (std::array<uint8_t, 4>{255, 0, 0, 255}));
    // The fallback colour is encoded as it stands.
    const auto fallback = kDefaultFallbackColor;
    // Adding 0.5 before the cast rounds to the nearest byte instead of cutting off: a channel of
    // 0.5 gives 127.5 + 0.5 = 128.
    EXPECT_EQ(data.vertices[4].color,
              (std::array<uint8_t, 4>{uint8_t(fallback[0] * 255 + 0.5f), uint8_t(fallback[1] * 255 + 0.5f),
                                      uint8_t(fallback[2] * 255 + 0.5f), 255}));
    // A coloured material leaves the vertices white.
    EXPECT_EQ(data.vertices[8].color, (std::array<uint8_t, 4>{255, 255, 255, 255}));
    // Three quads give two materials: the one at index 1 is Blue, which the third submesh uses,
    // and the quads without a binding add only one between them.
    ASSERT_EQ(imported.mesh.materials.size(), 2u);
    const auto* blue = dynamic_cast<const morvane::DefaultMaterial*>(imported.mesh.materials[1].get());
    ASSERT_TRUE(blue);
    EXPECT_EQ(blue->diffuseColor, (morvane::color4{0, 0, 1, 1}));
    EXPECT_EQ(data.submeshes[2].materialIndex, 1u);
    EXPECT_EQ(data.materials.size(), 2u);

    // With no colour source, the red primvar is ignored too, so Red and Bound end with the same
    // vertex colour, and the binding to Blue no longer adds a material.
    ImportOptions none;
    none.colorSource = ColorFormat::None;
    const Imported plain = import(text, none);
    EXPECT_EQ(plain.data().vertices[0].color, plain.data().vertices[8].color);
    EXPECT_EQ(plain.mesh.materials.size(), 1u);
}

// A material whose colour comes from a primvar reader names that primvar for every mesh bound to it, not only for
// the first one, whose conversion the others reuse.
TEST_F(MeshFromUsdStage, EveryMeshBoundToAPrimvarReadingMaterialTakesItsColoursFromThatPrimvar) {
    // The quads carry no displayColor, so red can reach the vertices only by following the
    // material: diffuseColor connects to the reader, whose varname names Cd.
    const std::string colours =
        "        rel material:binding = </World/Looks/Painted>\n"
        "        color3f[] primvars:Cd = [(1, 0, 0), (1, 0, 0), (1, 0, 0), (1, 0, 0)] (\n"
        "            interpolation = \"vertex\"\n        )\n";
    const Imported imported = import("#usda 1.0\ndef Xform \"World\" {\n" + quad("First", colours) +
                                     quad("Second", colours) + R"(    def Scope "Looks" {
        def Material "Painted" {
            token outputs:surface.connect = </World/Looks/Painted/Surface.outputs:surface>
            def Shader "Surface" {
                uniform token info:id = "UsdPreviewSurface"
                color3f inputs:diffuseColor.connect = </World/Looks/Painted/Reader.outputs:result>
                token outputs:surface
            }
            def Shader "Reader" {
                uniform token info:id = "UsdPrimvarReader_float3"
                string inputs:varname = "Cd"
                float3 outputs:result
            }
        }
    }
}
)");
    const MeshData& data = imported.data();
    ASSERT_EQ(data.vertices.size(), 8u);
    EXPECT_EQ(imported.mesh.materials.size(), 1u) << "the material is converted once";
    for (size_t v = 0; v < data.vertices.size(); ++v)
        EXPECT_EQ(data.vertices[v].color, (std::array<uint8_t, 4>{255, 0, 0, 255})) << "vertex " << v;
}

// Canonicalisation keeps an indexed vertex colour primvar that shares its values; the reader spreads them again.
TEST_F(MeshFromUsdStage, ColoursVerticesFromAnIndexedVertexPrimvarThatSharesItsValues) {
    // The indices 0, 1, 1, 0 give red to points 0 and 3, both at x = 0, and blue to points 1 and
    // 2, both at x = 1. Two stored values thus serve four points, and the import must look each
    // one up through the indices.
    const auto stage =
        canonizeUsdStage(stageOf("#usda 1.0\n(\n    defaultPrim = \"World\"\n)\ndef Xform \"World\" {\n" +
                                 quad("Quad",
                                      "        color3f[] primvars:displayColor = [(1, 0, 0), (0, 0, 1)] (\n"
                                      "            interpolation = \"vertex\"\n        )\n"
                                      "        int[] primvars:displayColor:indices = [0, 1, 1, 0]\n") +
                                 "}\n"),
                         {});
    ASSERT_TRUE(stage);
    std::shared_ptr<morvane::ProgressTracker> tracker;
    auto result = meshFromUsdStage(stage, {}, tracker, std::nullopt);
    ASSERT_TRUE(result.ok());
    const MeshData& data = result.value().mesh->data();
    ASSERT_EQ(data.vertices.size(), 4u);
    // The quad's left corners take the first value and its right ones the second, wherever the import puts them.
    float middle = 0;
    // The mean of the four x values lies halfway between the left and right edges wherever the
    // quad ends up: edges at 0 and 1 give 0.5, edges at -0.5 and 0.5 give 0. The divisor relies on
    // the vertex count asserted above.
    for (const auto& vertex : data.vertices)
        middle += vertex.position.x / 4;
    for (const auto& vertex : data.vertices) {
        const std::array<uint8_t, 4> red{255, 0, 0, 255}, blue{0, 0, 255, 255};
        EXPECT_EQ(vertex.color, vertex.position.x < middle ? red : blue) << vertex.position.x;
    }
}

TEST_F(MeshFromUsdStage, KeepsGoodPrimsWhenOthersFailAndZeroesUnrealisticPositions) {
    const Imported imported = import("#usda 1.0\ndef Xform \"World\" {\n" + std::string(R"(    def Mesh "Far" {
        int[] faceVertexCounts = [4]
        int[] faceVertexIndices = [0, 1, 2, 3]
        point3f[] points = [(0, 0, 0), (2e12, 0, 0), (1, 1, 0), (nan, 0, 0)]
    }
    def Mesh "Broken" {
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 7]
        point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0)]
    }
    def Mesh "NoPoints" {
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 2]
    }
    def Xform "Marker" {
        double3 xformOp:translate = (1, 2, 3)
        uniform token[] xformOpOrder = ["xformOp:translate"]
    }
}
)"));
    const MeshData& data = imported.data();
    // Only Far survives. Broken names point 7 although it has three points, and NoPoints has none;
    // neither stops the prims after it, as the Marker node shows.
    ASSERT_EQ(data.submeshes.size(), 1u);
    // A coordinate of 2e12 and a nan each reset the whole position to the origin. The vertex
    // itself stays, so the face's indices remain valid.
    EXPECT_EQ(data.vertices[1].position, morvane::Vec3(0, 0, 0));
    EXPECT_EQ(data.vertices[3].position, morvane::Vec3(0, 0, 0));
    ASSERT_EQ(data.locators.size(), 1u);
    EXPECT_EQ(data.locators[0].name, "Marker");
    EXPECT_EQ(data.locators[0].pose.position, morvane::Vec3(1, 2, 3));
    EXPECT_EQ(data.locators[0].notes[1], "default");

    // World has no children here, yet the import still fails: a lone Xform is not enough to make a
    // mesh.
    std::shared_ptr<morvane::ProgressTracker> tracker;
    auto empty = meshFromUsdStage(stageOf("#usda 1.0\ndef Xform \"World\" {\n}\n"), {}, tracker);
    ASSERT_FALSE(empty.ok());
    EXPECT_TRUE(empty.error().is("Error.NothingToImport"));
}

TEST_F(MeshFromUsdStage, AChildlessXformIsANodeAtItsWorldPoseUnlessItsTransformStretchesOrShears) {
    // Builds a parent with the given operations around a childless Xform one unit along x, so that
    // the parent's transform shows in the child's world pose. The child is the node under test;
    // the parent has a child and gives no node.
    const auto marked = [](std::string_view name, std::string_view parentOps, std::string_view order) {
        return fmt::format(R"(def Xform "{}Parent" {{
{}
    uniform token[] xformOpOrder = [{}]
    def Xform "{}" {{
        double3 xformOp:translate = (1, 0, 0)
        uniform token[] xformOpOrder = ["xformOp:translate"]
    }}
}}
)",
                           name, parentOps, order, name);
    };
    // The Ground quad gives the stage a mesh to import beside the nodes. The operation listed last
    // applies to a point first, so A's parent scales before it turns.
    const Imported imported = import(
        "#usda 1.0\n" + quad("Ground") +
        marked("A", "    double3 xformOp:scale = (2, 2, 2)\n    float xformOp:rotateZ = 90",
               R"("xformOp:rotateZ", "xformOp:scale")") +
        marked("B", "    double3 xformOp:scale = (1, 2, 1)", R"("xformOp:scale")") +
        marked("C", "    matrix4d xformOp:transform = ((1, 0, 0, 0), (0.5, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1))",
               R"("xformOp:transform")"));
    const auto& nodes = imported.data().locators;
    ASSERT_EQ(nodes.size(), 3u);
    // Turned a quarter about z and doubled: the node keeps the turn, the scale and its place.
    EXPECT_EQ(nodes[0].name, "A");
    const morvane::Pose& turned = nodes[0].pose;
    // The child's offset (1, 0, 0) is doubled to (2, 0, 0), and the quarter turn about z carries
    // it to (0, 2, 0).
    EXPECT_NEAR(turned.position.x, 0, 1e-5);
    EXPECT_NEAR(turned.position.y, 2, 1e-5);
    EXPECT_NEAR(turned.scale, 2, 1e-5);
    // A turn by 90 degrees has w and z equal to the cosine and sine of 45 degrees, both the square
    // root of 0.5. Absolute values are compared because a quaternion and its negation describe the
    // same rotation.
    EXPECT_NEAR(std::abs(turned.rotation.w), std::sqrt(0.5), 1e-5);
    EXPECT_NEAR(std::abs(turned.rotation.z), std::sqrt(0.5), 1e-5);
    // A stretch along one axis and a shear are no similarity: those nodes stand at the identity.
    for (size_t i : {1u, 2u}) {
        // Both nodes would stand at (1, 0, 0) if their place were kept, as neither the stretch in
        // y nor the shear by y moves a point on the x axis. A position of zero shows that the
        // whole pose is dropped, not just its scale and turn.
        EXPECT_EQ(nodes[i].pose.position, morvane::Vec3(0, 0, 0)) << nodes[i].name;
        EXPECT_EQ(nodes[i].pose.scale, 1) << nodes[i].name;
        EXPECT_EQ(nodes[i].pose.rotation.w, 1) << nodes[i].name;
    }
}

/// Cancels the work once a line holding `text` is logged, as a user would while the import runs.
class CancelOnLogLine final : public morvane::LogSink {
public:
    CancelOnLogLine(morvane::Cancellable cancellable, std::string text)
        : m_cancellable(std::move(cancellable)), m_text(std::move(text)) {
        // Attached in the body, after the members are set, because a line may be logged as soon as
        // the sink is known.
        morvane::Logger::attachSink(*this);
    }
    // Detaches here and not in the base destructor: by then m_text would be gone and a call to
    // write would no longer reach this class.
    ~CancelOnLogLine() override { detachSink(); }

    void write(morvane::LogLevel, char* text, int length, int) override {
        // The text is bounded by the length passed in, not by a terminating zero. A match anywhere
        // in the line is enough.
        if (std::string_view(text, size_t(length)).find(m_text) != std::string_view::npos) m_cancellable.cancelIfSet();
    }

private:
    morvane::Cancellable m_cancellable;
    std::string m_text;
};

TEST_F(MeshFromUsdStage, AFailedChildIsReportedByItsParentAndACancelledImportStopsAtTheNextPrim) {
    const std::string stage = "#usda 1.0\ndef Xform \"World\" {\n" + quad("First") + R"(    def Mesh "NoCounts" {
        int[] faceVertexIndices = [0, 1, 2]
        point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0)]
    }
)" + quad("Last") + "}\n";
    {
        const morvane::test::LogCapture log;
        const Imported imported = import(stage);
        // First and Last are both imported, so the failure of the prim between them costs only
        // that prim.
        EXPECT_EQ(imported.data().submeshes.size(), 2u);
        // The mesh lies two levels below the pseudo-root, and its parent one.
        EXPECT_EQ(log.count("[S]:       USD mesh is missing faceVertexCounts"), 1);
        // The indent after the colon tells the depth: one space plus three per level, so seven for
        // the mesh at level two and four for its parent at level one.
        EXPECT_EQ(log.count("[W]:    bad child prim"), 1);
    }

    const morvane::Cancellable cancellable;
    // This time the caller brings the tracker, since the cancellable has to be attached before the
    // import starts. The tracker, the sink and this test each hold a copy, and cancelling through
    // the sink's copy reaches the import.
    std::shared_ptr<morvane::ProgressTracker> tracker = std::make_shared<morvane::SimpleProgressTracker>();
    tracker->setCancellable(cancellable);
    const morvane::test::LogCapture log;
    // The text must match the line that the importer logs on reaching the first mesh. If that
    // wording changes, nothing is cancelled and the check for a failed result below fails.
    const CancelOnLogLine cancelDuringFirst(cancellable, "Found mesh: /World/First");
    const auto cancelled = meshFromUsdStage(stageOf(stage), {}, tracker);
    ASSERT_FALSE(cancelled.ok());
    EXPECT_TRUE(cancelled.error().is("Error.Aborted"));
    // Neither later prim is mentioned, so the cancellation was noticed before the next one was
    // visited. The parent does not report it as a bad child either, because an abort is not a
    // fault of the file.
    EXPECT_FALSE(log.contains("NoCounts"));
    EXPECT_FALSE(log.contains("Last"));
    EXPECT_FALSE(log.contains("bad child prim"));
}

// Values that do not fit the vertices are reported as a fault of the file and left out: the normals stay zero
// rather than being computed, since the file claims to have its own.
TEST_F(MeshFromUsdStage, ReportsPrimvarsOfTheWrongSizeAndLeavesThemOut) {
    // Four vertices need 4 * 2 = 8 uv values, but four float3 give 12. They need 4 * 3 = 12 normal
    // values, but four float2 give 8. One constant colour needs 3 values and the single float
    // gives 1. The expectations are set up before the import that raises them.
    const morvane::test::ExpectAssertion uvs("expected 8 uv values for primvar st, got 12", 1);
    const morvane::test::ExpectAssertion normals("expected 12 normal values, got 8", 1);
    const morvane::test::ExpectAssertion colours("expected 3 color values, got 1", 1);
    const Imported imported = import("#usda 1.0\ndef Xform \"World\" {\n" +
                                     quad("Odd",
                                          "        float3[] primvars:st = [(0, 0, 0), (1, 0, 0), (1, 1, 0), "
                                          "(0, 1, 0)] (interpolation = \"vertex\")\n"
                                          "        float2[] primvars:normals = [(0, 0), (0, 0), (0, 0), (0, 0)] "
                                          "(interpolation = \"vertex\")\n"
                                          "        float[] primvars:displayColor = [0.5] "
                                          "(interpolation = \"constant\")\n") +
                                     "}\n");
    const MeshData& data = imported.data();
    ASSERT_EQ(data.vertices.size(), 4u);
    const auto fallback = kDefaultFallbackColor;
    for (const auto& vertex : data.vertices) {
        EXPECT_EQ(vertex.normal, (std::array<int16_t, 2>{0, 0}));
        EXPECT_EQ(vertex.texcoords, (std::array<uint16_t, 4>{0, 0, 0, 0}));
        // Unlike the normals and texture coordinates, a rejected colour is not left at zero: the
        // vertices take the fallback colour, as if the primvar were absent.
        EXPECT_EQ(vertex.color,
                  (std::array<uint8_t, 4>{uint8_t(fallback[0] * 255 + 0.5f), uint8_t(fallback[1] * 255 + 0.5f),
                                          uint8_t(fallback[2] * 255 + 0.5f), 255}));
    }
}

TEST_F(MeshFromUsdStage, NeverOpensATexturePathThatNamesAFifo) {
    const std::string fifo = ::testing::TempDir() + "texture-fifo.png";
    // A pipe left by an earlier run would make mkfifo fail, so the name is cleared first.
    std::remove(fifo.c_str());
    ASSERT_EQ(std::system(("mkfifo " + fifo).c_str()), 0);
    const std::string text = "#usda 1.0\ndef Xform \"World\" {\n" +
                             quad("Textured", "        rel material:binding = </World/Look>\n") +
                             fmt::format(R"(    def Material "Look" {{
        token outputs:surface.connect = </World/Look/Surface.outputs:surface>
        def Shader "Surface" {{
            uniform token info:id = "UsdPreviewSurface"
            color3f inputs:diffuseColor.connect = </World/Look/Image.outputs:rgb>
            token outputs:surface
        }}
        def Shader "Image" {{
            uniform token info:id = "UsdUVTexture"
            asset inputs:file = @{}@
            float3 outputs:rgb
        }}
    }}
}}
)",
                                         fifo);
    // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
    // does here. An import that tried to open it would hang instead of failing a check.
    const Imported imported = import(text);
    std::remove(fifo.c_str());
    ASSERT_EQ(imported.mesh.materials.size(), 1u);
    // The material itself is still imported under its prim's path; only its texture is left out.
    EXPECT_NE(imported.mesh.materials[0].path().toString().find("/World/Look"), std::string::npos);
    const auto* look = dynamic_cast<const morvane::DefaultMaterial*>(imported.mesh.materials[0].get());
    ASSERT_TRUE(look);
    EXPECT_TRUE(look->diffuseTexture.empty());
}

TEST_F(MeshFromUsdStage, APackagedTextureThatDoesNotDecodeLeavesTheMaterialWithoutOne) {
    std::string looks;
    for (const char* name : {"Good", "Bad"})
        looks += quad(name, fmt::format("        rel material:binding = </World/{}Look>\n", name)) +
                 fmt::format(R"(    def Material "{0}Look" {{
        token outputs:surface.connect = </World/{0}Look/Surface.outputs:surface>
        def Shader "Surface" {{
            uniform token info:id = "UsdPreviewSurface"
            color3f inputs:diffuseColor.connect = </World/{0}Look/Image.outputs:rgb>
            token outputs:surface
        }}
        def Shader "Image" {{
            uniform token info:id = "UsdUVTexture"
            asset inputs:file = @textures/{0}.png@
            float3 outputs:rgb
        }}
    }}
)",
                             name);
    const std::string layer = "#usda 1.0\n(\n    defaultPrim = \"World\"\n)\ndef Xform \"World\" {\n" + looks + "}\n";
    const auto png =
        morvane::encodePng(morvane::Image({.format = morvane::PixelFormat::RGBA8, .width = 2, .height = 2}));
    ASSERT_TRUE(png.ok());
    // The member exists in the package and can be read, so the failure comes from decoding the
    // image and not from finding it.
    const std::string garbage = "not an image";
    usd::ZipFileWriter writer;
    // The layer goes in first because a usdz package takes its first member as its root layer. The
    // relative texture paths in it then resolve to members of the same package.
    ASSERT_TRUE(writer.addBytes("scene.usda", std::as_bytes(std::span(layer))).ok());
    ASSERT_TRUE(writer.addBytes("textures/Good.png", *png).ok());
    ASSERT_TRUE(writer.addBytes("textures/Bad.png", std::as_bytes(std::span(garbage))).ok());
    const std::string package = ::testing::TempDir() + "packaged-textures.usdz";
    ASSERT_TRUE(writer.save(package).ok());

    // The fixture does not register the texture type, so a test that expects a loaded texture does
    // it before importing.
    morvane::registerTextureResources(resources);
    auto stage = usd::Stage::open(package);
    ASSERT_TRUE(stage.ok()) << stage.error();
    const morvane::test::LogCapture log(morvane::LogLevel::Warning);
    std::shared_ptr<morvane::ProgressTracker> tracker;
    auto imported = meshFromUsdStage(*stage, {}, tracker);
    // The file can go before the checks, which look only at the imported materials and the log.
    std::remove(package.c_str());
    ASSERT_TRUE(imported.ok());
    std::map<std::string, const morvane::DefaultMaterial*> looksByName;
    for (const auto& material : imported->materials)
        for (const char* name : {"Good", "Bad"})
            if (material.path().toString().find(fmt::format("/World/{}Look", name)) != std::string::npos)
                looksByName[name] = dynamic_cast<const morvane::DefaultMaterial*>(material.get());
    // Indexing the map gives null for a name that was never found, so this catches a missing
    // material as well as one of another type.
    ASSERT_TRUE(looksByName["Good"] && looksByName["Bad"]);
    EXPECT_FALSE(looksByName["Good"]->diffuseTexture.empty());
    EXPECT_TRUE(looksByName["Bad"]->diffuseTexture.empty());
    // One message in all, and it names Bad.png, so the good texture raised no complaint.
    EXPECT_EQ(log.count("Error reading texture content: "), 1);
    EXPECT_EQ(log.count("textures/Bad.png"), 1);
}

TEST_F(MeshFromUsdStage, ATextureWhoseFileTheMaterialPassesInIsLoaded) {
    // The texture node takes its file from an input of the material, as material libraries write them.
    const std::string layer = "#usda 1.0\n(\n    defaultPrim = \"World\"\n)\ndef Xform \"World\" {\n" +
                              quad("Textured", "        rel material:binding = </World/Look>\n") +
                              R"(    def Material "Look" {
        asset inputs:diffuseFile = @textures/wood.png@
        token outputs:surface.connect = </World/Look/Surface.outputs:surface>
        def Shader "Surface" {
            uniform token info:id = "UsdPreviewSurface"
            color3f inputs:diffuseColor.connect = </World/Look/Image.outputs:rgb>
            token outputs:surface
        }
        def Shader "Image" {
            uniform token info:id = "UsdUVTexture"
            asset inputs:file.connect = </World/Look.inputs:diffuseFile>
            float3 outputs:rgb
        }
    }
}
)";
    const auto png =
        morvane::encodePng(morvane::Image({.format = morvane::PixelFormat::RGBA8, .width = 2, .height = 2}));
    ASSERT_TRUE(png.ok());
    usd::ZipFileWriter writer;
    ASSERT_TRUE(writer.addBytes("scene.usda", std::as_bytes(std::span(layer))).ok());
    ASSERT_TRUE(writer.addBytes("textures/wood.png", *png).ok());
    const std::string package = ::testing::TempDir() + "passed-in-texture.usdz";
    ASSERT_TRUE(writer.save(package).ok());

    morvane::registerTextureResources(resources);
    auto stage = usd::Stage::open(package);
    ASSERT_TRUE(stage.ok()) << stage.error();
    std::shared_ptr<morvane::ProgressTracker> tracker;
    auto imported = meshFromUsdStage(*stage, {}, tracker);
    std::remove(package.c_str());
    ASSERT_TRUE(imported.ok());
    // The path is two steps away from the texture node: the node's file input connects to the
    // material's diffuseFile, which holds the asset path. Reading only the node's own value would
    // find none and leave diffuseTexture empty.
    ASSERT_EQ(imported->materials.size(), 1u);
    const auto* look = dynamic_cast<const morvane::DefaultMaterial*>(imported->materials[0].get());
    ASSERT_TRUE(look);
    EXPECT_FALSE(look->diffuseTexture.empty());
}

// A closed unit cube: open meshes lose their boundary faces to subdivision, which leaves boundary vertices alone.
TEST_F(MeshFromUsdStage, SubdividesUniformlyByItsLevelsOrAdaptivelyByTheStagesSizeOverTheDensity) {
    const std::string cube = R"(#usda 1.0
def Mesh "Cube" {
    int[] faceVertexCounts = [4, 4, 4, 4, 4, 4]
    int[] faceVertexIndices = [0, 3, 2, 1, 4, 5, 6, 7, 0, 1, 5, 4, 1, 2, 6, 5, 2, 3, 7, 6, 3, 0, 4, 7]
    point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)]
}
)";
    // Returns 0 when the import gave no mesh, so that a failed import shows as a wrong count and
    // no null mesh is dereferenced.
    const auto triangles = [&](int32_t iterations, bool adaptive, float density) {
        ImportOptions options;
        options.subdivideIterations = iterations;
        options.subdivideAdaptive = adaptive;
        options.subdivideDensity = density;
        const Imported imported = import(cube, options);
        return imported.mesh.mesh ? imported.data().indices.size() / 3 : 0;
    };
    // Six faces of two triangles each. The density of 512 has no effect while the adaptive choice
    // is off.
    EXPECT_EQ(triangles(0, false, 512), 12u);
    // Two Catmull-Clark levels split each face into sixteen quads.
    EXPECT_EQ(triangles(2, false, 512), 6u * 16 * 2);
    // The target size shrinks as the density grows, so 16 asks for edges a quarter as long as 4
    // does. The checks compare counts only loosely, since the exact number depends on how the
    // adaptive subdivision splits.
    const size_t coarse = triangles(0, true, 4), fine = triangles(0, true, 16);
    EXPECT_GT(coarse, 12u);
    EXPECT_GT(fine, 2 * coarse);
    // With both asked for, the adaptive choice holds and the levels are not applied.
    EXPECT_EQ(triangles(2, true, 4), coarse);
}

// A half has a sign bit, five exponent bits biased by 15 and ten fraction bits. So 1.0 is 15 << 10
// = 0x3c00, and -2.0 is 0x8000 plus 16 << 10, which is 0xc000.
TEST(MeshHalfFloat, RoundsToTheNearestHalf) {
    EXPECT_EQ(halfFromFloat(0.0f), 0u);
    EXPECT_EQ(halfFromFloat(1.0f), 0x3c00u);
    EXPECT_EQ(halfFromFloat(-2.0f), 0xc000u);
    EXPECT_EQ(halfFromFloat(0.5f), 0x3800u);
    // 65504 is the largest finite half; the much larger 1e6 becomes infinity, 0x7c00, instead of
    // wrapping round.
    EXPECT_EQ(halfFromFloat(65504.0f), 0x7bffu);
    EXPECT_EQ(halfFromFloat(1e6f), 0x7c00u);
    // Two to the power of -24 is the smallest subnormal half, so tiny values that still fit are
    // kept and not flushed to zero.
    EXPECT_EQ(halfFromFloat(std::ldexp(1.0f, -24)), 1u);
}

} // namespace
} // namespace meshio
