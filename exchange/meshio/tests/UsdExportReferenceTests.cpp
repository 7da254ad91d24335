#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "exchange/meshio/UsdPayloadExport.h"
#include "exchange/meshio/UsdStageExport.h"
#include "exchange/meshio/tests/ModelLayers.h"
#include "libs/usd/Package.h"
#include "libs/usd/Usda.h"
#include "libs/usd/schema/Geometry.h"
#include "libs/usd/schema/MatrixMath.h"
#include "libs/usd/stage/Stage.h"
#include "tests/support/UsdOracle.h"
#include "tests/support/home/ScratchHome.h"

namespace meshio {
namespace {

namespace oracle = morvane::test::usd_oracle;
namespace fs = std::filesystem;

/// Where the reference library finds the input files in its own file system.
constexpr std::string_view referenceFolder = "/tmp/job";

ExportMesh paintedTriangle(float size) {
    ExportMesh mesh(3);
    mesh.add_vertex({0, 0, 0});
    mesh.add_vertex({size, 0, 0});
    mesh.add_vertex({0, size, 0});
    mesh.add_triangle(0, 1, 2);
    mesh.create_attribute<float>("normals", veltrix::AttributeElement::Vertex, veltrix::AttributeUsage::Normal, 3,
                                 std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1});
    mesh.create_attribute<float>("displayColor", veltrix::AttributeElement::Vertex, veltrix::AttributeUsage::Color, 3,
                                 std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1});
    mesh.create_attribute<float>("st", veltrix::AttributeElement::Corner, veltrix::AttributeUsage::UV, 2,
                                 std::vector<float>{0, 0, 1, 0, 0, 1});
    return mesh;
}

/// A model as the importer stores one: a package whose mesh takes its texture from a member.
void writeModel(const fs::path& path) {
    const std::string layer = R"(#usda 1.0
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
    usd::ZipFileWriter writer;
    ASSERT_TRUE(writer.addBytes("model.usda", std::as_bytes(std::span(layer))).ok());
    const std::string_view png = "not really a picture";
    ASSERT_TRUE(writer.addBytes("tex/wood.png", std::as_bytes(std::span(png))).ok());
    ASSERT_TRUE(writer.save(path.string()).ok());
}

/// Two layers with painted and plain materials, one placed three times in a group, and an imported model.
void fillPayload(Payload& payload, const fs::path& model) {
    payload.materials.push_back(ExportMaterial{.name = "Plain", .diffuse = {0.8f, 0.2f, 0.1f}, .roughness = 0.4f});
    payload.materials.push_back(ExportMaterial{.name = "Painted", .paintedColour = PaintedColour::Diffuse});
    auto& plain = payload.addLeaf(std::make_unique<LayerMeshPayload>("Layer", 0, LeafDetail{}));
    plain.mesh = paintedTriangle(1);
    auto& painted = payload.addLeaf(std::make_unique<LayerMeshPayload>("Layer", 1, LeafDetail{}));
    painted.mesh = paintedTriangle(2);
    auto& stored =
        payload.addLeaf(std::make_unique<StaticMeshPayload>("Model", morvane::Path::external(model.string())));
    PayloadNode& group = payload.addNode("Group", morvane::Pose::fromPosition({0, 0, 1}));
    payload.root().children.push_back(&group);
    for (int i = 0; i < 3; ++i)
        group.entries.push_back(
            InstanceEntry{.name = "Copy", .pose = morvane::Pose::fromPosition({float(i), 0, 1}), .leaf = &plain});
    payload.root().entries.push_back(InstanceEntry{.name = "Painted", .leaf = &painted});
    payload.root().entries.push_back(
        InstanceEntry{.name = "Model", .pose = morvane::Pose::fromScale(2), .leaf = &stored});
}

