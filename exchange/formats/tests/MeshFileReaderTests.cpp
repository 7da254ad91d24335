/*
 * Runs mesh files from disk through the reader, the canonical stage and the mesh import, and
 * checks the triangles, bounds and errors that come out. Most tests go through importFile, which
 * folds the three steps into one optional result; the others call the reader or importMesh
 * directly, where the text or kind of the error matters. Inputs are sample models installed on the
 * machine, or small files that a test writes to a temporary folder. Two tests run a shell script
 * in place of the reader program, to see which limits it is started with and what becomes of a
 * crash.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include <fmt/format.h>

#include <assimp/scene.h>
#include <assimp/Importer.hpp>

#include "engine/platform/ChildProcess.h"
#include "engine/resource/ResMan.h"
#include "exchange/formats/MeshFileReaders.h"
#include "exchange/meshio/CanonizeUsdStage.h"
#include "exchange/meshio/MeshFromUsdStage.h"
#include "exchange/meshio/UsdImport.h"
#include "libs/usd/Package.h"
#include "libs/usd/schema/Geometry.h"
#include "tests/support/LogCapture.h"
#include "tests/support/home/ScratchHome.h"

namespace meshio {

using formats::MeshReadLimits;
using formats::readMeshFile;
using formats::readMeshFileWith;
namespace {

// File names are appended as plain text, so the slash at the end has to stay. The tests need these
// models installed, and the glmark2 bunny besides.
const std::string kModels = "/usr/share/assimp/models/";

// What the tests compare of an imported mesh. The bounds are in the imported, Z up frame, not in
// that of the file.
struct Counted {
    size_t triangles = 0;
    morvane::Aabb3f bounds;
};

/// The file through the reader, the canonical form and the mesh import, as the application takes it in.
std::optional<Counted> importFile(const std::string& path) {
    // A failure in any of the three steps gives nullopt, so a caller that expects a refusal can't
    // tell from this which step refused.
    auto layer = readMeshFile(path);
    if (!layer) return std::nullopt;
    auto canonical = canonizeUsdStage(usd::Stage::openLayer(*layer), {});
    if (!canonical) return std::nullopt;
    std::shared_ptr<morvane::ProgressTracker> tracker;
    auto imported = meshFromUsdStage(canonical, {}, tracker);
    if (!imported.ok()) return std::nullopt;
    // Three indices make a triangle: the 36 indices of a box give 12.
    return Counted{imported->mesh->data().indices.size() / 3, imported->mesh->data().bounds};
}

// The home is declared first, so it is set up before the resource manager and outlives it.
class MeshFileReader : public ::testing::Test {
protected:
    morvane::test::ScratchHome home;
    morvane::ResMan resources;
};

TEST_F(MeshFileReader, ReadsEveryMeshFormatIntoAPackageThatImports) {
    struct Case {
        std::string file;
        // Zero means that no exact count is set: the import then only has to give some triangles.
        size_t triangles;
    };
    // The same textured box comes as a glTF with files beside it, as a binary GLB and with its
    // data embedded, and each has to give 12 triangles, two for each of six sides.
    const std::vector<Case> cases = {
        {kModels + "glTF2/BoxTextured-glTF/BoxTextured.gltf", 12},
        {kModels + "glTF2/BoxTextured-glTF-Binary/BoxTextured.glb", 12},
        {kModels + "glTF2/BoxTextured-glTF-Embedded/BoxTextured.gltf", 12},
        {kModels + "FBX/box.fbx", 12},
        {"/usr/share/glmark2/models/bunny.obj", 69666},
        {kModels + "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb", 121496},
        {kModels + "STL/Spider_binary.stl", 0},
        {kModels + "OBJ/spider.obj", 0},
    };
    for (const Case& c : cases) {
        const std::optional<Counted> counted = importFile(c.file);
        ASSERT_TRUE(counted) << c.file;
        if (c.triangles)
            EXPECT_EQ(counted->triangles, c.triangles) << c.file;
        else
            EXPECT_GT(counted->triangles, 0u) << c.file;
    }

    // The box of what assimp reads itself, Y up turned to Z up: x stays, y becomes z and z becomes -y.
    for (const std::string& file : {std::string("/usr/share/glmark2/models/bunny.obj"), kModels + "OBJ/spider.obj"}) {
        // The importer owns the scene that it returns, so it has to live as long as the vertices
        // are read. The flags are 0, so assimp does no processing after the read.
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile(file, 0);
        ASSERT_TRUE(scene && scene->mRootNode->mNumChildren > 0) << file;
        morvane::Aabb3f expected;
        // Vertices are taken straight from the meshes with no node transform applied, so a file
        // added to this list must not move its meshes by its nodes.
        for (unsigned m = 0; m < scene->mNumMeshes; ++m)
            for (unsigned v = 0; v < scene->mMeshes[m]->mNumVertices; ++v) {
                const aiVector3D& p = scene->mMeshes[m]->mVertices[v];
                // A point (1, 2, 3) of the file is expected at (1, -3, 2).
                expected.extend(morvane::Vec3(p.x, -p.z, p.y));
            }
        const std::optional<Counted> counted = importFile(file);
        ASSERT_TRUE(counted) << file;
        for (int axis = 0; axis < 3; ++axis) {
            // The tolerance grows with the model but never falls below that for an extent of 1: an
            // extent of 200 allows 0.002, one of 0.15 allows 0.00001.
            const float scale = std::max(1.0f, std::abs(expected.max[axis] - expected.min[axis]));
            EXPECT_NEAR(counted->bounds.min[axis], expected.min[axis], 1e-5f * scale) << file << " " << axis;
            EXPECT_NEAR(counted->bounds.max[axis], expected.max[axis], 1e-5f * scale) << file << " " << axis;
        }
    }

    // The texture travels inside the package, which the layer anchors its paths in.
    auto layer = readMeshFile(kModels + "glTF2/BoxTextured-glTF-Binary/BoxTextured.glb");
    ASSERT_TRUE(layer);
    // The identifier may name a layer inside a package. Where the split gives no package part, the
    // identifier itself is the file to open.
    const usd::PackagePath package = usd::splitPackagePath((*layer)->identifier());
    auto zip = usd::ZipFile::openFile(package.package.empty() ? (*layer)->identifier() : package.package);
    ASSERT_TRUE(zip);
    // USDZ puts its default layer first, so the one texture is member 1.
    ASSERT_EQ(zip->members().size(), 2u);
    EXPECT_EQ(zip->members()[1].name, "textures/image0.png");
    auto stage = usd::Stage::openLayer(*layer);
    // The layer still has the Y up axis and metres of glTF. The turn to Z up that the bounds above
    // show comes after the read.
    EXPECT_EQ(usd::stageUpAxis(*stage).view(), "Y");
    EXPECT_EQ(usd::stageMetersPerUnit(*stage), 1.0);
}

TEST_F(MeshFileReader, EndsEveryHostileFileWithAnImportErrorAndNoCrash) {
    const std::vector<std::string> files = {
        "invalid/malformed.obj",
        "invalid/empty.obj",
        "glTF2/wrongTypes/badArray.gltf",
        "glTF2/wrongTypes/badNumber.gltf",
        "glTF2/wrongTypes/badObject.gltf",
        "glTF2/wrongTypes/badString.gltf",
        "glTF2/wrongTypes/badUint.gltf",
        "glTF2/SchemaFailures/sceneWrongType.gltf",
        "glTF2/MissingBin/BoxTextured.gltf",
        "glTF2/RecursiveNodes/RecursiveNodes.gltf",
        "glTF2/issue_3269/texcoord_crash.gltf",
        "OBJ/point_cloud.obj",
    };
    for (const std::string& file : files)
        EXPECT_FALSE(importFile(kModels + file)) << file;
    // The reader mends these as it reads them; what reaches the mesh import is sound.
    for (const std::string file : {"invalid/malformed2.obj", "glTF2/IndexOutOfRange/IndexOutOfRange.gltf",
                                   "glTF2/BoxWithInfinites-glTF-Binary/BoxWithInfinites.glb"})
        if (const auto counted = importFile(kModels + file)) EXPECT_FALSE(counted->bounds.isEmpty()) << file;
    // Called directly, to pin that the missing buffer is refused by the reader itself and not by a
    // later step.
    EXPECT_FALSE(readMeshFile(kModels + "glTF2/MissingBin/BoxTextured.gltf"));

    // Through the registry, as the application opens files.
    formats::registerMeshReaders(usd::formatRegistry());
    ImportOptions options;
    options.path = morvane::Path::external(kModels + "invalid/malformed.obj");
    auto refused = importMesh(options);
    ASSERT_FALSE(refused.ok());
    // The error is matched by its key, and its text is searched only for the format's name, so the
    // reason that follows may change freely.
    EXPECT_TRUE(refused.error().is("Error.ImportFormat_ss")) << refused.error().text();
    EXPECT_NE(std::string_view(refused.error().text()).find("as OBJ: "), std::string_view::npos);
    // A file that isn't there has to give another error than one that is there but can't be
    // parsed.
    options.path = morvane::Path::external(kModels + "OBJ/missing.obj");
    EXPECT_TRUE(importMesh(options).error().is("Error.CannotRead_s"));
    options.path = morvane::Path::external(kModels + "glTF2/BoxTextured-glTF-Binary/BoxTextured.glb");
    auto box = importMesh(options);
    ASSERT_TRUE(box.ok());
    EXPECT_EQ(box->mesh->data().indices.size(), 36u);
}

TEST_F(MeshFileReader, APositionThatIsNoNumberIsZeroedWithItsMeshKept) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "meshread-nan-test";
    std::filesystem::create_directories(folder);
    // Two objects of an OBJ, the first with a coordinate that is no number and one that is infinite; a binary STL
    // of one triangle, one of whose corners is no number.
    const std::string obj = (folder / "objects.obj").string();
    {
        // The stream has a block of its own so that it is closed, and the file complete, before
        // the import reads it.
        std::ofstream text(obj);
        // OBJ numbers vertices from 1 through the whole file, so the second object's corners are
        // 5, 6 and 7. Both bad vertices belong to the first object, and each is used by one of its
        // two faces.
        text << "o Broken\nv 0 0 0\nv 1 0 0\nv nan 1 0\nv 0 inf 1\nf 1 2 3\nf 1 2 4\n";
        text << "o Sound\nv 0 0 5\nv 1 0 5\nv 0 1 5\nf 5 6 7\n";
    }
    const std::string stl = (folder / "triangle.stl").string();
    {
        std::ofstream binary(stl, std::ios::binary);
        // A binary STL is an 80 byte header, a 32 bit count and 50 bytes for each triangle. The
        // fields are written one by one because a struct of them could be padded; the file here
        // comes to 80 + 4 + 50 = 134 bytes.
        const char header[80] = {};
        const uint32_t count = 1;
        // The first three numbers are the normal, then come the corners; the one that is no number
        // is the x of the second corner.
        const float triangle[12] = {0, 0, 1, 0, 0, 0, std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, 1, 0};
        const uint16_t attributes = 0;
        binary.write(header, sizeof header);
        binary.write(reinterpret_cast<const char*>(&count), sizeof count);
        binary.write(reinterpret_cast<const char*>(triangle), sizeof triangle);
        binary.write(reinterpret_cast<const char*>(&attributes), sizeof attributes);
    }
    const struct {
        std::string file;
        // The full count of the file: a triangle with a zeroed corner is kept, not dropped.
        size_t triangles;
        // One for the OBJ as well, although its first object has two bad coordinates.
        int warned;
    } cases[] = {{obj, 3, 1}, {stl, 1, 1}};
    // Each pass captures the log anew, so a count covers one file only.
    for (const auto& [file, triangles, warned] : cases) {
        // The import zeroes such a position, as it does one beyond reach, and says so once for each mesh.
        const morvane::test::LogCapture log(morvane::LogLevel::Warning);
        const std::optional<Counted> counted = importFile(file);
        ASSERT_TRUE(counted) << file;
        EXPECT_EQ(counted->triangles, triangles) << file;
        EXPECT_EQ(log.count("Found unrealistically large values"), warned) << file;
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_TRUE(std::isfinite(counted->bounds.min[axis]) && std::isfinite(counted->bounds.max[axis])) << file;
    }
    std::filesystem::remove_all(folder);
}

TEST_F(MeshFileReader, AnAsciiStlReadsTheFacetsOfItsSolidsWhateverSolidsHoldNone) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "meshread-solids-test";
    std::filesystem::create_directories(folder);
    // Builds the text of one solid; with no facets it is just the opening and closing lines.
    const auto solid = [](std::string_view name, int facets, bool capitals = false) {
        std::string text = fmt::format("solid {}\n", name);
        // Facets lie side by side along x so that no two are the same: facet 1 has its corners at
        // (1, 0, 0), (2, 0, 0) and (1, 1, 0).
        for (int facet = 0; facet < facets; ++facet)
            text += fmt::format(
                "facet normal 0 0 1\nouter loop\nvertex {0} 0 0\nvertex {1} 0 0\nvertex {0} 1 0\n"
                "endloop\nendfacet\n",
                facet, facet + 1);
        text += fmt::format("endsolid {}\n", name);
        // Changes letters in place, so the length and the positions found stay valid. Only
        // keywords are searched for, so the caller passes the solids' names in capitals itself.
        if (capitals)
            for (const std::string_view word :
                 {"endsolid", "solid", "facet", "normal", "outer", "loop", "vertex", "endloop", "endfacet"})
                for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size()))
                    for (size_t i = 0; i < word.size(); ++i)
                        text[at + i] = char(std::toupper(static_cast<unsigned char>(text[at + i])));
        return text;
    };
    // The count is the sum over all solids of the file, so stopping at an empty one shows:
    // "between.stl" would give 1 instead of 1 + 0 + 2 = 3.
    const struct {
        const char* name;
        std::string text;
        size_t triangles;
    } cases[] = {
        {"after.stl", solid("part", 2) + solid("empty", 0), 2},
        {"before.stl", solid("empty", 0) + solid("part", 3), 3},
        {"between.stl", solid("a", 1) + solid("empty", 0) + solid("b", 2), 3},
        {"capitals.stl", solid("PART", 2, true) + solid("EMPTY", 0, true), 2},
    };
    for (const auto& [name, text, triangles] : cases) {
        const std::string file = (folder / name).string();
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the import.
        std::ofstream(file, std::ios::binary) << text;
        const std::optional<Counted> counted = importFile(file);
        ASSERT_TRUE(counted) << name;
        EXPECT_EQ(counted->triangles, triangles) << name;
    }
    std::filesystem::remove_all(folder);
}

// The reader's memory and time go with what it reads: a file's own bytes and those of the files that it names in its
// folder, each once; files outside the folder, which it does not read, and data held in the file count as the file.
TEST_F(MeshFileReader, TheLimitsOfAMeshFileCountTheFilesItNamesInItsFolder) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "meshread-limits";
    std::filesystem::create_directories(folder / "in" / "sub");
    // A reader that gives its limits of memory, in KiB, and of processor time as the reason of a refusal.
    const std::string reporter = (folder / "limits.sh").string();
    // The script inherits the limits set for the reader. It prints its data limit and its
    // processor seconds to the error stream and exits with 1, which makes that line the reason of
    // the refusal.
    std::ofstream(reporter) << "#!/bin/sh\necho \"meshread: $(ulimit -d) $(ulimit -t)\" >&2\nexit 1\n";
    std::filesystem::permissions(reporter, std::filesystem::perms::owner_all);
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    // Creates an empty file and stretches it, so that it has the size without its bytes being
    // written.
    const auto sparse = [](const std::filesystem::path& file, uint64_t bytes) {
        std::ofstream{file};
        std::filesystem::resize_file(file, bytes);
    };
    sparse(folder / "in" / "sub" / "big buffer.bin", 200 * kMiB);
    sparse(folder / "in" / "wood.png", 100 * kMiB);
    sparse(folder / "outside.bin", 400 * kMiB);
    // Only 300 MiB of this count: the 200 MiB buffer once, though it is named twice, once with an
    // escaped space and a query, and the 100 MiB image. The file outside the folder, the embedded
    // data and the missing image add nothing.
    const std::string gltf = (folder / "in" / "scene.gltf").string();
    std::ofstream(gltf) << R"({"asset": {"version": "2.0"},
        "buffers": [{"uri": "sub/big%20buffer.bin?v=2", "byteLength": 36}, {"uri": "sub/big%20buffer.bin"},
                    {"uri": "../outside.bin"}, {"uri": "data:application/octet-stream;base64,AAAA"}],
        "images": [{"uri": "wood.png"}, {"uri": "missing.png"}]})";

    // An OBJ's material libraries, the one named after it among them, and the diffuse images that they name.
    sparse(folder / "in" / "bark.png", 50 * kMiB);
    // The image's name comes after the options of "map_Kd", so the "-s" and its three numbers have
    // to be skipped to find wood.png.
    std::ofstream(folder / "in" / "sub" / "a.mtl") << "newmtl a\nmap_Kd -s 1 1 1 wood.png\nmap_Bump bark.png\n";
    std::ofstream(folder / "in" / "tree.mtl") << "newmtl b\nmap_Kd bark.png\n";
    const std::string obj = (folder / "in" / "tree.obj").string();
    // tree.mtl isn't named here and counts by sharing the OBJ's name. With it the images come to
    // 100 + 50 = 150 MiB.
    std::ofstream(obj) << "mtllib sub/a.mtl ../outside.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    const auto sizeOf = [&](std::string_view name) { return std::filesystem::file_size(folder / "in" / name); };
    // An FBX's textures by their relative file names, as text and as the string property of a binary record.
    std::ofstream(folder / "in" / "text.fbx")
        << "; FBX 7.4.0 project file\nObjects:  {\n\tTexture: 5, \"Texture::t\", \"\" {\n"
           "\t\tFileName: \"/elsewhere/wood.png\"\n\t\tRelativeFilename: \"wood.png\"\n\t}\n"
           "\tTexture: 6, \"Texture::u\", \"\" {\n\t\tRelativeFilename: \"..\\\\outside.bin\"\n\t}\n}\n";
    // Gives the four bytes in the machine's own order, which has to be little endian to match the
    // binary FBX.
    const auto word = [](uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); };
    // The length 23 is given because the signature holds zero bytes, at which a plain literal
    // would end. The byte 0x10 is the length of "RelativeFilename", 16; "S" marks a string
    // property, and the 8 after it is the length of "bark.png".
    std::ofstream(folder / "in" / "binary.fbx", std::ios::binary)
        << std::string("Kaydara FBX Binary  \0\x1a\0", 23) << word(7400) << std::string(12, '\0')
        << "\x10RelativeFilenameS" << word(8) << "bark.png" << std::string(13, '\0');

    const struct {
        std::string file;
        const char* format;
        // The bytes that the limits should be worked out from: the file itself and what it names
        // within its folder.
        uint64_t read;
    } cases[] = {{gltf, "glTF", sizeOf("scene.gltf") + 300 * kMiB},
                 {obj, "OBJ", sizeOf("tree.obj") + sizeOf("sub/a.mtl") + sizeOf("tree.mtl") + 150 * kMiB},
                 {(folder / "in" / "text.fbx").string(), "FBX", sizeOf("text.fbx") + 100 * kMiB},
                 {(folder / "in" / "binary.fbx").string(), "FBX", sizeOf("binary.fbx") + 50 * kMiB}};
    for (const auto& c : cases) {
        const auto reported = readMeshFileWith(reporter, c.file, std::nullopt);
        ASSERT_FALSE(reported) << c.format;
        const std::string prefix = fmt::format("Error.ImportFormat_ss: {}: ", c.format);
        ASSERT_TRUE(reported.error().starts_with(prefix)) << reported.error();
        // The expectation uses the same function as the reader's caller, so this tests which bytes
        // are counted, not how limits follow from them.
        const MeshReadLimits expected = MeshReadLimits::forFileSize(c.read);
        // The shell reports the data limit in KiB, hence the division by 1024.
        EXPECT_EQ(reported.error().substr(prefix.size()),
                  fmt::format("{} {}", expected.memoryBytes / 1024, expected.cpuSeconds))
            << c.format;
    }
    std::filesystem::remove_all(folder);
}

TEST_F(MeshFileReader, SurvivesAReaderThatCrashesOrHangsOnAFifo) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "meshread-test";
    std::filesystem::create_directories(folder);
    const std::string crasher = (folder / "crash.sh").string();
    // The script sends itself the signal of a segmentation fault, so it ends by a signal and not
    // with an exit code.
    std::ofstream(crasher) << "#!/bin/sh\nkill -SEGV $$\n";
    std::filesystem::permissions(crasher, std::filesystem::perms::owner_all);
    const std::string box = kModels + "glTF2/BoxTextured-glTF-Binary/BoxTextured.glb";
    auto crashed = readMeshFileWith(crasher, box, std::nullopt);
    ASSERT_FALSE(crashed);
    // Finding the key at position 0 makes this a test of how the error begins; the rest of its
    // text is left open.
    EXPECT_EQ(crashed.error().rfind("Error.Import", 0), 0u) << crashed.error();

    // Opening a FIFO to read waits until something opens it to write. Nothing here does, so a
    // reader that opened it plainly would wait without end.
    const std::string fifo = (folder / "buffer.bin").string();
    ASSERT_EQ(morvane::platform::ChildProcess::start({.arguments = {"mkfifo", fifo}})->wait(std::chrono::seconds(5)),
              0);
    // Apart from the FIFO the scene is complete, so that nothing else gives cause to refuse it:
    // three positions of three 4 byte floats fill the 36 bytes.
    const std::string gltf = (folder / "fifo.gltf").string();
    std::ofstream(gltf) << R"({"asset": {"version": "2.0"}, "buffers": [{"uri": "buffer.bin", "byteLength": 36}],
        "bufferViews": [{"buffer": 0, "byteLength": 36}],
        "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                       "min": [0, 0, 0], "max": [1, 1, 0]}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
        "nodes": [{"mesh": 0}], "scenes": [{"nodes": [0]}], "scene": 0})";
    // A process that waits uses no processor time, so a limit on that would not end it; the wall
    // time does, and is cut to 3 seconds to keep the test short.
    MeshReadLimits quick = MeshReadLimits::forFileSize(0);
    quick.wallTime = std::chrono::seconds(3);
    const auto started = std::chrono::steady_clock::now();
    auto hung = readMeshFile(gltf, quick);
    EXPECT_FALSE(hung);
    // Leaves room above the 3 seconds for starting and ending the process. A refusal at once
    // passes too.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // The FIFO as the mesh file itself has to be refused as well, here under the default limits.
    EXPECT_FALSE(readMeshFile(fifo));
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace meshio
