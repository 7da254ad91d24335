/*
 * Exports stages through the registered mesh writers and judges the files with programs that share
 * no code with the test: admesh and MeshLab for STL, Blender for OBJ, and assimp for both. These
 * tests compare volume, bounding box, closedness, names and materials with what the fixture says
 * they are. The rest make an export difficult or impossible, with spoiled meshes, awkward names, a
 * full disk or a locked folder. There the rule is that a failed export reports an error, keeps the
 * old file's content and leaves no temporary file behind.
 */
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <assimp/Importer.hpp>

#include <cmath>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "exchange/formats/MeshWriters.h"
#include "exchange/formats/tests/ExternalReaders.h"
#include "exchange/formats/tests/FixtureStages.h"
#include "libs/usd/FileFormat.h"
#include "libs/usd/schema/MatrixMath.h"
#include "tests/support/FileFault.h"

namespace formats {
namespace {

using namespace formats::testing;

// The registry is set up once, ahead of the suite's first test, while gtest builds a new fixture
// object, and with it a new TestFolder, for each test. Tests that count the files in the folder
// rely on that.
class MeshWriterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        registerMeshWriters(usd::formatRegistry());
        useDurableReplace(usd::formatRegistry());
    }
    TestFolder folder;
};

// Counts are doubles like the volume, since all come from numberAfter; whole numbers of this size
// are exact in a double, so EXPECT_EQ is sound on them.
struct AdmeshReport {
    double facets, volume, normalsFixed, facetsReversed, degenerate, backwardsEdges, edgesFixed;
};

AdmeshReport admesh(const std::filesystem::path& stl) {
    const std::string out = runCommand("admesh '" + stl.string() + "'");
    // The values fill the struct by position, so this order must follow that of its fields. All
    // are doubles, and the compiler would not notice two swapped labels.
    return {numberAfter(out, "Number of facets"),  numberAfter(out, "Volume"),
            numberAfter(out, "Normals fixed"),     numberAfter(out, "Facets reversed"),
            numberAfter(out, "Degenerate facets"), numberAfter(out, "Backwards edges"),
            numberAfter(out, "Edges fixed")};
}

TEST_F(MeshWriterTest, AdmeshFindsTheOctahedronsVolumeWithNoNormalToFix) {
    auto stage = emptyStage(1, 'Z');
    defineMesh(*stage, "/Octahedron", octahedronMesh());
    const auto path = folder / "octahedron.stl";
    ASSERT_TRUE(stage->exportTo(path.string()).ok());
    const AdmeshReport report = admesh(path);
    EXPECT_EQ(report.facets, 8);
    // An octahedron with corners one unit from its centre is two pyramids of base area 2 and
    // height 1, so its volume is 2 × 2/3 = 4/3.
    EXPECT_NEAR(report.volume, 4.0 / 3.0, 1e-5);
    // admesh repairs a mesh as it reads it, so these figures count the faults it found in the
    // file, and zero means it had nothing to repair.
    EXPECT_EQ(report.normalsFixed, 0);
    EXPECT_EQ(report.facetsReversed, 0);
    EXPECT_EQ(report.degenerate, 0);
}