ExportOptions exportOptions(FileFormat format, InstancingMode instancing) {
    ExportOptions options;
    options.fileFormat = format;
    options.instancingMode = instancing;
    options.colorFormat = ColorFormat::VertexOrMesh;
    options.unit = Unit::Centimeters;
    options.axisConvention = AxisConvention::ForceYUp_XRight_mZForward;
    options.customLayerData = CustomLayerData{{"creator", std::string("tests")}, {"box", std::vector<float>{1, 2}}};
    return options;
}

/// The reference build reads no display names on prims: it drops them when it flattens, with a warning that names no
/// file. Properties keep theirs.
void dropPrimDisplayNames(usd::Layer& layer) {
    for (const usd::ScenePath& path : layer.specPaths())
        if (layer.specType(path) == usd::SpecType::Prim) layer.clearField(path, usd::fieldNames().displayName);
}

void relocate(usd::Layer& layer, std::string_view from, const std::string& to) {
    for (const usd::ScenePath& path : layer.specPaths())
        for (const usd::Field& field : std::vector<usd::Field>(layer.fields(path)))
            if (const usd::AssetPath* asset = field.value.get<usd::AssetPath>();
                asset && asset->authored.starts_with(from))
                layer.setField(path, field.name,
                               usd::Value(usd::AssetPath{.authored = to + asset->authored.substr(from.size())}));
}

bool isFlattenedPrototype(const usd::ScenePath& path) {
    return path.isRootPrimPath() && path.name().starts_with("Flattened_Prototype_");
}

/// The layer with its flattened prototypes renumbered in the order that the instances first reference them, and
/// those that no instance references left out. The reference build composes an export stage's instances twice and
/// flattens the prototypes of both passes, numbered in two orders; the second pass's are the ones referenced.
std::shared_ptr<usd::Layer> canonicalPrototypes(usd::Layer& layer) {
    std::vector<usd::ScenePath> order;
    std::function<void(usd::PrimSpec)> visit = [&](usd::PrimSpec prim) {
        for (const usd::Reference& reference : prim.references().addedItems)
            if (isFlattenedPrototype(reference.primPath) &&
                std::ranges::find(order, reference.primPath) == order.end()) {
                order.push_back(reference.primPath);
                visit(layer.prim(reference.primPath));
            }
        for (const usd::PrimSpec& child : prim.children())
            visit(child);
    };
    for (const usd::PrimSpec& root : layer.rootPrims())
        if (!isFlattenedPrototype(root.path())) visit(root);
    std::map<usd::ScenePath, usd::ScenePath> renamed;
    for (const usd::ScenePath& old : order)
        renamed[old] = usd::ScenePath("/Flattened_Prototype_" + std::to_string(renamed.size() + 1));

    auto result = usd::Layer::create();
    for (const usd::Field& field : layer.fields(usd::ScenePath::absoluteRoot()))
        if (field.name != usd::fieldNames().primChildren)
            result->setField(usd::ScenePath::absoluteRoot(), field.name, field.value);
    for (const usd::ScenePath& old : order)
        EXPECT_TRUE(usd::copySpec(layer, old, *result, renamed[old]));
    for (const usd::PrimSpec& root : layer.rootPrims())
        if (!isFlattenedPrototype(root.path())) EXPECT_TRUE(usd::copySpec(layer, root.path(), *result, root.path()));
    for (const usd::ScenePath& path : result->specPaths())
        if (usd::PrimSpec prim = result->prim(path); prim && !prim.references().empty()) {
            usd::ListOp<usd::Reference> references = prim.references();
            references.editItems([&](usd::Reference& reference) {
                if (auto found = renamed.find(reference.primPath); found != renamed.end())
                    reference.primPath = found->second;
                return true;
            });
            prim.setReferences(std::move(references));
        }
    return result;
}

