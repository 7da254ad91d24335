/*
 * Checks the export of scenes, materials and models to USD by writing real files into a scratch
 * folder and reading them back. The tests work at three levels: a stage builder driven directly, a
 * stage handed to the file and package writers, and a whole payload of leaves, nodes and instance
 * entries sent through usdStageFromPayload. Most cases then reopen the result and compare prim
 * paths, world matrices, texture paths or package members, while a log capture counts the warnings
 * given on the way. Payloads are moved into the export, so a second export in a test builds a
 * fresh one. Small helpers supply a painted quad, default options and model files written as USD
 * text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "engine/core/PendingFile.h"
#include "exchange/meshio/UsdPayloadExport.h"
#include "exchange/meshio/UsdStageBuilder.h"
#include "exchange/meshio/UsdStageExport.h"
#include "exchange/meshio/tests/ModelLayers.h"
#include "libs/usd/FileFormat.h"
#include "libs/usd/Package.h"
#include "libs/usd/Usda.h"
#include "libs/usd/schema/Geometry.h"
#include "libs/usd/schema/MatrixMath.h"
#include "libs/usd/schema/Primvars.h"
#include "libs/usd/schema/Xformable.h"
#include "tests/support/LogCapture.h"
#include "tests/support/home/ScratchHome.h"

namespace meshio {
namespace {

using usd::ScenePath;

/// A file in the scratch home's temporary folder, which is made on first use.
morvane::Path scratchFile(const morvane::test::ScratchHome&, std::string_view name) {
    // The parameter has no name because it is not read: it makes a caller hold a scratch home
    // before asking for a path. The folder itself comes from TMPDIR, so the same name gives the
    // same file throughout one test.
    const std::filesystem::path folder = std::getenv("TMPDIR");
    std::filesystem::create_directories(folder);
    return morvane::Path::external((folder / name).string());
}

/// A quad with normals, painted colours and texture coordinates, as a meshed layer carries them.
ExportMesh paintedQuad() {
    // The mesh takes the three kinds of attribute that the export treats differently. Normals and
    // colours hold one value of three floats per vertex, 4 x 3 = 12. Texture coordinates hold one
    // value of two floats per polygon corner, 4 x 2 = 8. The array lengths must follow if points
    // or corners are added.
    ExportMesh mesh(3);
    for (auto p : {std::array{0.f, 0.f, 0.f}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}})
        mesh.add_vertex({p[0], p[1], p[2]});
    mesh.add_polygon({0, 1, 2, 3});
    mesh.create_attribute<float>("normals", veltrix::AttributeElement::Vertex, veltrix::AttributeUsage::Normal, 3,
                                 std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1});
    // A uniform 0.25 differs from the material colours that the payload tests use, so a test can
    // tell whether a mesh kept its painting or was repainted by its material.
    mesh.create_attribute<float>("displayColor", veltrix::AttributeElement::Vertex, veltrix::AttributeUsage::Color, 3,
                                 std::vector<float>(12, 0.25f));
    mesh.create_attribute<float>("st", veltrix::AttributeElement::Corner, veltrix::AttributeUsage::UV, 2,
                                 std::vector<float>{0, 0, 1, 0, 1, 1, 0, 1});
    return mesh;
}

// Metres and Z up are what the scene itself uses, so a USD root made with these options leaves (1,
// 2, 3) where it is and tests can compare positions directly. The tests of units and axes override
// both fields afterwards. Instancing is on unless a test asks otherwise.
ExportOptions optionsFor(FileFormat format, InstancingMode instancing = InstancingMode::InstanceCopiesAndLinks) {
    ExportOptions options;
    options.fileFormat = format;
    options.instancingMode = instancing;
    options.colorFormat = ColorFormat::VertexOrMesh;
    options.unit = Unit::Meters;
    options.axisConvention = AxisConvention::ForceZUp_XRight_YForward;
    return options;
}

// The helper returns a value, so it cannot use ASSERT, which needs a void function. A failed read
// is recorded by EXPECT and a default matrix is handed back, which lets the calling test run on to
// its own comparisons.
usd::Matrix4d rootTransform(const usd::Stage& stage) {
    auto matrix = usd::Xformable(stage.defaultPrim()).localTransformation();
    EXPECT_TRUE(matrix.ok());
    return matrix ? *matrix : usd::Matrix4d{};
}

TEST(UsdStageBuilder, NamesAreValidUniqueIdentifiersAndDisplayNamesKeepTheText) {
    UsdStageBuilder builder("scene", optionsFor(FileFormat::usda));
    const usd::Prim root = builder.stage->defaultPrim();
    std::vector<std::string> names;
    // Three equal names give Mesh, then Mesh_0 and Mesh_1: the first keeps the plain name and the
    // numbering of the later ones begins at 0.
    for (int i = 0; i < 3; ++i)
        names.push_back(builder.createGroup("Mesh", morvane::Pose::identity(), root).name().str());
    // This call takes the free name Mesh_2, so its result is not recorded. The next call asks for
    // the same name and must get Mesh_3: the number already at the end is counted on, rather than
    // a second suffix being added as in Mesh_2_0.
    builder.createGroup("Mesh_2", morvane::Pose::identity(), root);
    names.push_back(builder.createGroup("Mesh_2", morvane::Pose::identity(), root).name().str());
    EXPECT_EQ(names, (std::vector<std::string>{"Mesh", "Mesh_0", "Mesh_1", "Mesh_3"}));

    // Each character that an identifier cannot hold becomes one underscore, and so does a leading
    // digit. Here "2" and the space give two underscores, and the space, "&" and space after
    // "wheels" give three. The length stays 15, and the text as typed survives in the display
    // name.
    const usd::Prim odd = builder.createGroup("2 wheels & more", morvane::Pose::identity(), root);
    EXPECT_EQ(odd.name().str(), "__wheels___more");
    EXPECT_EQ(*odd.displayName(), "2 wheels & more");
    EXPECT_FALSE(odd.attribute("xformOpOrder").valid()) << "an identity pose writes no op";
    EXPECT_EQ(*root.kind(), usd::Token("assembly"));
    EXPECT_EQ(*builder.materialScope.typeName(), usd::Token("Scope"));
}

TEST(UsdStageBuilder, AGroupNamedLikeTheMaterialScopeStandsApartFromIt) {
    // The builder has already made its material scope below the root when the group arrives, so
    // the group is the one that has to move aside. If the two shared a path, the group's Xform
    // type and the scope's Scope type would be written to the same prim.
    UsdStageBuilder builder("scene", optionsFor(FileFormat::usda));
    const usd::Prim group = builder.createGroup("material", morvane::Pose::identity(), builder.stage->defaultPrim());
    EXPECT_NE(group.path(), builder.materialScope.path());
    EXPECT_EQ(*group.displayName(), "material");
    EXPECT_EQ(*group.typeName(), usd::Token("Xform"));
    EXPECT_EQ(*builder.materialScope.typeName(), usd::Token("Scope"));
}

// A name read from a damaged document may hold a NUL, which a crate file cannot store: such a scene exports in each
// USD encoding, its names shown with the replacement character.
TEST(UsdPayloadExport, NamesHoldingANulExportInEveryEncodingWithTheReplacementCharacter) {
    morvane::test::ScratchHome home;
    // The length 8 is given because a string made from the bare literal would end at the NUL and
    // hold just "Clay". The expected text has the three UTF-8 bytes of the replacement character
    // in the place of that one NUL.
    const std::string named("Clay\0Pot", 8), shown = "Clay\xEF\xBF\xBDPot";
    for (const FileFormat format : {FileFormat::usda, FileFormat::usdc, FileFormat::usd, FileFormat::usdz}) {
        const morvane::Path target = scratchFile(home, "nul" + extensionForFormat(format));
        Payload payload;
        // The same text names the material, the leaf, the group and the instance entry, so each
        // route by which a name can reach the file is tried in one export.
        payload.materials.push_back(ExportMaterial{.name = named, .diffuse = {1, 0, 0}});
        auto& layer = payload.addLeaf(std::make_unique<LayerMeshPayload>(named, 0, LeafDetail{}));
        layer.mesh = paintedQuad();
        PayloadNode& group = payload.addNode(named, morvane::Pose::identity());
        // Adding a node does not place it: the group joins the scene when the root lists it as a
        // child. The entry in turn points at a leaf that the payload took over from the unique
        // pointer.
        payload.root().children.push_back(&group);
        group.entries.push_back(InstanceEntry{.name = named, .leaf = &layer});
        const morvane::Result written =
            usdStageFromPayload(std::move(payload), target, "", optionsFor(format), nullptr);
        ASSERT_TRUE(written.ok()) << target.toString() << ": " << written.error().text();

        const auto stage = usd::Stage::open(target.toString());
        ASSERT_TRUE(stage.ok()) << stage.error();
        // The search for "Pot" finds a name whether or not its NUL was replaced, while the root
        // and the material scope drop out. A set equal to the one expected spelling then proves
        // that no prim kept the raw character, however many prims carry the name.
        std::set<std::string> names;
        for (const usd::Prim& prim : (*stage)->traverse())
            if (const auto name = prim.displayName(); name && name->find("Pot") != std::string::npos)
                names.insert(*name);
        EXPECT_EQ(names, std::set<std::string>{shown}) << target.toString();
    }
}

// A model's file may hold text with a NUL, which a text layer writes as an escape and a crate file cannot store: the
// scene exports in each USD encoding, the crate files showing the character as the replacement character.
TEST(UsdPayloadExport, ModelsWhoseTextHoldsANulExportInEveryEncoding) {
    morvane::test::ScratchHome home;
    const morvane::Path model = scratchFile(home, "model.usda");
    // The raw string puts the backslash and digits into the file as they stand, and the NUL comes
    // into being when the layer is parsed. The stream is a temporary that closes at the end of the
    // statement, so the whole file is on disk before the export reads it.
    std::ofstream(model.toString()) << R"(#usda 1.0
(
    defaultPrim = "Body"
)
def Mesh "Body" {
    int[] faceVertexCounts = [3]
    int[] faceVertexIndices = [0, 1, 2]
    point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
    string note = "Clay\x00Pot"
    token look = "Clay\x00Pot"
}
)";
    const std::string held("Clay\0Pot", 8), shown = "Clay\xEF\xBF\xBDPot";
    // A .usd file is expected to read like a .usdc file, with the replacement character, because
    // the export writes that extension in the crate encoding. The text references bind to the two
    // strings above, which outlive the loop.
    const struct {
        FileFormat format;
        const std::string& text;
    } cases[] = {{FileFormat::usda, held}, {FileFormat::usdc, shown}, {FileFormat::usd, shown}};
    for (const auto& [format, text] : cases) {
        const morvane::Path target = scratchFile(home, "exported" + extensionForFormat(format));
        Payload payload;
        auto& leaf = payload.addLeaf(std::make_unique<StaticMeshPayload>("Model", model));
        payload.root().entries.push_back(InstanceEntry{.name = "Model", .leaf = &leaf});
        const morvane::Result written =
            usdStageFromPayload(std::move(payload), target, "", optionsFor(format), nullptr);
        ASSERT_TRUE(written.ok()) << target.toString() << ": " << written.error().text();

        const auto stage = usd::Stage::open(target.toString());
        ASSERT_TRUE(stage.ok()) << stage.error();
        // Lists are used here and not sets, so the test also fails if the text turns up on a
        // second prim. String and token are separate value types, and each is read through its own
        // type to show that both are converted. Prims without the attribute give no value and are
        // passed over.
        std::vector<std::string> notes, looks;
        for (const usd::Prim& prim : (*stage)->traverse()) {
            const auto note = prim.attribute("note").get();
            if (note && note->get<std::string>()) notes.push_back(*note->get<std::string>());
            const auto look = prim.attribute("look").get();
            if (look && look->get<usd::Token>()) looks.emplace_back(look->get<usd::Token>()->view());
        }
        EXPECT_EQ(notes, std::vector<std::string>{text}) << target.toString();
        EXPECT_EQ(looks, std::vector<std::string>{text}) << target.toString();
    }
}

TEST(UsdStageBuilder, TheRootConvertsMetresAndZUpToTheFilesUnitAndAxis) {
    // The point (1, 2, 3) is in metres with Z up. Centimetres scale it to (100, 200, 300), and Y
    // up turns (x, y, z) into (x, z, -y), which is (1, 3, -2). The last two rows ask for the axis
    // that their format does not use: glb is turned to Y up although Z up was asked for, and stl
    // stays Z up, with millimetres giving (1000, 2000, 3000). Neither of them gets up-axis
    // metadata.
    const struct {
        FileFormat format;
        AxisConvention axis;
        Unit unit;
        const char* upAxis;
        usd::Vec3d point;
    } cases[] = {
        {FileFormat::usda, AxisConvention::ForceZUp_XRight_YForward, Unit::Centimeters, "Z", {{100, 200, 300}}},
        {FileFormat::usdc, AxisConvention::ForceYUp_XRight_mZForward, Unit::Meters, "Y", {{1, 3, -2}}},
        {FileFormat::glb, AxisConvention::ForceZUp_XRight_YForward, Unit::Meters, "", {{1, 3, -2}}},
        {FileFormat::stl, AxisConvention::ForceYUp_XRight_mZForward, Unit::Millimeters, "", {{1000, 2000, 3000}}},
    };
    for (const auto& c : cases) {
        ExportOptions options = optionsFor(c.format);
        options.axisConvention = c.axis;
        options.unit = c.unit;
        UsdStageBuilder builder("scene", options);
        const usd::Value upAxis = builder.stage->metadata(usd::fieldNames().upAxis);
        // A value that holds no token gives a null pointer, which is read as the empty string that
        // the glb and stl rows expect.
        EXPECT_EQ(upAxis.get<usd::Token>() ? upAxis.get<usd::Token>()->str() : "", c.upAxis);
        const usd::Vec3d moved = usd::transformPoint({{1, 2, 3}}, rootTransform(*builder.stage));
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(moved[k], c.point[k], 1e-9) << extensionForFormat(c.format);
    }
    ExportOptions centimetres = optionsFor(FileFormat::usda);
    centimetres.unit = Unit::Centimeters;
    // The builder is a temporary that lives to the end of the full expression, so its stage is
    // still there while the unit is read.
    EXPECT_EQ(usd::stageMetersPerUnit(*UsdStageBuilder("scene", centimetres).stage), 0.01);

    // A convention the format does not fix and the enumeration does not name warns with its printed value, writes
    // no up axis and keeps the root Z up.
    ExportOptions unknown = optionsFor(FileFormat::usda);
    unknown.axisConvention = static_cast<AxisConvention>(7);
    // The capture has to begin before the builder is made, because the warning about the axis
    // comes from the constructor.
    const morvane::test::LogCapture log;
    UsdStageBuilder builder("scene", unknown);
    EXPECT_EQ(log.count("Unsupported axis convention INVALID(7)"), 1);
    EXPECT_TRUE(builder.stage->metadata(usd::fieldNames().upAxis).empty());
    const usd::Vec3d kept = usd::transformPoint({{1, 2, 3}}, rootTransform(*builder.stage));
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(kept[k], k + 1.0, 1e-9);
}

// With no default prim to refer to, the model is brought in under a new prim that has one child
// per root prim, each child with its own reference. Frame and Seat become children, while Template
// is a class, which is an abstract prim, and is passed over.
TEST(UsdStageBuilder, AModelWithoutADefaultPrimIsReferencedOncePerRootPrim) {
    morvane::test::ScratchHome home;
    const morvane::Path path = scratchFile(home, "rootless.usda");
    std::ofstream(path.toString()) << R"(#usda 1.0
def Xform "Frame"
{
    def Mesh "Leg"
    {
    }
}

def Mesh "Seat"
{
}

class "Template"
{
}
)";
    auto opened = usd::Stage::open(path.toString());
    ASSERT_TRUE(opened.ok()) << opened.error();
    const usd::Stage& model = **opened;
    // This guards the premise of the test: with a default prim the model would be referenced as a
    // whole, and the checks below would say nothing about the case meant here.
    ASSERT_FALSE(model.hasDefaultPrim());

    UsdStageBuilder builder("scene", optionsFor(FileFormat::usda, InstancingMode::NoInstancing));
    const usd::Prim chair = builder.exportScene(model, "Chair", builder.stage->defaultPrim(), PrimRole::Placed);
    ASSERT_TRUE(chair.valid());
    std::vector<std::string> children;
    for (const usd::Prim& child : *chair.children())
        children.push_back(child.name().str());
    EXPECT_EQ(children, (std::vector<std::string>{"Frame", "Seat"})) << "a class is no root prim to show";
    EXPECT_EQ(*chair.child("Frame")->typeName(), usd::Token("Xform")) << "the type comes through the reference";
    EXPECT_TRUE(chair.child("Frame")->child("Leg")->valid());
    EXPECT_EQ(*chair.child("Seat")->typeName(), usd::Token("Mesh"));
    // A prim placed in the scene has to stay active to be seen, in contrast to a shared prototype,
    // which is kept inactive so that it shows through its instances alone.
    EXPECT_TRUE(*chair.isActive());
}

TEST(UsdMaterialExport, PreviewSurfacesCarryTheConstantsAndPaintedColoursComeThroughAPrimvarReader) {
    ExportOptions options = optionsFor(FileFormat::usda);
    options.colorEncoding = ColorEncoding::SRGB;
    UsdStageBuilder builder("scene", options);
    // The three diffuse components try both pieces of the sRGB curve. 0.5 is on the power piece
    // and gives 1.055 x 0.5^(1/2.4) - 0.055, about 0.73536. 0.0031308 is where the pieces meet and
    // gives about 0.04045. 0.002 is on the linear piece and gives 12.92 x 0.002 = 0.02584.
    const ExportedMaterial plain = builder.exportMaterial(
        ExportMaterial{.name = "Clay", .diffuse = {0.5f, 0.0031308f, 0.002f}, .roughness = 0.3f}, usd::Prim());
    const ExportedMaterial painted =
        builder.exportMaterial(ExportMaterial{.name = "Clay", .paintedColour = PaintedColour::Diffuse}, usd::Prim());
    const ExportedMaterial glowing =
        builder.exportMaterial(ExportMaterial{.name = "Glow", .paintedColour = PaintedColour::Emissive}, usd::Prim());

    EXPECT_EQ(plain.material.prim().path(), ScenePath("/scene/material/Clay"));
    // The second material of the same name gets a numbered path but keeps "Clay" as its display
    // name, so the two remain alike for a user and distinct for bindings.
    EXPECT_EQ(painted.material.prim().path(), ScenePath("/scene/material/Clay_0"));
    EXPECT_EQ(*painted.material.prim().displayName(), "Clay");
    // The override colour is what a material without painting puts on the meshes that use it. A
    // material that shows painted colours must not offer one, as it would replace the very colours
    // it is to show.
    EXPECT_TRUE(plain.hasOverrideColor);
    EXPECT_FALSE(painted.hasOverrideColor);
    EXPECT_NEAR(plain.overrideColor[0], 0.7353569f, 1e-6);
    EXPECT_NEAR(plain.overrideColor[1], 0.0404499f, 1e-6);
    EXPECT_NEAR(plain.overrideColor[2], 0.02584f, 1e-5);

    // The result has two layers: ok says that the lookup worked, and has_value says that a source
    // is connected. Both are asserted before the dereference on the next line.
    auto surface = plain.material.computeSurfaceSource();
    ASSERT_TRUE(surface.ok() && surface->has_value());
    usd::Shader shader((*surface)->source);
    EXPECT_EQ(*shader.shaderId(), usd::Token("UsdPreviewSurface"));
    EXPECT_EQ(*shader.input("roughness").get()->get<float>(), 0.3f);
    // A reader prim exists just for materials that take painted colours, so the plain material
    // must have none.
    EXPECT_FALSE(builder.stage->primAt(ScenePath("/scene/material/Clay/paintedColor")).valid());
    auto source = usd::connectedSource(
        usd::Shader(builder.stage->primAt(ScenePath("/scene/material/Clay_0/PreviewSurface"))).input("diffuseColor"));
    ASSERT_TRUE(source.ok() && source->has_value());
    EXPECT_EQ((*source)->attribute().path(), ScenePath("/scene/material/Clay_0/paintedColor.outputs:result"));
    // Painted colours that glow feed the emissive input and leave the diffuse colour its constant.
    EXPECT_FALSE(glowing.hasOverrideColor);
    const usd::Shader glowSurface(builder.stage->primAt(ScenePath("/scene/material/Glow/PreviewSurface")));
    auto glow = usd::connectedSource(glowSurface.input("emissiveColor"));
    ASSERT_TRUE(glow.ok() && glow->has_value());
    EXPECT_EQ((*glow)->attribute().path(), ScenePath("/scene/material/Glow/paintedColor.outputs:result"));
    // The lookup has to succeed and find nothing. Testing ok apart from has_value keeps a failed
    // lookup from passing as an input without a connection.
    auto glowDiffuse = usd::connectedSource(glowSurface.input("diffuseColor"));
    ASSERT_TRUE(glowDiffuse.ok());
    EXPECT_FALSE(glowDiffuse->has_value());
}

TEST(UsdMaterialExport, AnUnknownPaintedColourRoleKeepsAnUnconnectedReader) {
    // The value 3 is cast in and matches neither the diffuse nor the emissive role. The export
    // still makes the reader prim and treats the colours as painted, so no override colour is
    // given, but it connects the reader to neither input.
    UsdStageBuilder builder("scene", optionsFor(FileFormat::usda));
    const ExportedMaterial odd =
        builder.exportMaterial(ExportMaterial{.name = "Odd", .paintedColour = PaintedColour(3)}, usd::Prim());
    EXPECT_FALSE(odd.hasOverrideColor);
    EXPECT_TRUE(builder.stage->primAt(ScenePath("/scene/material/Odd/paintedColor")).valid());
    const usd::Shader surface(builder.stage->primAt(ScenePath("/scene/material/Odd/PreviewSurface")));
    for (const char* input : {"diffuseColor", "emissiveColor"}) {
        auto source = usd::connectedSource(surface.input(input));
        ASSERT_TRUE(source.ok()) << input;
        EXPECT_FALSE(source->has_value()) << input;
    }
}

TEST(UsdMaterialExport, BindingRefusesAnInvalidMaterialOrPrimAndAuthorsNothing) {
    UsdStageBuilder builder("scene", optionsFor(FileFormat::usda));
    const ExportedMaterial clay = builder.exportMaterial(ExportMaterial{.name = "Clay"}, usd::Prim());
    const usd::Prim mesh = builder.stage->definePrim(ScenePath("/scene/Mesh"), usd::Token("Mesh"));
    // Each refusal has a message of its own, and the counts of 1 show which of the two arguments
    // was turned down. The material is tested with a usable mesh and the mesh with a usable
    // material, so one fault is tried at a time.
    const morvane::test::LogCapture log;
    EXPECT_FALSE(bindMaterial(usd::Material(), mesh));
    EXPECT_EQ(log.count("Attempting to bind an invalid material"), 1);
    EXPECT_FALSE(bindMaterial(clay.material, usd::Prim()));
    EXPECT_EQ(log.count("Attempting to bind a material to an invalid prim"), 1);
    // This check must come before the binding that succeeds below. It shows that the refused calls
    // left nothing on the mesh, and the later call then shows that the same mesh and material do
    // bind when both are valid.
    EXPECT_FALSE(usd::MaterialBinding(mesh).computeBoundMaterial()->prim().valid());
    EXPECT_TRUE(bindMaterial(clay.material, mesh));
    EXPECT_EQ(usd::MaterialBinding(mesh).computeBoundMaterial()->prim().path(), ScenePath("/scene/material/Clay"));
}

/// A scene of one layer placed three times under a group, and a material.
void threePlacements(Payload& payload) {
    // Entry poses are given in the scene's space and not relative to the group. The group stands
    // at z = 1 and so does each entry, so a correct export writes local offsets (0, 0, 0), (1, 0,
    // 0) and (2, 0, 0). Several tests rely on the three placements and on the prim names Layer,
    // Layer_0 and Layer_1 that follow from the repeated name.
    payload.materials.push_back(ExportMaterial{.name = "Red", .diffuse = {1, 0, 0}});
    auto& layer = payload.addLeaf(std::make_unique<LayerMeshPayload>("Layer", 0, LeafDetail{}));
    layer.mesh = paintedQuad();
    PayloadNode& group = payload.addNode("Group", morvane::Pose::fromPosition({0, 0, 1}));
    payload.root().children.push_back(&group);
    for (int i = 0; i < 3; ++i)
        group.entries.push_back(
            InstanceEntry{.name = "Layer", .pose = morvane::Pose::fromPosition({float(i), 0, 1}), .leaf = &layer});
}

TEST(UsdPayloadExport, InstancesReferenceOneInactivePrototypeAndCopiesStandAlone) {
    morvane::test::ScratchHome home;
    // The root prim takes its name from the target file without the extension, which is why the
    // paths checked here begin with /instanced and those of the second export with /copies.
    // Renaming a target changes the expected paths.
    const morvane::Path instanced = scratchFile(home, "instanced.usda");
    ExportOptions options = optionsFor(FileFormat::usda);
    Payload payload;
    threePlacements(payload);
    ASSERT_TRUE(usdStageFromPayload(std::move(payload), instanced, "", options, nullptr).ok());

    auto stage = usd::Stage::open(instanced.toString());
    ASSERT_TRUE(stage.ok()) << stage.error();
    ASSERT_EQ((*stage)->prototypes().size(), 1u);
    std::vector<std::string> instances;
    // The walk stops at an instance and does not enter it, so this lists the three placements
    // without the meshes below them.
    for (const usd::Prim& prim : (*stage)->traverse())
        if (*prim.isInstance()) instances.push_back(prim.path().text());
    EXPECT_EQ(instances, (std::vector<std::string>{"/instanced/Group/Layer", "/instanced/Group/Layer_0",
                                                   "/instanced/Group/Layer_1"}));
    const usd::Prim second = (*stage)->primAt(ScenePath("/instanced/Group/Layer_0"));
    EXPECT_EQ(usd::MaterialBinding(second).computeBoundMaterial()->prim().path(), ScenePath("/instanced/material/Red"));
    // The mesh inside an instance is still reachable by its full path. Its translation is in the
    // last row of the matrix: x is 1 for the second placement, and z is 1 because the group gives
    // 1 and the entry 0. Applying the entry's scene pose on top of the group's would give z = 2.
    auto world = usd::localToWorld((*stage)->primAt(ScenePath("/instanced/Group/Layer_0/Layer")));
    ASSERT_TRUE(world.ok());
    EXPECT_EQ((*world)[3][0], 1) << "the placement relative to its group, under the group's own pose";
    EXPECT_EQ((*world)[3][2], 1);
    usd::PrimvarsApi primvars((*stage)->primAt(ScenePath("/instanced/Group/Layer_1/Layer")));
    // The quad is painted 0.25 and the material is red without painting, so a first component of 1
    // proves that the colour was replaced. The value 1 is the same in linear and in sRGB form, so
    // the check does not depend on the colour encoding.
    EXPECT_EQ((*primvars.primvar("displayColor").get()->getArray<usd::Vec3f>())[0][0], 1.0f)
        << "a material without painting repaints the mesh";
    EXPECT_EQ(primvars.primvar("st").typeName()->text(), "texCoord2f[]");

    const morvane::Path copies = scratchFile(home, "copies.usda");
    // The first payload was moved into the export, so the same scene is built again for the run
    // without instancing.
    Payload again;
    threePlacements(again);
    ASSERT_TRUE(usdStageFromPayload(std::move(again), copies, "",
                                    optionsFor(FileFormat::usda, InstancingMode::NoInstancing), nullptr)
                    .ok());
    auto copied = usd::Stage::open(copies.toString());
    ASSERT_TRUE(copied.ok());
    EXPECT_TRUE((*copied)->prototypes().empty());
    // Without instancing each placement has a mesh of its own below it, and the stage has no
    // prototypes at all.
    for (const char* path : {"/copies/Group/Layer/Layer", "/copies/Group/Layer_0/Layer", "/copies/Group/Layer_1/Layer"})
        EXPECT_EQ(*(*copied)->primAt(ScenePath(path)).typeName(), usd::Token("Mesh")) << path;
}

// Without instancing, each copy of a model comes from the model's file brought into the form that an import gives
// it: Z up in metres, and without the meshes that cannot be read.
TEST(UsdPayloadExport, CopiesOfAModelWithoutInstancingAreInTheImportsForm) {
    morvane::test::ScratchHome home;
    const morvane::Path model = scratchFile(home, "lamp.usda");
    // Shade and Torn have the same three points, numbered 0 to 2. Torn's last index is 7, which
    // lies outside them, so it cannot be read as a mesh. The layer states centimetres and Y up so
    // that the conversion shows in the result.
    std::ofstream(model.toString()) << R"(#usda 1.0
(
    defaultPrim = "Lamp"
    metersPerUnit = 0.01
    upAxis = "Y"
)

def Xform "Lamp"
{
    def Mesh "Shade"
    {
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 2]
        point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
    }

    def Mesh "Torn"
    {
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 7]
        point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
    }
}
)";
    const morvane::Path target = scratchFile(home, "room.usda");
    Payload payload;
    auto& lamp = payload.addLeaf(std::make_unique<StaticMeshPayload>("Lamp", model));
    payload.root().entries.push_back(InstanceEntry{.name = "Lamp", .leaf = &lamp});
    const morvane::Result exported = usdStageFromPayload(
        std::move(payload), target, "", optionsFor(FileFormat::usda, InstancingMode::NoInstancing), nullptr);
    ASSERT_TRUE(exported.ok()) << exported.error().text();

    auto stage = usd::Stage::open(target.toString());
    ASSERT_TRUE(stage.ok()) << stage.error();
    const usd::Prim shade = (*stage)->primAt(ScenePath("/room/Lamp/Shade"));
    ASSERT_TRUE(shade.valid());
    EXPECT_FALSE((*stage)->primAt(ScenePath("/room/Lamp/Torn")).valid()) << "a mesh that cannot be read stays out";
    auto world = usd::localToWorld(shade);
    ASSERT_TRUE(world.ok()) << world.error();
    // Row 1 tells where the model's Y axis ends up: it must be (0, 0, 0.01), pointing up along Z
    // at a hundredth of the length. Row 0 keeps X in its direction with the same scale. Reading
    // both the zero and the 0.01 tells a rotation with scale from a scale alone.
    EXPECT_NEAR((*world)[1][2], 0.01, 1e-9) << "the model's Y-up centimetres become Z-up metres";
    EXPECT_NEAR((*world)[1][1], 0.0, 1e-9);
    EXPECT_NEAR((*world)[0][0], 0.01, 1e-9);
}

TEST(UsdPayloadExport, AnExportWithoutMeshesWritesNothingWithInstancingAndAnEmptyRootWithout) {
    morvane::test::ScratchHome home;
    const morvane::Path target = scratchFile(home, "empty.usda");
    // The refused export has to run first. Both exports use the same target, and the check that no
    // file exists would fail once the second one had written it.
    auto result = usdStageFromPayload(Payload(), target, "", optionsFor(FileFormat::usda), nullptr);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().is("Error.ExportNoMesh"));
    EXPECT_FALSE(std::filesystem::exists(target.toString()));

    ASSERT_TRUE(
        usdStageFromPayload(Payload(), target, "", optionsFor(FileFormat::usda, InstancingMode::NoInstancing), nullptr)
            .ok());
    auto stage = usd::Stage::open(target.toString());
    ASSERT_TRUE(stage.ok());
    std::vector<std::string> prims;
    for (const usd::Prim& prim : (*stage)->traverse())
        prims.push_back(prim.path().text());
    // What is left is what the builder makes by itself: the root, named after the file, and its
    // material scope.
    EXPECT_EQ(prims, (std::vector<std::string>{"/empty", "/empty/material"}));
}

TEST(UsdPayloadExport, ACancelledExportEndsBeforeAnyMesh) {
    morvane::test::ScratchHome home;
    const morvane::Path target = scratchFile(home, "cancelled.usda");
    auto tracker = std::make_shared<ExportProgressTracker>();
    const morvane::Cancellable cancellable;
    // The test cancels through its own handle after the tracker was given it, so the case depends
    // on both seeing the same state. The request is in place before the export begins.
    tracker->setCancellable(cancellable);
    cancellable.cancel();
    Payload payload;
    // The payload has meshes, so the export cannot end with the error for an empty scene. The
    // result must say that it was aborted, which keeps a cancelled export apart from a failed one.
    threePlacements(payload);
    auto result = usdStageFromPayload(std::move(payload), target, "", optionsFor(FileFormat::usda), tracker);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.isAborted());
    EXPECT_FALSE(std::filesystem::exists(target.toString()));
}

// A path without a bracket has no package, so the whole text is the second part. An open bracket
// with nothing after it gives the package and an empty member name, which shows that the closing
// bracket is not needed for the split.
TEST(UsdStageExport, PackagePathsSplitAtTheirBracket) {
    EXPECT_EQ(splitPackagePath("a.usdz[tex/b.png]"), (std::pair<std::string, std::string>{"a.usdz", "tex/b.png"}));
    EXPECT_EQ(splitPackagePath("plain.png"), (std::pair<std::string, std::string>{"", "plain.png"}));
    EXPECT_EQ(splitPackagePath("a.usdz["), (std::pair<std::string, std::string>{"a.usdz", ""}));
}

std::vector<std::byte> bytesOf(std::string_view text) {
    std::vector<std::byte> bytes(text.size());
    std::memcpy(bytes.data(), text.data(), text.size());
    return bytes;
}

// The parent folders are made first, so a caller can name a file in a folder that does not exist
// yet. ASSERT leaves this helper alone and not the test that called it, but the failure is
// recorded against the test.
void writeFile(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(usd::replaceFileBySibling(path.string(), bytesOf(text)).ok());
}

// A member that is not found or cannot be read gives an empty string, so the caller's comparison
// fails with the expected text shown. The pointer from find is checked before use because EXPECT
// does not stop the function.
std::string memberText(const usd::ZipFile& package, std::string_view name) {
    const usd::ZipFile::Member* member = package.find(name);
    EXPECT_NE(member, nullptr) << name;
    if (!member) return {};
    auto bytes = package.read(*member);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()) : std::string();
}

// It looks at the direct entries of the temporary folder and matches the start of the name, so the
// rest of the name may vary. Writing a package is meant to remove its working folder again.
bool leftTemporaryFolders() {
    for (const auto& entry : std::filesystem::directory_iterator(std::getenv("TMPDIR")))
        if (entry.path().filename().string().starts_with("tmp_for_usdz")) return true;
    return false;
}

TEST(UsdStageExport, PackagesTakeTheFlattenedStageFirstAndOneMemberPerTextureFile) {
    morvane::test::ScratchHome home;
    const std::filesystem::path folder = scratchFile(home, "textures").toString();
    // Both files are called wood.png but hold different bytes, so the package has to give them two
    // names and keep each shader with its own. Texts of different length also let the last check
    // tell them apart.
    writeFile(folder / "a/wood.png", "oak");
    writeFile(folder / "b/wood.png", "pine");
    UsdStageBuilder builder("scene", optionsFor(FileFormat::usdz));
    for (const char* side : {"a", "b"}) {
        usd::Shader texture =
            usd::Shader::define(*builder.stage, builder.materialScope.path().appendChild(side).appendChild("Texture"));
        ASSERT_TRUE(texture.setShaderId(usd::Token("UsdUVTexture")).ok());
        auto file = texture.createInput("file", {usd::ValueKind::Asset, usd::Role::None, false});
        ASSERT_TRUE(file->set(usd::AssetPath{.authored = (folder / side / "wood.png").string()}).ok());
    }
    // The name has two dots to show that just the last extension is replaced: a.b.usdz holds
    // a.b.usda and not a.usda. The layer must be the first member, since a USD package is opened
    // by its first file.
    const morvane::Path target = scratchFile(home, "a.b.usdz");
    ASSERT_TRUE(exportStageToFile(builder.stage, target).ok());

    auto package = usd::ZipFile::openFile(target.toString());
    ASSERT_TRUE(package.ok()) << package.error();
    std::vector<std::string> members;
    for (const auto& member : package->members())
        members.push_back(member.name);
    EXPECT_EQ(members, (std::vector<std::string>{"a.b.usda", "dependencies/wood.png", "dependencies/wood_0.png"}));
    EXPECT_EQ(memberText(*package, "dependencies/wood.png"), "oak");
    EXPECT_EQ(memberText(*package, "dependencies/wood_0.png"), "pine");
    EXPECT_FALSE(leftTemporaryFolders());

    auto reopened = usd::Stage::open(target.toString());
    ASSERT_TRUE(reopened.ok()) << reopened.error();
    const usd::Value file = *(*reopened)->primAt(ScenePath("/scene/material/b/Texture")).attribute("inputs:file").get();
    EXPECT_EQ(file.get<usd::AssetPath>()->authored, "dependencies/wood_0.png");
    // The length alone decides here: "pine" has 4 bytes and "oak" has 3, so 4 means that the path
    // in the package resolves to the texture of side b.
    EXPECT_EQ(std::string(readUsdAsset(file.get<usd::AssetPath>()->resolved).size(), 'x').size(), 4u);
}

TEST(UsdStageExport, TexturesThatCannotBeTakenInAreLeftAsTheyWereAndThePackageIsStillWritten) {
    morvane::test::ScratchHome home;
    const std::filesystem::path folder = scratchFile(home, "unpackaged").toString();
    writeFile(folder / "wood.png", "oak");
    // A folder with an image's name exists on disk, so a check for existence alone would accept
    // it. It must be treated like a path that resolves to nothing.
    std::filesystem::create_directories(folder / "folder.png");
    struct Case {
        const char* shader;
        std::string file;
        std::string warning;
    };
    // Each row names a shader, the path written on it and the warning expected. An empty warning
    // marks the one texture that can be taken in, and the loops below use it to choose between the
    // two outcomes.
    const std::vector<Case> cases = {
        {"Blank", "", "Asset path for this texture is empty"},
        {"Missing", (folder / "missing.png").string(),
         "Cannot resolve texture path " + (folder / "missing.png").string()},
        {"Folder", (folder / "folder.png").string(), "Cannot resolve texture path " + (folder / "folder.png").string()},
        {"Wood", (folder / "wood.png").string(), ""},
    };
    UsdStageBuilder builder("scene", optionsFor(FileFormat::usdz));
    for (const Case& texture : cases) {
        usd::Shader shader =
            usd::Shader::define(*builder.stage, builder.materialScope.path().appendChild(texture.shader));
        ASSERT_TRUE(shader.setShaderId(usd::Token("UsdUVTexture")).ok());
        auto file = shader.createInput("file", {usd::ValueKind::Asset, usd::Role::None, false});
        ASSERT_TRUE(file->set(usd::AssetPath{.authored = texture.file}).ok());
    }
    const morvane::Path target = scratchFile(home, "scene.usdz");
    const morvane::test::LogCapture log;
    ASSERT_TRUE(exportStageToFile(builder.stage, target).ok());
    for (const Case& texture : cases)
        if (!texture.warning.empty()) EXPECT_EQ(log.count(texture.warning), 1) << texture.shader;

    auto package = usd::ZipFile::openFile(target.toString());
    ASSERT_TRUE(package.ok()) << package.error();
    std::vector<std::string> members;
    for (const auto& member : package->members())
        members.push_back(member.name);
    EXPECT_EQ(members, (std::vector<std::string>{"scene.usda", "dependencies/wood.png"}));
    auto reopened = usd::Stage::open(target.toString());
    ASSERT_TRUE(reopened.ok()) << reopened.error();
    for (const Case& texture : cases) {
        const auto value = (*reopened)
                               ->primAt(builder.materialScope.path().appendChild(texture.shader))
                               .attribute("inputs:file")
                               .get();
        ASSERT_TRUE(value.ok()) << texture.shader;
        // A texture with a warning keeps the path exactly as it was written, and the good one is
        // changed to its member path. One bad texture must therefore neither stop the package nor
        // disturb its neighbours.
        const std::string kept = texture.warning.empty() ? "dependencies/wood.png" : texture.file;
        EXPECT_EQ(value->get<usd::AssetPath>()->authored, kept) << texture.shader;
    }
}

/// A scene beside the files that it references: one whose default prim it takes, one prim named in another, a file
/// that is not there, a file without a default prim, a reference within the scene, and a reference below an inactive
/// prim, whose content composition leaves out.
void writeReferencingScene(const std::filesystem::path& folder) {
    writeFile(folder / "part.usda", R"(#usda 1.0
(
    defaultPrim = "Part"
)

def Xform "Part" (
    kind = "component"
)
{
    custom string note = "from the file"

    def Mesh "Body"
    {
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 2]
        point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
    }
}

def Xform "Other"
{
    def Scope "Inside"
    {
    }
}
)");
    writeFile(folder / "loose.usda", "#usda 1.0\n\ndef Xform \"Loose\"\n{\n}\n");
    // Placed gives its own note, display name and translation, while part.usda gives a different
    // note and a kind, so both a conflict and a plain addition can be checked. Named points at
    // Other, which is not the default prim, and so needs the path in its reference. The paths
    // starting with ./ are relative to the folder of this layer.
    writeFile(folder / "scene.usda", R"(#usda 1.0
(
    defaultPrim = "Scene"
)

def Xform "Scene"
{
    def Xform "Placed" (
        displayName = "Placed here"
        prepend references = @./part.usda@
    )
    {
        custom string note = "its own"
        double3 xformOp:translate = (5, 0, 0)
        uniform token[] xformOpOrder = ["xformOp:translate"]
    }

    def "Named" (
        prepend references = @./part.usda@</Other>
    )
    {
    }

    def "Missing" (
        prepend references = @./missing.usda@
    )
    {
    }

    def "Loose" (
        prepend references = @./loose.usda@
    )
    {
    }

    def "Internal" (
        prepend references = </Scene/Placed>
    )
    {
    }
}

def Xform "Stored" (
    active = false
)
{
    def "Held" (
        prepend references = @./part.usda@
    )
    {
    }
}
)");
}

// It reads the references written in the layer itself and not the composed scene, where a
// flattened and a referenced prim would look alike. Several callers expect an empty list, so a
// path without a prim is reported by EXPECT instead of passing as a prim without references.
std::vector<usd::Reference> referencesAt(usd::Layer& layer, std::string_view path) {
    const usd::PrimSpec spec = layer.prim(ScenePath(path));
    EXPECT_TRUE(spec.valid()) << path;
    return spec ? spec.references().applied() : std::vector<usd::Reference>{};
}

TEST(UsdStageExport, FlatteningCopiesWhatOtherFilesBringBeneathThePrimsOwnOpinionsAndKeepsWhatItCannotOpen) {
    morvane::test::ScratchHome home;
    const std::filesystem::path folder = scratchFile(home, "referencing").toString();
    writeReferencingScene(folder);
    auto stage = usd::Stage::open((folder / "scene.usda").string());
    ASSERT_TRUE(stage.ok()) << stage.error();

    const morvane::test::LogCapture log;
    // The call reports an error and still does the rest of its work: one file that cannot be
    // opened does not hold back the other references. The layer is changed in place, so the checks
    // below read the stage's own root layer.
    const morvane::Result flattened = flattenExternalReferences(*stage);
    ASSERT_FALSE(flattened.ok());
    EXPECT_TRUE(flattened.error().is("Error.ExportReference_s"));
    EXPECT_NE(std::string_view(flattened.error().text()).find("./missing.usda"), std::string_view::npos)
        << flattened.error().text();
    // The two failures are told apart. One file is not there at all, while the other opens but has
    // no default prim to take. Both references stay in the layer, so nothing is dropped without a
    // trace.
    EXPECT_EQ(log.count("External reference missing: ./missing.usda"), 1);
    EXPECT_EQ(log.count("Could not find a target prim for external reference: ./loose.usda"), 1);

    usd::Layer& root = *(*stage)->rootLayer();
    EXPECT_TRUE(referencesAt(root, "/Scene/Placed").empty());
    EXPECT_TRUE(referencesAt(root, "/Scene/Named").empty());
    EXPECT_TRUE(referencesAt(root, "/Stored/Held").empty()) << "below an inactive prim too";
    EXPECT_EQ(referencesAt(root, "/Scene/Missing"), (std::vector<usd::Reference>{{.assetPath = "./missing.usda"}}));
    EXPECT_EQ(referencesAt(root, "/Scene/Loose"), (std::vector<usd::Reference>{{.assetPath = "./loose.usda"}}));
    // A reference without an asset path points into the same layer, so it needs no copying and
    // must survive as it is.
    EXPECT_EQ(referencesAt(root, "/Scene/Internal"),
              (std::vector<usd::Reference>{{.primPath = ScenePath("/Scene/Placed")}}));
    // The prim's own opinions win over those of the file: display name and note stay, and kind is
    // filled in because the prim had none. This is the same order of strength that composition
    // gives a reference.
    const usd::PrimSpec placed = root.prim(ScenePath("/Scene/Placed"));
    EXPECT_EQ(placed.displayName(), "Placed here");
    EXPECT_EQ(placed.kind(), usd::Token("component")) << "what only the file says is copied";
    EXPECT_EQ(placed.attribute("note").defaultValue(), usd::Value(std::string("its own")));
    EXPECT_TRUE(placed.attribute("xformOp:translate").valid());
    EXPECT_EQ(root.prim(ScenePath("/Scene/Placed/Body")).typeName(), usd::Token("Mesh"));
    EXPECT_TRUE(root.prim(ScenePath("/Scene/Named/Inside")).valid());
    EXPECT_EQ(root.prim(ScenePath("/Stored/Held/Body")).typeName(), usd::Token("Mesh"));
    EXPECT_EQ(root.prim(ScenePath("/Stored")).active(), std::optional<bool>(false));

    // The layer alone, without the file it copied from, composes what the references composed.
    std::filesystem::remove(folder / "part.usda");
    // The copy goes into a folder of its own, where the relative paths lead to none of the
    // neighbouring files. Content that shows up after reopening must therefore come from the layer
    // itself.
    const std::filesystem::path alone = folder / "alone" / "scene.usda";
    std::filesystem::create_directories(alone.parent_path());
    ASSERT_TRUE(usd::writeLayerFile(root, alone.string()).ok());
    auto reopened = usd::Stage::open(alone.string());
    ASSERT_TRUE(reopened.ok()) << reopened.error();
    for (const char* body : {"/Scene/Placed/Body", "/Scene/Internal/Body"})
        EXPECT_EQ(*(*reopened)->primAt(ScenePath(body)).typeName(), usd::Token("Mesh")) << body;
    const usd::Prim internal = (*reopened)->primAt(ScenePath("/Scene/Internal"));
    EXPECT_EQ(*internal.attribute("note").get(), usd::Value(std::string("its own")));
    // Internal has no translation of its own. The 5 arrives through its reference to Placed, which
    // shows that references within the scene still compose after flattening.
    EXPECT_EQ((*usd::localToWorld(internal))[3][0], 5);
}

TEST(UsdStageExport, APackageWhoseReferenceCannotBeOpenedIsWrittenWithThatReferenceInIt) {
    morvane::test::ScratchHome home;
    const std::filesystem::path folder = scratchFile(home, "packaged-references").toString();
    writeReferencingScene(folder);
    auto stage = usd::Stage::open((folder / "scene.usda").string());
    ASSERT_TRUE(stage.ok()) << stage.error();
    const morvane::Path target = morvane::Path::external((folder / "out" / "scene.usdz").string());
    std::filesystem::create_directories(folder / "out");

    const morvane::test::LogCapture log;
    // Flattening fails for the one file that is not there, yet writing the package succeeds: the
    // failure is a logged line here, whereas calling flattenExternalReferences directly returns it
    // as an error.
    ASSERT_TRUE(writeUsdz(*stage, target).ok());
    EXPECT_EQ(log.count("External reference missing: ./missing.usda"), 1);
    EXPECT_EQ(log.count("Flattening references failed: "), 1);

    // With the source file gone, the Body mesh found after reopening has to be held by the
    // package.
    std::filesystem::remove(folder / "part.usda");
    auto package = usd::ZipFile::openFile(target.toString());
    ASSERT_TRUE(package.ok()) << package.error();
    EXPECT_EQ(package->members().front().name, "scene.usda");
    auto reopened = usd::Stage::open(target.toString());
    ASSERT_TRUE(reopened.ok()) << reopened.error();
    EXPECT_EQ(*(*reopened)->primAt(ScenePath("/Scene/Placed/Body")).typeName(), usd::Token("Mesh"));
    EXPECT_EQ(referencesAt(*(*reopened)->rootLayer(), "/Scene/Missing"),
              (std::vector<usd::Reference>{{.assetPath = "./missing.usda"}}));
}

TEST(UsdStageExport, AWriterThatFailsGivesTheExportErrorAndLeavesTheTargetAsItWas) {
    morvane::test::ScratchHome home;
    const std::filesystem::path folder = scratchFile(home, "failing").toString();
    writeFile(folder / "plain", "a file, not a folder");
    std::filesystem::create_directories(folder / "folder.usda");
    // No writer for the extension; a folder where the file would go; a file where its folder would be; a package
    // extension in capitals, which goes to the stage's writers like any other and finds none.
    for (const char* name : {"scene.nothing", "folder.usda", "plain/scene.usda", "scene.USDZ"}) {
        const morvane::Path target = morvane::Path::external((folder / name).string());
        UsdStageBuilder builder("scene", optionsFor(FileFormat::usda));
        const morvane::test::LogCapture log;
        const morvane::Result written = exportStageToFile(builder.stage, target);
        // Each of the four causes must give the same general error, so a caller can handle it
        // without knowing the writer's reason, which goes to the log.
        EXPECT_TRUE(!written && written.error().is("Error.Export")) << name;
        EXPECT_EQ(log.count("Exporting to file: " + target.toString()), 1) << name;
        // The line names the destination and nothing else; the writer's reason has a line of its own.
        EXPECT_EQ(std::ranges::count(log.lines(), "[S]: Error during stage->Export to " + target.toString()), 1)
            << name;
        EXPECT_EQ(log.count("The writer reports: "), 1) << name;
    }
    // What stood in the way is still there and of the same kind, and the two names that found no
    // writer have left no file behind.
    EXPECT_TRUE(std::filesystem::is_directory(folder / "folder.usda"));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "plain"));
    EXPECT_FALSE(std::filesystem::exists(folder / "scene.nothing"));
    EXPECT_FALSE(std::filesystem::exists(folder / "scene.USDZ"));
}

/// A model whose material's texture is "tex/wood.png" beside its layer.
constexpr std::string_view kTexturedModelLayer = R"(#usda 1.0
(
    defaultPrim = "Model"
)

def Xform "Model"
{
    def Mesh "Body"
    {
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 2]
        point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
    }

    def Material "Look"
    {
        def Shader "Texture"
        {
            uniform token info:id = "UsdUVTexture"
            asset inputs:file = @tex/wood.png@
        }
    }
}
)";

/// A model package whose material's texture is the member "tex/wood.png" holding `texture`.
void writeTexturedModel(const morvane::Path& path, std::string_view texture) {
    usd::ZipFileWriter writer;
    // The layer is added before the texture because the first member of a USD package is the one
    // that opens as its scene. The relative path tex/wood.png in the layer then finds the member
    // of that name.
    ASSERT_TRUE(writer.addBytes("model.usda", bytesOf(std::string(kTexturedModelLayer))).ok());
    ASSERT_TRUE(writer.addBytes("tex/wood.png", bytesOf(texture)).ok());
    ASSERT_TRUE(writer.save(path.toString()).ok());
}

TEST(UsdPayloadExport, ModelsFromPackagesBringTheirTexturesBesideTheExport) {
    // A copy without instancing comes from the model in its import form, which must keep the model's textures too.
    for (const InstancingMode mode : {InstancingMode::InstanceCopiesAndLinks, InstancingMode::NoInstancing}) {
        SCOPED_TRACE(int(mode));
        // A scratch home is made for each mode, so textures copied by the first run cannot satisfy
        // the checks of the second.
        morvane::test::ScratchHome home;
        const morvane::Path model = scratchFile(home, "model.usdz");
        writeTexturedModel(model, "grain");
        Payload payload;
        auto& leaf = payload.addLeaf(std::make_unique<StaticMeshPayload>("Model", model));
        payload.root().entries.push_back(InstanceEntry{.name = "Model", .leaf = &leaf});
        const morvane::Path target = scratchFile(home, "exported.usdz");
        ASSERT_TRUE(
            usdStageFromPayload(std::move(payload), target, "", optionsFor(FileFormat::usdz, mode), nullptr).ok());

        const std::filesystem::path beside = std::filesystem::path(target.toString()).parent_path() / "dependencies";
        // Beside the export the texture keeps its path from the model's package, tex/wood.png.
        // Inside the new package it is filed by its bare name, as dependencies/wood.png, and the
        // shader must name that member.
        EXPECT_TRUE(std::filesystem::is_regular_file(beside / "tex/wood.png"));
        auto package = usd::ZipFile::openFile(target.toString());
        ASSERT_TRUE(package.ok()) << package.error();
        EXPECT_EQ(package->members().front().name, "exported.usda");
        EXPECT_EQ(memberText(*package, "dependencies/wood.png"), "grain");
        auto reopened = usd::Stage::open(target.toString());
        ASSERT_TRUE(reopened.ok()) << reopened.error();
        EXPECT_EQ(*(*reopened)->primAt(ScenePath("/exported/Model/Body")).typeName(), usd::Token("Mesh"))
            << "the instance composes the model";
        const usd::Value file =
            *(*reopened)->primAt(ScenePath("/exported/Model/Look/Texture")).attribute("inputs:file").get();
        EXPECT_EQ(file.get<usd::AssetPath>()->authored, "dependencies/wood.png") << "the package needs no outside file";
    }
}

/// A model package whose layer is `text`.
void writeModel(const morvane::Path& path, std::string_view text) {
    usd::ZipFileWriter writer;
    ASSERT_TRUE(writer.addBytes("model.usda", bytesOf(text)).ok());
    ASSERT_TRUE(writer.save(path.toString()).ok());
}

/// Each mesh that a reader of the stage finds, by the x of its place in the world.
std::multiset<double> meshPlaces(const usd::Stage& stage) {
    std::multiset<double> places;
    // The plain walk stops at instances, so instance proxies are asked for to reach the meshes
    // inside them. Inactive prototypes stay out, as a reader would not show them. A multiset keeps
    // equal places, so a mesh shown twice in one spot is noticed.
    for (const usd::Prim& prim : stage.traverse(usd::PrimPredicate::defaults().withInstanceProxies()))
        if (*prim.typeName() == usd::Token("Mesh")) places.insert((*usd::localToWorld(prim))[3][0]);
    return places;
}

// A package takes in the models that the scene references, so it shows them where they stand, once per placement,
// after the models' files are gone: a prototype stays inactive, a copy keeps its placement, a model's own instances
// keep the prototype they share, and the textures of every placement name the package's members.
TEST(UsdPayloadExport, APackageHoldsItsModelsAsTheSceneReferencesThemWithoutTheirFiles) {
    const std::string mesh = R"(#usda 1.0
(
    defaultPrim = "Chair"
)

def Mesh "Chair"
{
    int[] faceVertexCounts = [3]
    int[] faceVertexIndices = [0, 1, 2]
    point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
}
)";
    // Each model is placed at x = 0 and x = 2. The first two show one mesh per placement, giving 0
    // and 2. The kit shows two, half a unit apart, giving 0, 0.5, 2 and 2.5. In the Mesh case the
    // default prim is itself the mesh, so the placed prim and the mesh may coincide.
    const struct {
        const char* name;
        std::string layer;
        std::multiset<double> places;
    } models[] = {{"Textured", std::string(kTexturedModelLayer), {0, 2}},
                  {"Mesh", mesh, {0, 2}},
                  {"Kit", std::string(kKitModelLayer), {0, 0.5, 2, 2.5}}};
    for (const InstancingMode mode : {InstancingMode::InstanceCopiesAndLinks, InstancingMode::NoInstancing})
        for (const auto& model : models) {
            SCOPED_TRACE(std::string(model.name) + (mode == InstancingMode::NoInstancing ? " copied" : " instanced"));
            morvane::test::ScratchHome home;
            const morvane::Path file = scratchFile(home, std::string(model.name) + ".usdz");
            if (model.layer == kTexturedModelLayer)
                writeTexturedModel(file, "grain");
            else
                writeModel(file, model.layer);
            Payload payload;
            auto& leaf = payload.addLeaf(std::make_unique<StaticMeshPayload>(model.name, file));
            for (const float x : {0.f, 2.f})
                payload.root().entries.push_back(
                    InstanceEntry{.name = model.name, .pose = morvane::Pose::fromPosition({x, 0, 0}), .leaf = &leaf});
            const morvane::Path target = scratchFile(home, "exported.usdz");
            ASSERT_TRUE(
                usdStageFromPayload(std::move(payload), target, "", optionsFor(FileFormat::usdz, mode), nullptr).ok());
            // The model goes before the package is opened, so a reference that still led to it
            // would leave its meshes out of the places compared below.
            std::filesystem::remove(file.toString());

            auto reopened = usd::Stage::open(target.toString());
            ASSERT_TRUE(reopened.ok()) << reopened.error();
            EXPECT_EQ(meshPlaces(**reopened), model.places);
            for (const TextureAttribute& texture : collectTextureAttributes(**reopened))
                EXPECT_EQ(texture.attribute.get()->get<usd::AssetPath>()->authored, "dependencies/wood.png")
                    << texture.attribute.path().text() << " names the package's member";
            // The textured model has one texture and two placements, so 2 are found, one per
            // placement. The count also keeps the loop above from passing when it finds no
            // textures at all.
            EXPECT_EQ(collectTextureAttributes(**reopened).size(), model.layer == kTexturedModelLayer ? 2u : 0u);
            usd::Layer& layer = *(*reopened)->rootLayer();
            // The walk goes over the layer's specs and not the composed stage, so prims that a
            // traversal skips, such as inactive prototypes, are covered too. An empty asset path
            // marks a reference within the layer, and this is the one kind allowed here.
            for (const usd::ScenePath& path : layer.specPaths())
                if (layer.specType(path) == usd::SpecType::Prim)
                    for (const usd::Reference& reference : layer.prim(path).references().applied())
                        EXPECT_EQ(reference.assetPath, "") << path.text() << " needs no outside file";
        }
}

/// The regular files below `folder`, each by its path under it.
std::vector<std::string> filesBelow(const std::filesystem::path& folder) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(folder).generic_string());
    // The order in which a folder is listed is not defined, so sorting is needed before a
    // comparison with a fixed list. Paths use forward slashes for the same reason.
    std::ranges::sort(files);
    return files;
}

// Models from different packages may name their textures alike: each material keeps its own model's texture, and
// a texture whose bytes are the same is copied once.
TEST(UsdPayloadExport, ModelsWhoseTexturesShareAMemberPathKeepTheirOwnTextures) {
    // All three models call their texture tex/wood.png. Oak takes that name, Pine has other bytes
    // and gets wood_0.png, and Elm has Oak's bytes and shares its file. Three models therefore
    // leave two files, and a comparison by name or by model alone would give one or three.
    const std::vector<std::pair<std::string, std::string>> models{{"Oak", "oak"}, {"Pine", "pine"}, {"Elm", "oak"}};
    for (const FileFormat format : {FileFormat::usda, FileFormat::usdz}) {
        SCOPED_TRACE(extensionForFormat(format));
        morvane::test::ScratchHome home;
        Payload payload;
        for (const auto& [name, texture] : models) {
            const morvane::Path model = scratchFile(home, name + ".usdz");
            writeTexturedModel(model, texture);
            auto& leaf = payload.addLeaf(std::make_unique<StaticMeshPayload>(name, model));
            payload.root().entries.push_back(InstanceEntry{.name = name, .leaf = &leaf});
        }
        const morvane::Path target = scratchFile(home, "exported" + extensionForFormat(format));
        ASSERT_TRUE(usdStageFromPayload(std::move(payload), target, "", optionsFor(format), nullptr).ok());

        const std::filesystem::path beside = std::filesystem::path(target.toString()).parent_path() / "dependencies";
        EXPECT_EQ(filesBelow(beside), (std::vector<std::string>{"tex/wood.png", "tex/wood_0.png"}));
        auto reopened = usd::Stage::open(target.toString());
        ASSERT_TRUE(reopened.ok()) << reopened.error();
        for (const auto& [name, texture] : models) {
            const auto file =
                (*reopened)->primAt(ScenePath("/exported/" + name + "/Look/Texture")).attribute("inputs:file").get();
            ASSERT_TRUE(file && file->get<usd::AssetPath>()) << name;
            // The bytes behind the resolved path are compared and not the path, because a wrong
            // pairing of material and file would still show a valid name.
            const usd::Bytes bytes = readUsdAsset(file->get<usd::AssetPath>()->resolved);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), texture) << name;
        }
        if (format == FileFormat::usdz) {
            auto package = usd::ZipFile::openFile(target.toString());
            ASSERT_TRUE(package.ok()) << package.error();
            // The three members are the root layer, the oak texture and the pine texture.
            EXPECT_EQ(package->members().size(), 3u) << "the root layer and one member per distinct texture";
        }
    }
}

/// A model whose default prim is an empty stand while its mesh stands beside it at the root: the export references
/// the default prim alone, so the scene has faces that no file written from it shows.
void writeModelBesideItsDefaultPrim(const morvane::Path& path) {
    usd::ZipFileWriter writer;
    const std::string layer = R"(#usda 1.0
(
    defaultPrim = "Stand"
)

def Xform "Stand"
{
}

def Mesh "Chair"
{
    int[] faceVertexCounts = [3]
    int[] faceVertexIndices = [0, 1, 2]
    point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
}
)";
    ASSERT_TRUE(writer.addBytes("chair.usda", bytesOf(layer)).ok());
    ASSERT_TRUE(writer.save(path.toString()).ok());
}

// The written file is checked while it waits beside its target: an export that fails the check leaves the earlier
// file as it was, byte for byte, and nothing beside it; one that passes takes its place.
TEST(UsdPayloadExport, AFileThatShowsNoneOfTheScenesMeshesLeavesTheEarlierOneWhole) {
    morvane::test::ScratchHome home;
    const morvane::Path model = scratchFile(home, "chair.usdz");
    writeModelBesideItsDefaultPrim(model);
    const morvane::Path folder = scratchFile(home, "exports");
    std::filesystem::create_directories(folder.toString());
    const std::string earlier = "#usda 1.0\n# the earlier export\n";

    for (const FileFormat format : {FileFormat::usda, FileFormat::usdc, FileFormat::usd, FileFormat::usdz}) {
        const morvane::Path target = morvane::Path::external(folder.toString() + "/scene" + extensionForFormat(format));
        ASSERT_TRUE(morvane::replaceFile(target, std::string_view(earlier)).ok());
        // The listing is taken once the earlier file is in place, and it is compared after the
        // failure and again after the success. A temporary file left beside the target would
        // appear as an additional entry.
        const std::vector<morvane::Path> before = folder.listFiles();

        Payload payload;
        auto& chair = payload.addLeaf(std::make_unique<StaticMeshPayload>("Chair", model));
        payload.root().entries.push_back(InstanceEntry{.name = "Chair", .leaf = &chair});
        const auto failed = usdStageFromPayload(std::move(payload), target, "", optionsFor(format), nullptr);
        ASSERT_FALSE(failed.ok()) << target.toString();
        // The error is not the one for a scene without meshes: the payload does have a model with
        // faces, and the lack is found in the written file.
        EXPECT_TRUE(failed.error().is("Error.ExportNoMeshWritten_s")) << failed.error().text();
        // The fallback text stands for a target that cannot be read, so a file lost in the failed
        // export shows up as a clear mismatch.
        EXPECT_EQ(target.readAll().value_or("(gone)"), earlier) << target.toString();
        EXPECT_EQ(folder.listFiles(), before) << target.toString();

        // The same target is then written with a scene that passes, three placements of one quad,
        // hence 3 meshes. The folder must list the same files as before, since the new file takes
        // the place of the earlier one.
        Payload quads;
        threePlacements(quads);
        ASSERT_TRUE(usdStageFromPayload(std::move(quads), target, "", optionsFor(format), nullptr).ok());
        const auto written = usd::Stage::open(target.toString());
        ASSERT_TRUE(written.ok()) << written.error();
        EXPECT_EQ(countMeshesWithFaces(**written), 3u) << target.toString();
        EXPECT_EQ(folder.listFiles(), before) << target.toString();
    }
}

// A model whose file cannot be read is left out with each of its placements, and the rest of the scene is written.
TEST(UsdPayloadExport, AModelThatCannotBeReadIsLeftOutWithItsPlacements) {
    struct Case {
        InstancingMode mode;
        const char* reason;
        int reasons;
        std::vector<std::string> placed;
    };
    // With instancing the model is tried once as a prototype, and each of its two placements then
    // reports that there is nothing to instance. Without it each placement loads the file itself
    // and fails by itself, so the reason also comes twice but there is no message about the
    // prototype. The path lists differ because the walk does not enter instances.
    const Case cases[] = {
        {InstancingMode::InstanceCopiesAndLinks,
         "Cannot instance a mesh that was not created: Missing",
         2,
         {"/partial", "/partial/Group", "/partial/Group/Layer", "/partial/Group/Layer_0", "/partial/Group/Layer_1"}},
        {InstancingMode::NoInstancing,
         "ignoring loadStage error",
         2,
         {"/partial", "/partial/Group", "/partial/Group/Layer", "/partial/Group/Layer/Layer", "/partial/Group/Layer_0",
          "/partial/Group/Layer_0/Layer", "/partial/Group/Layer_1", "/partial/Group/Layer_1/Layer"}},
    };
    for (const Case& c : cases) {
        morvane::test::ScratchHome home;
        const morvane::Path target = scratchFile(home, "partial.usda");
        Payload payload;
        threePlacements(payload);
        // The file gone.usda is never created. The placements from threePlacements give the export
        // something else to write, so it can succeed.
        auto& missing = payload.addLeaf(std::make_unique<StaticMeshPayload>("Missing", scratchFile(home, "gone.usda")));
        for (int i = 0; i < 2; ++i)
            payload.root().entries.push_back(InstanceEntry{.name = "Missing", .leaf = &missing});
        const morvane::test::LogCapture log;
        const morvane::Result exported =
            usdStageFromPayload(std::move(payload), target, "", optionsFor(FileFormat::usda, c.mode), nullptr);
        ASSERT_TRUE(exported.ok()) << exported.error().text();
        EXPECT_EQ(log.count("Could not export Missing"), c.mode == InstancingMode::NoInstancing ? 0 : 1);
        EXPECT_EQ(log.count(c.reason), c.reasons);

        auto stage = usd::Stage::open(target.toString());
        ASSERT_TRUE(stage.ok()) << stage.error();
        std::vector<std::string> placed;
        // The material scope and what lies below it are left out of the list, because the case is
        // about the placements. A prim for the unreadable model would appear as an extra path and
        // fail the comparison.
        for (const usd::Prim& prim : (*stage)->traverse())
            if (!prim.path().text().starts_with("/partial/material")) placed.push_back(prim.path().text());
        EXPECT_EQ(placed, c.placed);
    }
}

// The models that an export takes in are packages, whose textures the export copies beside it. A model whose texture
// lies loose on disk cannot be taken in whole, and is left out with its placements.
TEST(UsdPayloadExport, AModelWhoseTextureIsOutsideAnyPackageIsLeftOut) {
    for (const InstancingMode mode : {InstancingMode::InstanceCopiesAndLinks, InstancingMode::NoInstancing}) {
        SCOPED_TRACE(int(mode));
        morvane::test::ScratchHome home;
        const morvane::Path model = scratchFile(home, "loose.usda");
        std::ofstream(model.toString()) << kTexturedModelLayer;
        // The texture does exist, at the place the layer names. The model is therefore turned down
        // because the file lies outside a package, not because it cannot be found.
        const std::filesystem::path texture = std::filesystem::path(model.toString()).parent_path() / "tex/wood.png";
        std::filesystem::create_directories(texture.parent_path());
        std::ofstream(texture) << "grain";
        Payload payload;
        threePlacements(payload);
        auto& loose = payload.addLeaf(std::make_unique<StaticMeshPayload>("Loose", model));
        payload.root().entries.push_back(InstanceEntry{.name = "Loose", .leaf = &loose});
        const morvane::Path target = scratchFile(home, "partial.usda");
        const morvane::test::LogCapture log;
        const morvane::Result exported =
            usdStageFromPayload(std::move(payload), target, "", optionsFor(FileFormat::usda, mode), nullptr);
        ASSERT_TRUE(exported.ok()) << exported.error().text();
        EXPECT_EQ(log.count("Missing texture referenced by archive " + texture.string() + " for mesh"), 1);

        auto stage = usd::Stage::open(target.toString());
        ASSERT_TRUE(stage.ok()) << stage.error();
        std::vector<std::string> placed;
        // Both names are looked for: Loose is the placement's name and Model is the name of the
        // model's own default prim, so a leftover would be seen under either.
        for (const usd::Prim& prim : (*stage)->traverse())
            if (prim.path().text().find("Loose") != std::string::npos ||
                prim.path().text().find("Model") != std::string::npos)
                placed.push_back(prim.path().text());
        EXPECT_EQ(placed, std::vector<std::string>{}) << "nothing of the model is placed";
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(target.toString()).parent_path() / "dependencies"))
            << "nothing is copied for it";
    }
}

} // namespace
} // namespace meshio