TEST_F(MeshWriterTest, AdmeshReadsTheFixtureClosedWithItsVolumeAndMirroredFacesTurnedOutward) {
    const Fixture fixture = fixtureScene('Z');
    const auto path = folder / "fixture.stl";
    ASSERT_TRUE(fixture.stage->exportTo(path.string()).ok());
    const AdmeshReport report = admesh(path);
    // Four placed boxes, each with six quads cut into two triangles.
    EXPECT_EQ(report.facets, 4 * 12);
    EXPECT_NEAR(report.volume, fixture.volume, 0.005 * fixture.volume);
    EXPECT_EQ(report.normalsFixed, 0);
    // A mirroring transform reverses the winding of the faces it bakes. Unless the writer turns
    // them back, the mirrored box would face inward and show up here or in the volume.
    EXPECT_EQ(report.facetsReversed, 0);
    EXPECT_EQ(report.degenerate, 0);
    EXPECT_EQ(report.backwardsEdges, 0);

    Assimp::Importer importer;
    const aiScene* read = importer.ReadFile(path.string(), 0);
    ASSERT_NE(read, nullptr) << importer.GetErrorString();
    // Starting the bounds beyond any real point lets the first vertex replace both. A file without
    // vertices leaves them there, and the checks below fail.
    aiVector3D min(1e30f), max(-1e30f);
    for (unsigned m = 0; m < read->mNumMeshes; ++m)
        for (unsigned v = 0; v < read->mMeshes[m]->mNumVertices; ++v) {
            const aiVector3D& p = read->mMeshes[m]->mVertices[v];
            min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
            max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
        }
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(min[static_cast<unsigned>(k)], fixture.worldMin[k], 1e-4);
        EXPECT_NEAR(max[static_cast<unsigned>(k)], fixture.worldMax[k], 1e-4);
    }
}

TEST_F(MeshWriterTest, ObjNamesItsMaterialFileAndGroupsAndKeepsColoursUvsAndNormals) {
    const Fixture fixture = fixtureScene('Y');
    const auto path = folder / "fixture.obj";
    ASSERT_TRUE(fixture.stage->exportTo(path.string()).ok());
    const std::string obj = readText(path);
    EXPECT_NE(obj.find("mtllib fixture.mtl"), std::string::npos);
    EXPECT_EQ(obj.find("$"), std::string::npos) << "assimp's names for memory files reached the file";
    ASSERT_TRUE(std::filesystem::exists(folder / "fixture.mtl"));
    const std::string mtl = readText(folder / "fixture.mtl");
    EXPECT_NE(mtl.find("newmtl Painted"), std::string::npos);
    EXPECT_NE(mtl.find("newmtl Plain"), std::string::npos);
    // Asks for a vertex line with six numbers: the position, then red, green and blue. The colour
    // part admits no minus sign.
    EXPECT_TRUE(std::regex_search(obj, std::regex("\nv [-0-9.e]+ [-0-9.e]+ [-0-9.e]+ [0-9.e]+ [0-9.e]+ [0-9.e]+")))
        << "no vertex colours";

    Assimp::Importer importer;
    // With no post-processing flags assimp does not triangulate, so the face counts below are
    // those of the file.
    const aiScene* read = importer.ReadFile(path.string(), 0);
    ASSERT_NE(read, nullptr) << importer.GetErrorString();
    ASSERT_EQ(read->mNumMeshes, 4u);
    int painted = 0;
    for (unsigned m = 0; m < read->mNumMeshes; ++m) {
        const aiMesh* mesh = read->mMeshes[m];
        EXPECT_EQ(mesh->mNumFaces, 6u) << "quads stay quads";
        EXPECT_TRUE(mesh->HasNormals());
        EXPECT_TRUE(mesh->HasTextureCoords(0));
        aiString name;
        read->mMaterials[mesh->mMaterialIndex]->Get(AI_MATKEY_NAME, name);
        if (std::string(name.C_Str()) == "Painted") {
            ++painted;
            EXPECT_TRUE(mesh->HasVertexColors(0));
        }
    }
    // Two of the four placements carry the painted material. Counting them also shows that the
    // vertex colour check above really ran.
    EXPECT_EQ(painted, 2);
}