// Export stages of every USD format open in the reference library without a complaint about their files, and its
// flattened printout of each is our own flatten of the file, value for value.
TEST(UsdExportReference, TheReferenceLibraryOpensOurExportsAndComposesThemAsWeDo) {
    morvane::test::ScratchHome home;
    const fs::path input = fs::temp_directory_path() / "export-reference-input";
    const fs::path output = fs::temp_directory_path() / "export-reference-output";
    fs::create_directories(input);
    writeModel(input / "model.usdz");

    const struct {
        const char* file;
        FileFormat format;
        InstancingMode instancing;
    } exports[] = {
        {"scene.usda", FileFormat::usda, InstancingMode::InstanceCopiesAndLinks},
        {"scene.usdc", FileFormat::usdc, InstancingMode::InstanceLinks},
        {"scene.usd", FileFormat::usd, InstancingMode::InstanceCopiesAndLinks},
        {"scene.usdz", FileFormat::usdz, InstancingMode::InstanceCopiesAndLinks},
        {"copies.usda", FileFormat::usda, InstancingMode::NoInstancing},
    };
    std::vector<oracle::Step> steps;
    for (const auto& e : exports) {
        Payload payload;
        fillPayload(payload, input / "model.usdz");
        const morvane::Path target = morvane::Path::external((input / e.file).string());
        auto result =
            usdStageFromPayload(std::move(payload), target, "", exportOptions(e.format, e.instancing), nullptr);
        ASSERT_TRUE(result.ok()) << e.file;
        steps.push_back({.open = e.file, .print = true});
    }
    const std::vector<oracle::StepResult> results = oracle::runReference(input, output, steps);
    ASSERT_EQ(results.size(), steps.size());

    for (std::size_t i = 0; i < steps.size(); ++i) {
        const char* file = exports[i].file;
        const oracle::StepResult& reference = results[i];
        ASSERT_TRUE(reference.opened) << file << ": " << reference.status;
        for (const std::string& line : oracle::complaints(reference))
            EXPECT_EQ(line.find(file), std::string::npos) << line;

        auto printed = usd::readUsda(reference.printout, file);
        ASSERT_TRUE(printed) << file << ": " << printed.error();
        (*printed)->clearField(usd::ScenePath::absoluteRoot(), usd::fieldNames().documentation);
        relocate(**printed, referenceFolder, input.string());

        auto ours = usd::Stage::open((input / file).string());
        ASSERT_TRUE(ours) << file << ": " << ours.error();
        std::shared_ptr<usd::Layer> flat = (*ours)->flatten();
        flat->clearField(usd::ScenePath::absoluteRoot(), usd::fieldNames().documentation);
        dropPrimDisplayNames(*flat);
        EXPECT_EQ(usd::writeUsda(*canonicalPrototypes(**printed)), usd::writeUsda(*canonicalPrototypes(*flat))) << file;
    }
}

/// A mesh as a reader places it: its prim's name and its box in world space.
struct Placed {
    std::string name;
    std::array<double, 3> min, max;
};

/// Three layers placed once each, two of them in a group of its own pose; the third also placed `extraCopies` more
/// times. What a reader should find: one mesh per placement, with its world box.
std::vector<Placed> fillPlacements(Payload& payload, int extraCopies) {
    payload.materials.push_back(ExportMaterial{.name = "Skin", .diffuse = {0.8f, 0.6f, 0.5f}});
    const morvane::Pose groupPose = morvane::Pose::fromPosition({0, 0, 1});
    PayloadNode& group = payload.addNode("Head", groupPose);
    payload.root().children.push_back(&group);
    std::vector<Placed> expected;
    const struct {
        const char* name;
        float size;
        morvane::Vec3 position;
        bool grouped;
    } layers[] = {
        {"Skull", 1, {0, 0, 1}, true}, {"Eye", 0.25f, {0.5f, -1, 1.5f}, true}, {"Stand", 2, {3, 0, 0}, false}};
    for (const auto& layer : layers) {
        auto& leaf = payload.addLeaf(std::make_unique<LayerMeshPayload>(layer.name, 0, LeafDetail{}));
        leaf.mesh = paintedTriangle(layer.size);
        PayloadNode& node = layer.grouped ? group : payload.root();
        const int placements = std::string_view(layer.name) == "Stand" ? 1 + extraCopies : 1;
        for (int i = 0; i < placements; ++i) {
            const morvane::Vec3 at = layer.position + morvane::Vec3(0, float(3 * i), 0);
            node.entries.push_back(
                InstanceEntry{.name = layer.name, .pose = morvane::Pose::fromPosition(at), .leaf = &leaf});
            expected.push_back({layer.name, {at.x, at.y, at.z}, {at.x + layer.size, at.y + layer.size, at.z}});
        }
    }
    return expected;
}

