/*
 * Builds a small textured quad in code, packs it with its texture and lets other readers open the
 * saved package. The layer from `texturedQuad` is both what goes into the package and what the
 * reference library's printout is compared with. Two more readers then report the mesh, whose
 * bounds must include the transform of its parent. The package has to be saved before the readers
 * run, as they take it from disk.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "libs/usd/Layer.h"
#include "libs/usd/Package.h"
#include "libs/usd/Usda.h"
#include "libs/usd/Usdc.h"
#include "libs/usd/tests/Fixtures.h"
#include "tests/support/UsdOracle.h"

namespace usd {
namespace {

namespace oracle = morvane::test::usd_oracle;
namespace fs = std::filesystem;

// A 1×1 PNG of one brown pixel.
constexpr std::array<unsigned char, 69> kPixel = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00,
    0x0c, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0x68, 0x60, 0x60, 0x00, 0x00, 0x01, 0x84, 0x00, 0x81, 0x4a,
    0x2c, 0x28, 0x4b, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

/// A textured quad below a translated transform, in metres, Y up.
std::shared_ptr<Layer> texturedQuad() {
    auto layer = Layer::create("quad.usdc");
    layer->setDefaultPrim(Token("World"));
    layer->setUpAxis(Token("Y"));
    layer->setMetersPerUnit(1);
    // The result is dereferenced unchecked, so each name passed in must be one that
    // `ValueTypeName::parse` accepts.
    const auto type = [](const char* text) { return *ValueTypeName::parse(text); };

    PrimSpec world = layer->definePrim(ScenePath("/World"), Specifier::Def, Token("Xform"));
    world.defineAttribute("xformOp:translate", type("double3")).setDefault(Value(Vec3d{{10, 20, 30}}));
    // A transform op takes effect only when the order lists it. Without this attribute the quad
    // would stay at the origin and miss the expected bounds.
    world.defineAttribute("xformOpOrder", type("token[]"), Variability::Uniform)
        .setDefault(Value::array<Token>({Token("xformOp:translate")}));

    PrimSpec mesh = world.defineChild("Quad", Specifier::Def, Token("Mesh"));
    // The quad is 2 wide and 1 high in the plane z = 0, so each axis has bounds of its own and
    // swapped axes would show.
    mesh.defineAttribute("points", type("point3f[]"))
        .setDefault(Value::array<Vec3f>({Vec3f{{0, 0, 0}}, Vec3f{{2, 0, 0}}, Vec3f{{2, 1, 0}}, Vec3f{{0, 1, 0}}}));
    // One face with four corners; the counts have to add up to the number of indices below.
    mesh.defineAttribute("faceVertexCounts", type("int[]")).setDefault(Value::array<std::int32_t>({4}));
    mesh.defineAttribute("faceVertexIndices", type("int[]")).setDefault(Value::array<std::int32_t>({0, 1, 2, 3}));
    // The extent is in the mesh's own space, before the parent's translation.
    mesh.defineAttribute("extent", type("float3[]"))
        .setDefault(Value::array<Vec3f>({Vec3f{{0, 0, 0}}, Vec3f{{2, 1, 0}}}));
    AttributeSpec st = mesh.defineAttribute("primvars:st", type("texCoord2f[]"));
    st.setDefault(Value::array<Vec2f>({Vec2f{{0, 0}}, Vec2f{{1, 0}}, Vec2f{{1, 1}}, Vec2f{{0, 1}}}));
    // There are four coordinates for four points, one each, which is what this interpolation
    // states.
    st.setInterpolation(Token("vertex"));
    RelationshipSpec binding = mesh.defineRelationship("material:binding");
    binding.setTargets(ListOp<ScenePath>::makeExplicit({ScenePath("/World/Wood")}));
    binding.setVariability(Variability::Uniform);
    // Material bindings belong to this schema, which a prim has to apply in order to use them.
    mesh.setApiSchemas(ListOp<Token>::makePrepended({Token("MaterialBindingAPI")}));

    PrimSpec material = world.defineChild("Wood", Specifier::Def, Token("Material"));
    PrimSpec surface = material.defineChild("Surface", Specifier::Def, Token("Shader"));
    surface.defineAttribute("info:id", type("token"), Variability::Uniform)
        .setDefault(Value(Token("UsdPreviewSurface")));
    // Shading runs from the texture's `outputs:rgb` into this input, and from the surface's output
    // into that of the material. Each connection is stored on the receiving end and names its
    // source.
    surface.defineAttribute("inputs:diffuseColor", type("color3f"))
        .setConnections(ListOp<ScenePath>::makeExplicit({ScenePath("/World/Wood/Texture.outputs:rgb")}));
    surface.defineAttribute("outputs:surface", type("token"));
    PrimSpec texture = material.defineChild("Texture", Specifier::Def, Token("Shader"));
    texture.defineAttribute("info:id", type("token"), Variability::Uniform).setDefault(Value(Token("UsdUVTexture")));
    // The path is relative to the layer, so it has to match the name under which the image is
    // added to the package.
    texture.defineAttribute("inputs:file", type("asset")).setDefault(Value(AssetPath{"textures/wood.png", {}}));
    texture.defineAttribute("outputs:rgb", type("float3"));
    material.defineAttribute("outputs:surface", type("token"))
        .setConnections(ListOp<ScenePath>::makeExplicit({ScenePath("/World/Wood/Surface.outputs:surface")}));
    return layer;
}

// Our package, a crate root layer and a texture member, opens in the reference library without a word and prints the
// layer we wrote; tinyusdz, which refuses packages whose members are not aligned, finds the quad where it is.
TEST(PackageReference, OurPackagesOpenInTheReferenceLibraryAndInTinyusdz) {
    const fs::path input = fs::temp_directory_path() / "package-reference-input";
    const fs::path output = fs::temp_directory_path() / "package-reference-output";
    fs::create_directories(input);
    const std::shared_ptr<Layer> layer = texturedQuad();
    ZipFileWriter writer;
    // The first member of a package is its root layer, so the crate has to be added before the
    // texture.
    ASSERT_TRUE(writer.addBytes("quad.usdc", *writeUsdc(*layer)));
    ASSERT_TRUE(writer.addBytes("textures/wood.png", std::as_bytes(std::span(kPixel))));
    const fs::path package = input / "quad.usdz";
    ASSERT_TRUE(writer.save(package.string()));

    const std::vector<oracle::StepResult> results =
        oracle::runReference(input, output, {{.open = "quad.usdz", .printLayer = true}});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].opened) << results[0].status;
    EXPECT_EQ(oracle::complaints(results[0]), std::vector<std::string>{});
    // The printout goes through our own text reader, so the comparison is between two layers and
    // does not depend on the layout of the text.
    const Result<std::shared_ptr<Layer>> printed = readUsda(results[0].layerPrintout, "printed.usda");
    ASSERT_TRUE(printed) << printed.error();
    // The printout lists a prim's properties in an order of its own.
    for (Layer* each : {layer.get(), printed->get()})
        for (const ScenePath& path : each->specPaths())
            if (each->specType(path) == SpecType::Prim) {
                // Both layers get the same sorted order. The package is already saved, so this
                // changes only what is compared.
                std::vector<Token> properties = each->prim(path).propertyNames();
                std::sort(properties.begin(), properties.end());
                // Prims without properties are skipped, so that no empty list is set on them.
                if (!properties.empty()) each->setField(path, fieldNames().properties, Value(properties));
            }
    EXPECT_EQ(testing::layerDifferences(*layer, **printed), "");

    for (const oracle::NodeReader reader : {oracle::NodeReader::Tinyusdz, oracle::NodeReader::Three}) {
        const oracle::NodeReading reading = oracle::readMeshes(reader, package);
        EXPECT_EQ(reading.error, "");
        ASSERT_EQ(reading.meshes.size(), 1u);
        const oracle::Mesh& quad = reading.meshes[0];
        // One reader keeps the four shared points, the other reports the corners of two triangles,
        // 2 × 3 = 6.
        EXPECT_EQ(quad.points, reader == oracle::NodeReader::Tinyusdz ? 4u : 6u);
        // The corners (0, 0, 0) and (2, 1, 0) moved by (10, 20, 30).
        const std::array<double, 3> min{10, 20, 30}, max{12, 21, 30};
        for (int axis = 0; axis < 3; ++axis) {
            // The tolerance scales with the expected value, 1e-5 at 10 and 3e-5 at 30. It works
            // because no expected bound is zero, where it would allow no error at all.
            EXPECT_NEAR(quad.min[axis], min[axis], 1e-6 * std::abs(min[axis])) << quad.name;
            EXPECT_NEAR(quad.max[axis], max[axis], 1e-6 * std::abs(max[axis])) << quad.name;
        }
    }
}

} // namespace
} // namespace usd