TEST_F(MeshWriterTest, BlenderImportsTheObjAsAnObjectPerPlacementWithMaterialsColoursUvsAndTheWorldBox) {
    const Fixture fixture = fixtureScene('Y');
    const auto path = folder / "fixture.obj";
    ASSERT_TRUE(fixture.stage->exportTo(path.string()).ok());
    const nlohmann::json scene = importInBlender(path);
    ASSERT_TRUE(scene.is_object()) << blenderImportFailure(path);
    // Objects may share a material, so a set is enough for those names. The object names go into a
    // multiset, where an object imported twice would show as an extra entry.
    std::set<std::string> materials;
    std::multiset<std::string> objects;
    double min[3] = {1e30, 1e30, 1e30}, max[3] = {-1e30, -1e30, -1e30};
    for (const nlohmann::json& object : scene["objects"]) {
        if (object["type"] != "MESH") continue;
        objects.insert(object["name"].get<std::string>());
        EXPECT_EQ(object["uvMaps"], 1);
        EXPECT_EQ(object["colorAttributes"], 1);
        for (const auto& material : object["materials"])
            materials.insert(material.get<std::string>());
        for (int k = 0; k < 3; ++k) {
            min[k] = std::min(min[k], object["min"][k].get<double>());
            max[k] = std::max(max[k], object["max"][k].get<double>());
        }
    }
    EXPECT_EQ(materials, (std::set<std::string>{"Painted", "Plain"}));
    // Each placement is an object of its own, named after the node that places it, side by side as OBJ has no
    // hierarchy: the instances and the mirror's transform rather than the meshes below them.
    EXPECT_EQ(objects, (std::multiset<std::string>{"InstanceA", "InstanceB", "Remeshed", "Mirror"}));
    // Each baked box is closed and two-manifold, by Blender's own mesh structure.
    for (const nlohmann::json& object : scene["objects"]) {
        if (object["type"] != "MESH") continue;
        EXPECT_EQ(object["openEdges"], 0) << object["name"];
        EXPECT_EQ(object["nonManifoldEdges"], 0) << object["name"];
    }
    // OBJ's Y up comes into Blender's Z up: Blender's (x, y, z) is the stage's (x, -z, y), in the file's unit.
    const double stageMin[3] = {fixture.worldMin[0], -fixture.worldMax[2], fixture.worldMin[1]};
    // The negated axis swaps its ends: a stage z from 2 to 5 becomes a Blender y from -5 to -2. So
    // the greatest y comes from worldMin[2], and the least from worldMax[2].
    const double stageMax[3] = {fixture.worldMax[0], -fixture.worldMin[2], fixture.worldMax[1]};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(min[k], stageMin[k], 1e-3) << k;
        EXPECT_NEAR(max[k], stageMax[k], 1e-3) << k;
    }
}

TEST_F(MeshWriterTest, BlenderFindsTheBorderOfAnOpenObjMesh) {
    // The manifold check above can fail: a box without its top has four edges on a border.
    auto stage = emptyStage(0.01, 'Y');
    // Taking the last quad off a closed box leaves 5 counts and 20 indices of the 6 and 24. UVs
    // and normals are stored per corner and have to shrink to the same 20, or the mesh would be
    // malformed rather than merely open.
    MeshData open = boxMesh({{0, 0, 0}}, {{1, 1, 1}});
    open.counts.pop_back();
    open.indices.resize(open.indices.size() - 4);
    open.vertexColors.clear();
    open.cornerUvs.resize(open.indices.size());
    open.cornerNormals.resize(open.indices.size());
    defineMesh(*stage, "/Open", open);
    const auto path = folder / "open.obj";
    ASSERT_TRUE(stage->exportTo(path.string()).ok());
    const nlohmann::json scene = importInBlender(path);
    ASSERT_TRUE(scene.is_object()) << blenderImportFailure(path);
    ASSERT_EQ(scene["objects"].size(), 1u);
    EXPECT_EQ(scene["objects"][0]["openEdges"], 4);
}