/// Every expected mesh is found once, in its place: the boxes are matched whatever the readers name them.
void expectInPlace(const std::vector<Placed>& found, std::vector<Placed> expected, const std::string& reader) {
    EXPECT_EQ(found.size(), expected.size()) << reader;
    for (const Placed& mesh : found) {
        const auto match = std::ranges::find_if(expected, [&](const Placed& wanted) {
            for (int axis = 0; axis < 3; ++axis)
                if (std::abs(mesh.min[axis] - wanted.min[axis]) > 1e-5 ||
                    std::abs(mesh.max[axis] - wanted.max[axis]) > 1e-5)
                    return false;
            return true;
        });
        EXPECT_NE(match, expected.end()) << reader << " places " << mesh.name << " at " << mesh.min[0] << " "
                                         << mesh.min[1] << " " << mesh.min[2];
        if (match != expected.end()) expected.erase(match);
    }
}

/// The meshes of the reference library's flattened printout, with their world boxes: instances are looked into.
std::vector<Placed> meshesOfPrintout(const std::string& printout, const std::string& file) {
    auto layer = usd::readUsda(printout, file);
    EXPECT_TRUE(layer) << file << ": " << layer.error();
    if (!layer) return {};
    std::vector<Placed> meshes;
    auto stage = usd::Stage::openLayer(*layer);
    for (const usd::Prim& prim : stage->traverse(usd::PrimPredicate::defaults().withInstanceProxies())) {
        if (auto type = prim.typeName(); !type || *type != usd::Token("Mesh")) continue;
        auto bound = usd::computeWorldBound(prim);
        EXPECT_TRUE(bound) << prim.path().text();
        if (!bound) continue;
        const usd::Range3d box = bound->alignedRange();
        meshes.push_back(
            {prim.path().text(), {box.min[0], box.min[1], box.min[2]}, {box.max[0], box.max[1], box.max[2]}});
    }
    return meshes;
}

/// The boxes as three shows a Z-up stage: turned to its Y up, (x, y, z) to (x, z, -y).
std::vector<Placed> yUp(std::vector<Placed> meshes) {
    for (Placed& mesh : meshes) {
        const Placed zUp = mesh;
        mesh.min = {zUp.min[0], zUp.min[2], -zUp.max[1]};
        mesh.max = {zUp.max[0], zUp.max[2], -zUp.min[1]};
    }
    return meshes;
}

std::vector<Placed> meshesOf(const oracle::NodeReading& reading) {
    std::vector<Placed> meshes;
    for (const oracle::Mesh& mesh : reading.meshes)
        meshes.push_back({mesh.name, mesh.min, mesh.max});
    return meshes;
}