// Debian's meshlabserver 2020.09 aborts on any OBJ face of more than three corners (an assertion in its OBJ
// importer), so it measures the STL alone; Blender reads the OBJ.
TEST_F(MeshWriterTest, MeshlabFindsTheStlClosedAndTwoManifoldWithTheStagesBoxAndVolume) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "meshlabserver needs an X server; scripts/test starts one";
    {
        const Fixture fixture = fixtureScene('Z');
        const auto path = folder / "fixture.stl";
        ASSERT_TRUE(fixture.stage->exportTo(path.string()).ok());
        const std::string out = meshlabMeasures(path);
        EXPECT_NE(out.find("Mesh is two-manifold"), std::string::npos) << out;
        EXPECT_NE(out.find("Mesh has 0 holes"), std::string::npos) << out;
        EXPECT_NEAR(numberAfter(out, "Mesh Volume  is"), fixture.volume, 0.005 * fixture.volume) << path;
        const std::size_t min = out.find("Mesh Bounding Box min"), max = out.find("Mesh Bounding Box max");
        ASSERT_TRUE(min != std::string::npos && max != std::string::npos) << out;
        // 21 is the length of both labels, so each stream starts right after its own and yields x,
        // y and z in turn.
        std::istringstream minText(out.substr(min + 21)), maxText(out.substr(max + 21));
        for (int k = 0; k < 3; ++k) {
            // Reading from a stream that has already ended or failed leaves the variable as it
            // was, and NaN fails EXPECT_NEAR, so a missing number cannot pass as a match.
            double low = NAN, high = NAN;
            minText >> low;
            maxText >> high;
            EXPECT_NEAR(low, fixture.worldMin[k], 1e-3) << path << " axis " << k;
            EXPECT_NEAR(high, fixture.worldMax[k], 1e-3) << path << " axis " << k;
        }
    }
}

/// Each hostile stage refuses the file, whatever the format, and leaves the file that was there.
TEST_F(MeshWriterTest, HostileStagesAreRefusedAndLeaveTheOldFile) {
    // spoil changes a sound box in one way, and error is the start of the message expected for it,
    // up to the path of the prim at fault.
    struct Case {
        const char* what;
        const char* error;
        std::function<void(MeshData&)> spoil;
    };
    // The box has eight points, 0 to 7, so 8 is the first index out of range. The counts {2, 6, 4,
    // 4, 4, 4} still add up to the 24 indices, which leaves the face of two corners as the only
    // thing wrong.
    const Case cases[] = {
        {"NaN point", "Error.ExportNonFinite_s: /Bad", [](MeshData& m) { m.points[3][1] = std::nanf(""); }},
        {"index past the end", "Error.Export: /Bad", [](MeshData& m) { m.indices[5] = 8; }},
        {"counts short of the indices", "Error.Export: /Bad", [](MeshData& m) { m.counts.pop_back(); }},
        {"a face of two corners", "Error.Export: /Bad", [](MeshData& m) { m.counts = {2, 6, 4, 4, 4, 4}; }},
        {"primvar one value short", "Error.Export: /Bad", [](MeshData& m) { m.vertexColors.pop_back(); }},
        {"infinite UV", "Error.ExportNonFinite_s: /Bad", [](MeshData& m) { m.cornerUvs[0][0] = INFINITY; }},
    };
    for (const char* extension : {"stl", "obj", "glb", "gltf", "fbx"})
        for (const Case& c : cases) {
            auto stage = emptyStage(0.01, 'Y');
            MeshData mesh = boxMesh({{0, 0, 0}}, {{1, 1, 1}});
            c.spoil(mesh);
            defineMesh(*stage, "/Bad", mesh);
            const auto path = folder / (std::string("old.") + extension);
            {
                // The inner scope closes the stream, so the old text is in the file before the
                // export starts.
                std::ofstream old(path);
                old << "the old file";
            }
            const usd::Status written = stage->exportTo(path.string());
            ASSERT_FALSE(written.ok()) << c.what << " " << extension;
            EXPECT_TRUE(written.error().starts_with(c.error)) << c.what << ": " << written.error();
            EXPECT_EQ(readText(path), "the old file") << c.what;
            // The old file must be the only entry: no temporary file, and no material or texture
            // file beside it.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1) << c.what;
            // Clears the folder for the next case, whose count of one would otherwise include this
            // file once the extension changes.
            std::filesystem::remove(path);
        }
}

TEST_F(MeshWriterTest, ANameCannotStartALineInTheObjOrMtl) {
    auto stage = emptyStage(0.01, 'Y');
    const usd::Prim material = defineMaterial(*stage, "/Looks/Plain", {{1, 0, 0}}, false);
    (void)material.setDisplayName("red\nmtllib /x");
    const usd::Prim mesh = defineMesh(*stage, "/Mesh", boxMesh({{0, 0, 0}}, {{1, 1, 1}}));
    (void)mesh.setDisplayName("part\r\nf 1 2 3\x01\xff");
    bind(material, mesh);
    const auto path = folder / "names.obj";
    ASSERT_TRUE(stage->exportTo(path.string()).ok());
    for (const std::string& text : {readText(path), readText(folder / "names.mtl")}) {
        // The search includes the line break because the words themselves may stay in a name; they
        // become a statement only at the start of a line.
        EXPECT_EQ(text.find("\nmtllib /x"), std::string::npos);
        EXPECT_EQ(text.find("\nf 1 2 3"), std::string::npos);
        EXPECT_EQ(text.find('\r'), std::string::npos);
    }
    // The carriage return, the line feed, 0x01 and 0xff each become one underscore, which gives
    // two before the f and two at the end.
    EXPECT_NE(readText(path).find("part__f 1 2 3__"), std::string::npos);
}

// A file may be named as long as the system admits. The texture of painted colours beside it is named after it and
// its material as far as the folder admits, and the file names it.
TEST_F(MeshWriterTest, APaintedSceneExportsUnderTheLongestNameWithItsTextureNamedAsFarAsTheFolderAdmits) {
    const Fixture fixture = fixtureScene('Y');
    for (const char* extension : {".obj", ".fbx"}) {
        // The whole name is 255 bytes, extension included: 251 letters and four more characters.
        const auto path = folder / (std::string(255 - std::strlen(extension), 'a') + extension);
        const usd::Status written = fixture.stage->exportTo(path.string());
        ASSERT_TRUE(written.ok()) << extension << ": " << written.error();
        std::vector<std::string> textures;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            if (entry.path().extension() == ".png") textures.push_back(entry.path().filename().string());
        // Holds in the second round too, because the first one's texture is removed at the end of
        // the loop. The OBJ and MTL may stay, as the scan takes only .png files.
        ASSERT_EQ(textures.size(), 1u) << extension;
        EXPECT_LE(textures.front().size(), 255u);
        // In full, the name would be 251 letters and "_Painted_paint.png", 269 bytes in all. The
        // ending has to survive the shortening.
        EXPECT_TRUE(textures.front().ends_with("_paint.png")) << textures.front();
        // An OBJ refers to its textures through the MTL, while an FBX names them itself, so the
        // search goes to a different file for each.
        const std::string named =
            readText(extension == std::string(".obj") ? path.parent_path() / (path.stem().string() + ".mtl") : path);
        EXPECT_NE(named.find(textures.front()), std::string::npos) << extension << ": the file names its texture";
        std::filesystem::remove(folder / textures.front());
    }
}

TEST_F(MeshWriterTest, AFullDiskAtAnyFileOperationGivesCannotWriteAndLeavesTheOldObj) {
    const Fixture fixture = fixtureScene('Y');
    const auto path = folder / "scene.obj";
    int failures = 0;
    // Each round hands the fault a count one higher, which moves it along the export's file
    // operations. The loop has no upper bound of its own: it ends with the first round in which
    // the fault was not struck.
    for (int passing = 0;; ++passing) {
        {
            std::ofstream old(path);
            old << "the old file";
        }
        const morvane::test::FileFault fault(morvane::test::FileFault::Kind::FullDisk, passing);
        const usd::Status written = fixture.stage->exportTo(path.string());
        // Tests both directions at once: a failed export must keep the old text, and a successful
        // one must have replaced it.
        EXPECT_EQ(readText(path) == "the old file", !written.ok()) << passing;
        // The MTL and the texture are written ahead of the OBJ, so a failure at the OBJ may leave
        // them behind. Any other name, such as that of a temporary file, fails.
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            EXPECT_TRUE(entry.path() == path || entry.path() == folder / "scene.mtl" ||
                        entry.path() == folder / "scene_Painted_paint.png")
                << entry.path();
        if (!written.ok()) {
            EXPECT_TRUE(written.error().starts_with("Error.CannotWrite_s")) << written.error();
            ++failures;
        }
        // Comes after the checks, so the undisturbed last round goes through them too and leaves
        // the OBJ that is read below.
        if (!fault.struck()) break;
    }
    EXPECT_GE(failures, 10) << "at least creating, writing, closing, syncing and renaming the MTL, the painted "
                               "material's texture and then the OBJ";
    EXPECT_NE(readText(path).find("mtllib scene.mtl"), std::string::npos);
}