// With the default instancing, a scene without copies is written without prototypes, so that readers without
// instancing find every mesh where it stands; copies still share one prototype, which the reference library places.
TEST(UsdExportReference, MeshesPlacedOnceStandInPlaceForEveryReaderAndCopiesShareAPrototype) {
    morvane::test::ScratchHome home;
    const fs::path input = fs::temp_directory_path() / "placement-input";
    const fs::path output = fs::temp_directory_path() / "placement-output";
    fs::create_directories(input);
    ExportOptions options = exportOptions(FileFormat::usda, ExportOptions().instancingMode.value());
    options.unit = Unit::Meters;
    options.axisConvention = AxisConvention::ForceZUp_XRight_YForward;

    std::vector<Placed> once;
    std::vector<oracle::Step> steps;
    for (const auto& [file, format] : {std::pair{"once.usda", FileFormat::usda},
                                       {"once.usdc", FileFormat::usdc},
                                       {"once.usdz", FileFormat::usdz},
                                       {"copies.usdc", FileFormat::usdc}}) {
        Payload payload;
        const std::vector<Placed> expected = fillPlacements(payload, std::string_view(file) == "copies.usdc" ? 2 : 0);
        if (once.empty()) once = expected;
        options.fileFormat = format;
        ASSERT_TRUE(usdStageFromPayload(std::move(payload), morvane::Path::external((input / file).string()), "",
                                        options, nullptr)
                        .ok())
            << file;
        steps.push_back({.open = file, .print = true});
    }
    const std::vector<oracle::StepResult> results = oracle::runReference(input, output, steps);
    ASSERT_EQ(results.size(), steps.size());

    for (std::size_t i = 0; i < 3; ++i) {
        const std::string file = steps[i].open;
        ASSERT_TRUE(results[i].opened) << file << ": " << results[i].status;
        EXPECT_EQ(results[i].printout.find("Flattened_Prototype"), std::string::npos) << file << " has no prototype";
        expectInPlace(meshesOfPrintout(results[i].printout, file), once, "reference " + file);
        for (const oracle::NodeReader reader : {oracle::NodeReader::Tinyusdz, oracle::NodeReader::Three}) {
            const std::string name = std::string(reader == oracle::NodeReader::Three ? "three " : "tinyusdz ") + file;
            const oracle::NodeReading reading = oracle::readMeshes(reader, input / file);
            ASSERT_TRUE(reading.error.empty()) << name << ": " << reading.error;
            expectInPlace(meshesOf(reading), reader == oracle::NodeReader::Three ? yUp(once) : once, name);
        }
    }

    ASSERT_TRUE(results[3].opened) << results[3].status;
    EXPECT_NE(results[3].printout.find("Flattened_Prototype"), std::string::npos) << "the copies share a prototype";
    Payload withCopies;
    expectInPlace(meshesOfPrintout(results[3].printout, "copies.usdc"), fillPlacements(withCopies, 2),
                  "reference copies.usdc");
}

/// A model as the importer keeps a USD file whose default prim is a mesh of its own, with no Xform above it.
void writeMeshModel(const fs::path& path) {
    const std::string layer = R"(#usda 1.0
(
    defaultPrim = "Chair"
    metersPerUnit = 1
    upAxis = "Z"
)

def Mesh "Chair"
{
    int[] faceVertexCounts = [4]
    int[] faceVertexIndices = [0, 1, 2, 3]
    point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
}
)";
    usd::ZipFileWriter writer;
    ASSERT_TRUE(writer.addBytes("chair.usda", std::as_bytes(std::span(layer))).ok());
    ASSERT_TRUE(writer.save(path.string()).ok());
}