/// Makes a folder that no one may add files to, also the superuser, whom permission bits do not stop: the immutable
/// flag of the file system. Undone when it goes.
class UnwritableFolder {
public:
    explicit UnwritableFolder(const std::filesystem::path& folder) : m_folder(folder) {
        m_descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        // Reads the flags first and adds one bit, so the folder's other flags are kept. The chain
        // stops at the first call that fails, for example on a file system without such flags.
        m_locked = m_descriptor >= 0 && ::ioctl(m_descriptor, FS_IOC_GETFLAGS, &flags) == 0 &&
                   (flags |= FS_IMMUTABLE_FL, ::ioctl(m_descriptor, FS_IOC_SETFLAGS, &flags) == 0);
        // An ordinary user normally may not set the immutable flag, but is stopped by permission
        // bits, so removing write permission serves there. If neither way works, locked() stays
        // false and the test must not go on.
        if (!m_locked && ::geteuid() != 0) m_locked = ::chmod(folder.c_str(), 0555) == 0;
    }
    // The immutable flag has to go before the chmod, since an immutable folder refuses a change of
    // mode. The flags are read again so that only this one bit is cleared, and the folder ends
    // with mode 0755 whatever it had before.
    ~UnwritableFolder() {
        int flags = 0;
        if (m_descriptor >= 0 && ::ioctl(m_descriptor, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(m_descriptor, FS_IOC_SETFLAGS, &flags);
        }
        if (m_descriptor >= 0) ::close(m_descriptor);
        ::chmod(m_folder.c_str(), 0755);
    }
    // A copy would close the same descriptor a second time and unlock the folder while the other
    // object still counts on it.
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

    bool locked() const { return m_locked; }

private:
    std::filesystem::path m_folder;
    int m_descriptor = -1;
    bool m_locked = false;
};

TEST_F(MeshWriterTest, AFolderThatCannotTakeNewFilesGivesCannotWriteAndLeavesTheOldFiles) {
    const Fixture fixture = fixtureScene('Y');
    const auto inside = folder / "locked";
    // A folder of its own inside the test's folder, so that locking it leaves the outer one
    // writable.
    std::filesystem::create_directories(inside);
    for (const char* extension : {"obj", "stl", "glb", "fbx"}) {
        const auto path = inside / (std::string("scene.") + extension);
        {
            std::ofstream old(path);
            old << "the old file";
        }
        usd::Status written = usd::Status();
        {
            // Taken after the old file is written, as it could not be created later, and released
            // before the clean-up, as a locked folder does not let files be removed. An ASSERT
            // that returns early still runs the destructor and unlocks the folder.
            const UnwritableFolder lock(inside);
            ASSERT_TRUE(lock.locked()) << "the folder could not be made read-only";
            // The folder really refuses a new file, or the check would prove nothing.
            ASSERT_FALSE(std::ofstream(inside / "probe").is_open());
            written = fixture.stage->exportTo(path.string());
        }
        ASSERT_FALSE(written.ok()) << extension;
        EXPECT_TRUE(written.error().starts_with("Error.CannotWrite_s")) << written.error();
        // The lock alone does not ensure this: a file already in the folder can still be opened
        // and overwritten, so a writer that fell back to writing in place would lose the old text.
        EXPECT_EQ(readText(path), "the old file") << extension;
        std::filesystem::remove(path);
        // With the old file gone, anything still here came from the export, such as a material
        // file, a texture or a temporary file.
        EXPECT_TRUE(std::filesystem::is_empty(inside)) << extension << ": something was left behind";
    }
}

} // namespace
} // namespace formats