// A model whose default prim is itself a Mesh is written as a Mesh, whether it stands once or is instanced, and the
// readers find it as often as it is placed.
TEST(UsdExportReference, AModelWhoseDefaultPrimIsAMeshIsWrittenAsAMesh) {
    morvane::test::ScratchHome home;
    const fs::path input = fs::temp_directory_path() / "mesh-model-input";
    const fs::path output = fs::temp_directory_path() / "mesh-model-output";
    fs::create_directories(input);
    writeMeshModel(input / "chair.usdz");

    const struct {
        const char* file;
        FileFormat format;
        int placements;
    } exports[] = {{"once.usda", FileFormat::usda, 1},
                   {"twice.usda", FileFormat::usda, 2},
                   {"once.usdz", FileFormat::usdz, 1},
                   {"twice.usdc", FileFormat::usdc, 2}};
    std::vector<oracle::Step> steps;
    for (const auto& e : exports) {
        Payload payload;
        auto& model = payload.addLeaf(
            std::make_unique<StaticMeshPayload>("Chair", morvane::Path::external((input / "chair.usdz").string())));
        for (int i = 0; i < e.placements; ++i)
            payload.root().entries.push_back(
                InstanceEntry{.name = "Chair", .pose = morvane::Pose::fromPosition({2.0f * i, 0, 0}), .leaf = &model});
        ExportOptions options = exportOptions(e.format, InstancingMode::InstanceCopiesAndLinks);
        options.unit = Unit::Meters;
        options.axisConvention = AxisConvention::ForceZUp_XRight_YForward;
        const morvane::Path target = morvane::Path::external((input / e.file).string());
        auto result = usdStageFromPayload(std::move(payload), target, "", options, nullptr);
        ASSERT_TRUE(result.ok()) << e.file << ": " << result.error().text();
        auto written = usd::Stage::open(target.toString());
        ASSERT_TRUE(written) << e.file;
        EXPECT_EQ(countMeshesWithFaces(**written), size_t(e.placements)) << e.file;
        steps.push_back({.open = e.file, .print = true});
    }

    const std::vector<oracle::StepResult> results = oracle::runReference(input, output, steps);
    ASSERT_EQ(results.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        ASSERT_TRUE(results[i].opened) << steps[i].open << ": " << results[i].status;
        EXPECT_EQ(meshesOfPrintout(results[i].printout, steps[i].open).size(), size_t(exports[i].placements))
            << "reference " << steps[i].open;
    }
    // tinyusdz composes no internal references, so it reads only the model that stands once.
    for (const auto& e : exports) {
        if (e.placements > 1) continue;
        const oracle::NodeReading reading = oracle::readMeshes(oracle::NodeReader::Tinyusdz, input / e.file);
        ASSERT_TRUE(reading.error.empty()) << e.file << ": " << reading.error;
        EXPECT_EQ(reading.meshes.size(), size_t(e.placements)) << e.file;
    }
}

/// A model whose file names no default prim: each of its two root prims is a mesh of its own.
void writeLooseModel(const fs::path& path) {
    const std::string layer = R"(#usda 1.0
(
    metersPerUnit = 1
    upAxis = "Z"
)

def Mesh "Seat"
{
    int[] faceVertexCounts = [3]
    int[] faceVertexIndices = [0, 1, 2]
    point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
}

def Mesh "Back"
{
    int[] faceVertexCounts = [3]
    int[] faceVertexIndices = [0, 1, 2]
    point3f[] points = [(0, 0, 1), (1, 0, 1), (0, 1, 1)]
}
)";
    usd::ZipFileWriter writer;
    ASSERT_TRUE(writer.addBytes("loose.usda", std::as_bytes(std::span(layer))).ok());
    ASSERT_TRUE(writer.save(path.string()).ok());
}

/// A model whose two legs are instances of one prototype of its own, outside its default prim.
void writeKitModel(const fs::path& path) {
    const std::string_view layer = kKitModelLayer;
    usd::ZipFileWriter writer;
    ASSERT_TRUE(writer.addBytes("kit.usda", std::as_bytes(std::span(layer))).ok());
    ASSERT_TRUE(writer.save(path.string()).ok());
}

/// The asset paths that the layer's specs hold which are not members of the package: sublayers, references and
/// payloads to other files, and values such as texture paths.
std::vector<std::string> pathsOutside(usd::Layer& layer, const usd::ZipFile& package) {
    const auto member = [&](const std::string& path) {
        return std::ranges::any_of(package.members(), [&](const auto& entry) { return entry.name == path; });
    };
    std::vector<std::string> outside;
    const usd::FieldNames& names = usd::fieldNames();
    if (const usd::Value* sublayers = layer.field(usd::ScenePath::absoluteRoot(), names.subLayers))
        if (const auto* list = sublayers->get<std::vector<std::string>>())
            outside.insert(outside.end(), list->begin(), list->end());
    for (const usd::ScenePath& path : layer.specPaths()) {
        if (layer.specType(path) == usd::SpecType::Prim) {
            const usd::PrimSpec prim = layer.prim(path);
            for (const usd::Reference& reference : prim.references().applied())
                if (!reference.assetPath.empty()) outside.push_back(path.text() + " @" + reference.assetPath);
            for (const usd::Payload& payload : prim.payloads().applied())
                if (!payload.assetPath.empty()) outside.push_back(path.text() + " payload @" + payload.assetPath);
        }
        for (const usd::Field& field : layer.fields(path))
            if (const usd::AssetPath* asset = field.value.get<usd::AssetPath>(); asset && !member(asset->authored))
                outside.push_back(path.text() + " " + asset->authored);
    }
    return outside;
}

/// A model package of several layers: its root layer takes a mesh from a sublayer and one from a payload, both
/// members of the package.
void writeLayeredModel(const fs::path& path) {
    const std::string root = R"(#usda 1.0
(
    defaultPrim = "Crate"
    metersPerUnit = 1
    upAxis = "Z"
    subLayers = [@./lid.usda@]
)

def Xform "Crate"
{
    def "Box" (
        prepend payload = @./box.usda@</Box>
    )
    {
    }
}
)";
    const std::string lid = R"(#usda 1.0

over "Crate"
{
    def Mesh "Lid"
    {
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 2]
        point3f[] points = [(0, 0, 1), (1, 0, 1), (0, 1, 1)]
    }
}
)";
    const std::string box = R"(#usda 1.0

def Mesh "Box"
{
    int[] faceVertexCounts = [3]
    int[] faceVertexIndices = [0, 1, 2]
    point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
}
)";
    usd::ZipFileWriter writer;
    ASSERT_TRUE(writer.addBytes("crate.usda", std::as_bytes(std::span(root))).ok());
    ASSERT_TRUE(writer.addBytes("lid.usda", std::as_bytes(std::span(lid))).ok());
    ASSERT_TRUE(writer.addBytes("box.usda", std::as_bytes(std::span(box))).ok());
    ASSERT_TRUE(writer.save(path.string()).ok());
}

// Every kind of package opens whole once the models it was made from are gone: each shape of model, instanced and
// copied, alone and together with a layer in one scene. The reference library finds every mesh of every placement,
// the package names no file outside itself, and a model's texture is a member of it. The node readers, which
// compose no internal references, are held to the packages without shared prototypes.
TEST(UsdExportReference, PackagesOpenWholeInEveryReaderOnceTheirModelsAreGone) {
    morvane::test::ScratchHome home;
    const fs::path input = fs::temp_directory_path() / "package-whole-input";
    const fs::path output = fs::temp_directory_path() / "package-whole-output";
    const fs::path models = fs::temp_directory_path() / "package-whole-models";
    fs::remove_all(input);
    fs::remove_all(models);
    fs::create_directories(input);
    fs::create_directories(models);
    writeModel(models / "textured.usdz");
    writeMeshModel(models / "chair.usdz");
    writeLooseModel(models / "loose.usdz");
    writeKitModel(models / "kit.usdz");
    writeLayeredModel(models / "crate.usdz");

    const struct {
        const char* name;
        const char* file;
        std::size_t meshes; ///< Per placement.
    } shapes[] = {{"Textured", "textured.usdz", 1},
                  {"Chair", "chair.usdz", 1},
                  {"Loose", "loose.usdz", 2},
                  {"Kit", "kit.usdz", 2},
                  {"Crate", "crate.usdz", 2}};
    struct Package {
        std::string file;
        std::size_t meshes = 0;
        bool textured = false;
        bool sharesPrototypes = false; ///< Instanced, or holding the model's own instances.
    };
    std::vector<Package> packages;
    std::vector<oracle::Step> steps;
    for (const InstancingMode mode : {InstancingMode::InstanceCopiesAndLinks, InstancingMode::NoInstancing}) {
        const bool instanced = mode != InstancingMode::NoInstancing;
        const std::string suffix = instanced ? "-instanced.usdz" : "-copied.usdz";
        // Each shape alone, placed twice, then every shape and a layer in one scene, placed once each.
        for (std::size_t only = 0; only <= std::size(shapes); ++only) {
            const bool scene = only == std::size(shapes);
            Payload payload;
            Package package{.file = (scene ? std::string("scene") : shapes[only].name) + suffix,
                            .sharesPrototypes = instanced};
            float x = 0;
            const auto place = [&](LeafPayload& leaf, const char* name) {
                payload.root().entries.push_back(
                    InstanceEntry{.name = name, .pose = morvane::Pose::fromPosition({x, 0, 0}), .leaf = &leaf});
                x += 3;
            };
            for (std::size_t i = 0; i < std::size(shapes); ++i) {
                if (!scene && i != only) continue;
                auto& leaf = payload.addLeaf(std::make_unique<StaticMeshPayload>(
                    shapes[i].name, morvane::Path::external((models / shapes[i].file).string())));
                for (int n = 0; n < (scene ? 1 : 2); ++n)
                    place(leaf, shapes[i].name);
                package.meshes += (scene ? 1 : 2) * shapes[i].meshes;
                package.textured |= std::string_view(shapes[i].name) == "Textured";
                package.sharesPrototypes |= std::string_view(shapes[i].name) == "Kit";
            }
            if (scene) {
                payload.materials.push_back(ExportMaterial{.name = "Plain", .diffuse = {0.8f, 0.2f, 0.1f}});
                auto& layer = payload.addLeaf(std::make_unique<LayerMeshPayload>("Layer", 0, LeafDetail{}));
                layer.mesh = paintedTriangle(1);
                place(layer, "Layer");
                ++package.meshes;
            }
            ExportOptions options = exportOptions(FileFormat::usdz, mode);
            options.unit = Unit::Meters;
            options.axisConvention = AxisConvention::ForceZUp_XRight_YForward;
            const auto result = usdStageFromPayload(
                std::move(payload), morvane::Path::external((input / package.file).string()), "", options, nullptr);
            ASSERT_TRUE(result.ok()) << package.file << ": " << result.error().text();
            steps.push_back({.open = package.file, .print = true});
            packages.push_back(package);
        }
    }
    fs::remove_all(models);
    fs::remove_all(input / "dependencies");

    const std::vector<oracle::StepResult> results = oracle::runReference(input, output, steps);
    ASSERT_EQ(results.size(), steps.size());
    for (std::size_t i = 0; i < packages.size(); ++i) {
        const Package& package = packages[i];
        SCOPED_TRACE(package.file);
        ASSERT_TRUE(results[i].opened) << results[i].status;
        for (const std::string& line : oracle::complaints(results[i]))
            EXPECT_EQ(line.find("package-whole"), std::string::npos) << line;
        EXPECT_EQ(meshesOfPrintout(results[i].printout, package.file).size(), package.meshes) << "reference";

        auto zip = usd::ZipFile::openFile((input / package.file).string());
        ASSERT_TRUE(zip.ok()) << zip.error();
        auto ours = usd::Stage::open((input / package.file).string());
        ASSERT_TRUE(ours.ok()) << ours.error();
        EXPECT_EQ(pathsOutside(*(*ours)->rootLayer(), *zip), std::vector<std::string>{});
        // The model's texture, copied beside the export, is taken in as a plain file.
        EXPECT_EQ(std::ranges::count_if(zip->members(),
                                        [](const auto& member) { return member.name == "dependencies/wood.png"; }),
                  package.textured ? 1 : 0);

        // tinyusdz and three compose no internal references, so they find the meshes of copies alone.
        if (package.sharesPrototypes) continue;
        for (const oracle::NodeReader reader : {oracle::NodeReader::Tinyusdz, oracle::NodeReader::Three}) {
            const oracle::NodeReading reading = oracle::readMeshes(reader, input / package.file);
            ASSERT_TRUE(reading.error.empty()) << reading.error;
            EXPECT_EQ(reading.meshes.size(), package.meshes)
                << (reader == oracle::NodeReader::Three ? "three" : "tinyusdz");
        }
    }
}

} // namespace
} // namespace meshio
