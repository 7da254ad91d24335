#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>

#include <fmt/format.h>

#include "engine/core/PathRoots.h"
#include "engine/platform/ChildProcess.h"
#include "engine/resource/ResMan.h"
#include "exchange/formats/MeshFileReaders.h"
#include "exchange/formats/MeshWriters.h"
#include "exchange/formats/tests/FixtureStages.h"
#include "exchange/meshio/UsdImport.h"
#include "libs/usd/Package.h"
#include "tests/support/LogCapture.h"
#include "tests/support/home/ScratchHome.h"

// The route test starts this program again under strace, with the variable below naming the folder of hostile files
// that the second process imports; the first reads what the second opened.

namespace meshio {
namespace {

namespace fs = std::filesystem;
using formats::readMeshFile;
using formats::readMeshFileWith;

constexpr const char* kTracedChild = "FORMWELL_CONFINED_READ_CHILD";
constexpr auto kChildPatience = std::chrono::minutes(3);

bool has(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

/// Files in "out" that the hostile files of "in" name, each under a name of its own.
constexpr const char* kOutsideFiles[] = {"outside.bin", "secret.txt", "outside.mtl", "outside.usda", "secret.png"};

/// One triangle, as glTF's base64 data URI holds it: three points of three little-endian floats.
constexpr const char* kTriangleUri =
    "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA";

std::string gltf(std::string_view bufferUri, std::string_view imageUri = {}) {
    std::string images, texture;
    if (!imageUri.empty()) {
        images = fmt::format(R"("images": [{{"uri": "{}"}}], "textures": [{{"source": 0}}],)", imageUri);
        texture = R"("baseColorTexture": {"index": 0})";
    }
    return fmt::format(R"({{"asset": {{"version": "2.0"}}, {}
        "buffers": [{{"uri": "{}", "byteLength": 36}}], "bufferViews": [{{"buffer": 0, "byteLength": 36}}],
        "accessors": [{{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                        "min": [0, 0, 0], "max": [1, 1, 0]}}],
        "materials": [{{"pbrMetallicRoughness": {{{}}}}}],
        "meshes": [{{"primitives": [{{"attributes": {{"POSITION": 0}}, "material": 0}}]}}],
        "nodes": [{{"mesh": 0}}], "scenes": [{{"nodes": [0]}}], "scene": 0}})",
                       images, bufferUri, texture);
}

/// A GLB of the glTF `json`, whose first buffer, named "BIN" there, is the file's binary chunk holding `bin`.
std::string glb(std::string json, std::string_view bin) {
    const auto word = [](uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), sizeof(value)); };
    constexpr std::string_view kNamed = R"("uri": "BIN", )";
    if (const size_t at = json.find(kNamed); at != std::string::npos) json.erase(at, kNamed.size());
    json.resize((json.size() + 3) / 4 * 4, ' ');
    std::string chunks = word(uint32_t(json.size())) + "JSON" + json;
    chunks += word(uint32_t(bin.size())) + std::string("BIN\0", 4) + std::string(bin);
    return "glTF" + word(2) + word(uint32_t(12 + chunks.size())) + chunks;
}

constexpr std::string_view kUsdTriangle = R"(def Mesh "Triangle" {
    int[] faceVertexCounts = [3]
    int[] faceVertexIndices = [0, 1, 2]
    point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
})";

void write(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

/// A folder "in" of files that each try a route out of it to a file of "out", and a mesh each route leaves behind.
struct HostileFolder {
    explicit HostileFolder(fs::path root) : root(std::move(root)) {}

    fs::path in(std::string_view name) const { return root / "in" / name; }
    fs::path out(std::string_view name) const { return root / "out" / name; }

    void make() const {
        write(out("outside.bin"), std::string(36, '\0'));
        write(out("secret.txt"), "root:x:0:0");
        write(out("secret.png"), "not for the scene");
        write(out("outside.mtl"), "newmtl m\nKd 1 0 0\nmap_Kd secret.txt\n");
        write(out("outside.usda"), fmt::format("#usda 1.0\n{}\n", kUsdTriangle));

        write(in("image-absolute.gltf"), gltf(kTriangleUri, out("secret.txt").string()));
        write(in("image-climbing.gltf"), gltf(kTriangleUri, "../out/secret.txt"));
        write(in("buffer-climbing.gltf"), gltf("../out/outside.bin"));
        write(in("buffer-absolute.gltf"), gltf(out("outside.bin").string()));
        constexpr std::string_view triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n";
        write(in("mtllib.obj"), fmt::format("mtllib ../out/outside.mtl\nusemtl m\n{}", triangle));
        write(in("inside.mtl"), fmt::format("newmtl m\nKd 1 0 0\nmap_Kd {}\n", out("secret.txt").string()));
        write(in("map_Kd.obj"), fmt::format("mtllib inside.mtl\nusemtl m\n{}", triangle));

        write(in("sub/inside.usda"),
              R"(#usda 1.0
def Xform "Climbing" (references = @../../out/outside.usda@) {}
)");
        write(in("arcs.usda"), fmt::format(R"(#usda 1.0
(
    subLayers = [@sub/inside.usda@, @../out/outside.usda@]
)
def Xform "Referenced" (references = @../out/outside.usda@) {{}}
def Xform "Payload" (payload = @{}@) {{}}
def Xform "Inside" {{
    {}
    rel material:binding = </Looks/Paint>
}}
def Scope "Looks" {{
    def Material "Paint" {{
        token outputs:surface.connect = </Looks/Paint/Surface.outputs:surface>
        def Shader "Surface" {{
            uniform token info:id = "UsdPreviewSurface"
            color3f inputs:diffuseColor.connect = </Looks/Paint/Texture.outputs:rgb>
            token outputs:surface
        }}
        def Shader "Texture" {{
            uniform token info:id = "UsdUVTexture"
            asset inputs:file = @../out/secret.png@
            float3 outputs:rgb
        }}
    }}
}}
)",
                                           out("outside.usda").string(), kUsdTriangle));

        const std::string packaged = fmt::format(R"(#usda 1.0
def Xform "Packaged" {{
    {}
}}
def Shader "Texture" {{
    uniform token info:id = "UsdUVTexture"
    asset inputs:file = @{}@
}}
)",
                                                 kUsdTriangle, out("secret.png").string());
        usd::ZipFileWriter package;
        EXPECT_TRUE(package.addBytes("root.usda", std::as_bytes(std::span(packaged))));
        EXPECT_TRUE(package.save(in("absolute-texture.usdz").string()));
    }

    fs::path root;
};

/// What the reader put in the package beside its root layer.
size_t packageMembers(const std::string& file) {
    auto layer = readMeshFile(file);
    if (!layer) return 0;
    const usd::PackagePath package = usd::splitPackagePath((*layer)->identifier());
    auto zip = usd::ZipFile::openFile(package.package.empty() ? (*layer)->identifier() : package.package);
    return zip ? zip->members().size() : 0;
}

/// In the second process: every route, each file importing without what lies outside, or refused naming it.
void importEveryRoute(const HostileFolder& files) {
    morvane::test::ScratchHome home;
    morvane::ResMan resources;
    formats::registerMeshReaders(usd::formatRegistry());
    const auto import = [&](std::string_view name) {
        ImportOptions options;
        options.path = morvane::Path::external(files.in(name).string());
        return importMesh(options);
    };
    for (const char* name : {"image-absolute.gltf", "image-climbing.gltf", "mtllib.obj", "map_Kd.obj"}) {
        auto imported = import(name);
        ASSERT_TRUE(imported.ok()) << name << ": " << imported.error().text();
        EXPECT_EQ(imported->mesh->data().indices.size(), 3u) << name;
        EXPECT_EQ(packageMembers(files.in(name).string()), 1u) << name << " took an image along";
    }
    auto climbing = readMeshFile(files.in("buffer-climbing.gltf").string());
    ASSERT_FALSE(climbing);
    EXPECT_TRUE(climbing.error().starts_with("Error.ImportFormat_ss: glTF: ")) << climbing.error();
    EXPECT_TRUE(has(climbing.error(), "outside.bin lies outside the folder")) << climbing.error();
    // Written after the file's folder, an absolute URI names a file inside it, which is missing.
    EXPECT_FALSE(import("buffer-absolute.gltf").ok());

    for (const char* name : {"arcs.usda", "absolute-texture.usdz"}) {
        morvane::test::LogCapture log(morvane::LogLevel::Warning);
        auto imported = import(name);
        ASSERT_TRUE(imported.ok()) << name << ": " << imported.error().text();
        // Only the file's own triangle: none of those outside.
        EXPECT_EQ(imported->mesh->data().indices.size(), 3u) << name;
        EXPECT_TRUE(log.contains("secret.png@")) << name;
    }
    morvane::test::LogCapture log(morvane::LogLevel::Warning);
    (void)import("arcs.usda");
    for (const char* arc : {"@../out/outside.usda@ from", "@../../out/outside.usda@ from"})
        EXPECT_TRUE(log.contains(arc)) << arc;
    EXPECT_TRUE(log.contains(fmt::format("@{}@ from", files.out("outside.usda").string())));
}

/// Successful opens of the files outside, as strace wrote them.
std::vector<std::string> outsideOpens(const fs::path& trace, size_t& opens) {
    std::ifstream lines(trace);
    std::vector<std::string> found;
    for (std::string line; std::getline(lines, line);) {
        if (!has(line, "open") || has(line, "= -1")) continue;
        ++opens;
        for (const char* name : kOutsideFiles)
            if (has(line, name)) found.push_back(line);
    }
    return found;
}

TEST(ConfinedRead, EveryReaderThatFollowsAPathInAFileStaysInTheFilesFolder) {
    if (const char* root = std::getenv(kTracedChild)) {
        importEveryRoute(HostileFolder(root));
        return;
    }
    const fs::path root = fs::temp_directory_path() / fmt::format("confined-read-{}", std::random_device()());
    const HostileFolder files(root);
    files.make();
    const fs::path trace = root / "opened.txt";
    const std::string self = morvane::Path(morvane::PathRoot::ExecutableDirectory, "exchange_formats_tests").toString();
    const auto child = morvane::platform::ChildProcess::start(
        {.arguments = {"strace", "-f", "-qq", "-e", "trace=open,openat,openat2", "-o", trace.string(), self,
                       "--gtest_filter=ConfinedRead.EveryReaderThatFollowsAPathInAFileStaysInTheFilesFolder"},
         .environment = {fmt::format("{}={}", kTracedChild, root.string())}});
    ASSERT_TRUE(child);
    const std::optional<int> code = child->wait(kChildPatience);
    EXPECT_EQ(code, 0) << child->output() << child->errorOutput();
    EXPECT_TRUE(has(child->output(), "[  PASSED  ] 1 test.")) << child->output();

    size_t opens = 0;
    const std::vector<std::string> outside = outsideOpens(trace, opens);
    std::string listed;
    for (const std::string& line : outside)
        listed += line + "\n";
    EXPECT_TRUE(outside.empty()) << listed;
    // The trace saw the reads that stay inside: the reader's inputs and the layer that the sublayer names.
    std::ifstream traced(trace);
    const std::string text((std::istreambuf_iterator<char>(traced)), {});
    for (const char* inside : {"image-absolute.gltf", "mtllib.obj", "inside.mtl", "sub/inside.usda"})
        EXPECT_TRUE(has(text, inside)) << inside;
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

class MeshFileRefusal : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(folder); }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    std::string file(std::string_view name) const { return (folder / name).string(); }

    morvane::test::ScratchHome home;
    morvane::ResMan resources;
    const fs::path folder = fs::temp_directory_path() / fmt::format("mesh-refusal-{}", std::random_device()());
};

TEST_F(MeshFileRefusal, ABufferThatIsNoRegularFileIsRefusedAtOnceNamingIt) {
    ASSERT_EQ(morvane::platform::ChildProcess::start({.arguments = {"mkfifo", file("pipe.bin")}})
                  ->wait(std::chrono::seconds(5)),
              0);
    write(file("pipe.gltf"), gltf("pipe.bin"));
    fs::create_symlink("/dev/zero", file("zero.bin"));
    write(file("zero.gltf"), gltf("zero.bin"));
    const struct {
        const char* file;
        const char* reason;
    } cases[] = {{"pipe.gltf", "pipe.bin is no regular file"}, {"zero.gltf", "zero.bin lies outside the folder"}};
    for (const auto& c : cases) {
        // Within the default limits, which give a small file a minute.
        const auto started = std::chrono::steady_clock::now();
        auto refused = readMeshFile(file(c.file));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.file;
        ASSERT_FALSE(refused) << c.file;
        EXPECT_TRUE(has(refused.error(), c.reason)) << refused.error();
    }
}

TEST_F(MeshFileRefusal, DeepTreesAndBrokenChunksAreRefusedWithTheFormatAndTheReason) {
    constexpr int kChain = 50'000;
    std::string nodes;
    for (int n = 0; n + 1 < kChain; ++n)
        nodes += fmt::format(R"({{"children": [{}]}},)", n + 1);
    nodes += R"({"mesh": 0})";
    std::string deep = gltf(kTriangleUri);
    deep.replace(deep.find(R"("nodes": [{"mesh": 0}])"), 22, fmt::format(R"("nodes": [{}])", nodes));
    write(file("deep.gltf"), deep);

    // The same chain as FBX objects, each connected to the one before.
    std::string fbx =
        "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
        "Objects:  {\n";
    std::string connections = "Connections:  {\n";
    for (int n = 0; n < kChain; ++n) {
        fbx += fmt::format("\tModel: {}, \"Model::Node{}\", \"Null\" {{\n\t\tVersion: 232\n\t}}\n", 1000 + n, n);
        connections += fmt::format("\tC: \"OO\",{},{}\n", 1000 + n, n == 0 ? 0 : 999 + n);
    }
    write(file("deep.fbx"), fbx + "}\n" + connections + "}\n");

    // Two models each the parent of the other, the first under the root, as text and in binary records.
    write(file("cycle.fbx"),
          "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
          "Objects:  {\n\tModel: 200, \"Model::A\", \"Null\" {\n\t}\n\tModel: 300, \"Model::B\", \"Null\" {\n\t}\n}\n"
          "Connections:  {\n\tC: \"OO\",200,0\n\tC: \"OO\",300,200\n\tC: \"OO\",200,300\n}\n");
    const auto word = [](uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); };
    const auto id = [](int64_t value) { return "L" + std::string(reinterpret_cast<const char*>(&value), 8); };
    const auto text = [&](std::string_view value) { return "S" + word(uint32_t(value.size())) + std::string(value); };
    std::string binary = std::string("Kaydara FBX Binary  \0\x1a\0", 23) + word(7400);
    // A top-level record of FBX 7.4 with children of its own: each record gives where it ends, its property count and
    // bytes and its name, then its properties; children follow their parent's properties, closed by a record of zeros.
    // A child is its name and then its properties, with a list of no children of its own.
    const auto append = [&](std::string_view name, std::vector<std::string> properties,
                            const std::vector<std::vector<std::string>>& children) {
        std::string listed;
        for (const std::string& property : properties)
            listed += property;
        const size_t start = binary.size();
        size_t at = start + 13 + name.size() + listed.size();
        std::string nested;
        for (const std::vector<std::string>& child : children) {
            std::string childListed;
            for (size_t i = 1; i < child.size(); ++i)
                childListed += child[i];
            const size_t childEnd = at + 13 + child[0].size() + childListed.size() + 13;
            nested += word(uint32_t(childEnd)) + word(uint32_t(child.size() - 1)) + word(uint32_t(childListed.size())) +
                      std::string(1, char(child[0].size())) + child[0] + childListed + std::string(13, '\0');
            at = childEnd;
        }
        nested += std::string(13, '\0');
        const size_t end = at + 13;
        binary += word(uint32_t(end)) + word(uint32_t(properties.size())) + word(uint32_t(listed.size())) +
                  std::string(1, char(name.size())) + std::string(name) + listed + nested;
    };
    const auto number = [&](uint32_t value) { return "I" + word(value); };
    append("FBXHeaderExtension", {}, {{"FBXHeaderVersion", number(1003)}, {"FBXVersion", number(7400)}});
    append("Objects", {},
           {{"Model", id(200), text(std::string("A\0\x01Model", 8)), text("Null")},
            {"Model", id(300), text(std::string("B\0\x01Model", 8)), text("Null")}});
    append(
        "Connections", {},
        {{"C", text("OO"), id(200), id(0)}, {"C", text("OO"), id(300), id(200)}, {"C", text("OO"), id(200), id(300)}});
    binary += std::string(13, '\0');
    write(file("cycle-binary.fbx"), binary);

    // A GLB whose JSON chunk claims 2 GiB less one byte.
    std::ifstream box("/usr/share/assimp/models/glTF2/BoxTextured-glTF-Binary/BoxTextured.glb", std::ios::binary);
    std::string glb((std::istreambuf_iterator<char>(box)), {});
    ASSERT_GT(glb.size(), 20u);
    glb.replace(12, 4, "\xff\xff\xff\x7f");
    write(file("chunk.glb"), glb);
    // And one whose header gives a length too short for any chunk.
    glb.replace(8, 4, std::string("\x04\0\0\0", 4));
    write(file("short.glb"), glb);

    const struct {
        const char* file;
        const char* format;
        const char* reason;
    } cases[] = {{"deep.gltf", "glTF", "nests deeper than"},
                 {"deep.fbx", "FBX", "nests deeper than"},
                 {"cycle.fbx", "FBX", "model 200 is among its own descendants"},
                 {"cycle-binary.fbx", "FBX", "model 200 is among its own descendants"},
                 {"chunk.glb", "GLB", "the JSON chunk gives a length"},
                 {"short.glb", "GLB", "the header gives a length of 4 bytes"}};
    for (const auto& c : cases) {
        auto refused = readMeshFile(file(c.file));
        ASSERT_FALSE(refused) << c.file;
        EXPECT_TRUE(refused.error().starts_with(fmt::format("Error.ImportFormat_ss: {}: ", c.format)))
            << refused.error();
        EXPECT_TRUE(has(refused.error(), c.reason)) << refused.error();

        formats::registerMeshReaders(usd::formatRegistry());
        ImportOptions options;
        options.path = morvane::Path::external(file(c.file));
        auto imported = importMesh(options);
        ASSERT_FALSE(imported.ok());
        EXPECT_TRUE(imported.error().is("Error.ImportFormat_ss")) << imported.error().text();
        EXPECT_TRUE(has(imported.error().text(), c.format)) << imported.error().text();
    }
}

TEST_F(MeshFileRefusal, AMissingReaderIsNamedRatherThanTheFile) {
    write(file("triangle.gltf"), gltf(kTriangleUri));
    const std::string missing = file("no-such-folder/formwell-meshread");
    auto read = readMeshFileWith(missing, file("triangle.gltf"), std::nullopt);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "Error.ImportReader_s: " + missing);

    // Through the registry and the import, as the application meets it.
    usd::FileFormat format;
    format.extension = "missingreader";
    format.read = [missing](const std::string& path) { return readMeshFileWith(missing, path, std::nullopt); };
    usd::formatRegistry().add(std::move(format));
    fs::copy_file(file("triangle.gltf"), file("triangle.missingreader"));
    ImportOptions options;
    options.path = morvane::Path::external(file("triangle.missingreader"));
    auto imported = importMesh(options);
    ASSERT_FALSE(imported.ok());
    EXPECT_TRUE(imported.error().is("Error.ImportReader_s"));
    EXPECT_TRUE(has(imported.error().text(), missing)) << imported.error().text();
}

TEST_F(MeshFileRefusal, APackageThatCannotBeReadIsNotLeftInTheTemporaryFolder) {
    write(file("triangle.gltf"), gltf(kTriangleUri));
    // A reader that reports success over a package that is none.
    const std::string reader = file("broken-reader");
    write(reader, "#!/bin/sh\nprintf 'no package' > \"$2\"\n");
    fs::permissions(reader, fs::perms::owner_exec, fs::perm_options::add);
    const std::optional<morvane::Path> temporary = morvane::privateTempFolder();
    ASSERT_TRUE(temporary);
    const auto packages = [&] {
        size_t count = 0;
        for (const auto& entry : fs::directory_iterator(temporary->toString()))
            count += entry.path().filename().string().starts_with("meshread-") ? 1 : 0;
        return count;
    };
    const size_t before = packages();
    EXPECT_FALSE(readMeshFileWith(reader, file("triangle.gltf"), std::nullopt));
    EXPECT_EQ(packages(), before);
}

TEST_F(MeshFileRefusal, ATextFileCutShortWarnsNamingItOrIsRefusedWhenTheCutBreaksTheMesh) {
    std::string stl = "solid cube\n";
    for (int facet = 0; facet < 12; ++facet)
        stl += fmt::format(
            "  facet normal 0 0 1\n    outer loop\n      vertex {0} 0 0\n      vertex {1} 0 0\n      vertex {0} 1 "
            "0\n    endloop\n  endfacet\n",
            facet, facet + 1);
    const std::string whole = stl + "endsolid cube\n";
    // A third of the facets, cut after a facet's end and inside one.
    const size_t afterFacet = whole.find("endfacet\n", whole.size() / 3) + 9;
    write(file("whole.stl"), whole);
    write(file("after-facet.stl"), whole.substr(0, afterFacet));
    write(file("inside-facet.stl"), whole.substr(0, whole.find("vertex", afterFacet) + 10));
    // What a system may leave of a file that it was writing as it stopped: the rest of its blocks in zeros.
    write(file("inside-facet-zeros.stl"),
          whole.substr(0, whole.find("vertex", afterFacet) + 10) + std::string(512, '\0'));
    constexpr std::string_view obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    write(file("cut-point.obj"), fmt::format("{}v 1 1", obj));
    write(file("cut-face.obj"), fmt::format("{}f 2 3", obj));
    // A glTF cut inside its JSON, and one whose JSON is whole but damaged; a GLB whose chunk holds the damaged JSON.
    const std::string triangle = gltf(kTriangleUri);
    write(file("cut.gltf"), triangle.substr(0, triangle.size() / 2));
    std::string damaged = triangle;
    damaged.replace(damaged.find("\"count\": 3"), 10, "\"count\": 3]");
    write(file("damaged.gltf"), damaged);
    write(file("damaged.glb"), glb(damaged, {}));
    write(file("empty.gltf"), " \n");

    const struct {
        const char* file;
        bool reads;
        const char* said;
    } cases[] = {
        {"whole.stl", true, nullptr},
        {"after-facet.stl", true, "after-facet.stl ends before its \"endsolid\""},
        {"inside-facet.stl", false, "inside-facet.stl ends inside a facet's loop: the file is cut short"},
        {"inside-facet-zeros.stl", false, "inside-facet-zeros.stl ends inside a facet's loop: the file is cut short"},
        {"cut-point.obj", true, "cut-point.obj ends inside its last \"v\" line"},
        {"cut-face.obj", false, "cut-face.obj ends inside its last \"f\" line: the file is cut short"},
        {"cut.gltf", false, "cut.gltf ends inside its JSON: the file is cut short"},
        {"damaged.gltf", false,
         "the JSON of damaged.gltf cannot be read: parse error at line 3, column 74: syntax error while parsing object "
         "- unexpected ']'; expected '}'"},
        {"damaged.glb", false,
         "the JSON of damaged.glb cannot be read: parse error at line 3, column 74: syntax error while parsing object "
         "- unexpected ']'; expected '}'"},
        {"empty.gltf", false, "empty.gltf holds no JSON"},
    };
    for (const auto& c : cases) {
        morvane::test::LogCapture log(morvane::LogLevel::Warning);
        auto read = readMeshFile(file(c.file));
        EXPECT_EQ(bool(read), c.reads) << c.file << (read ? "" : ": " + read.error());
        if (!c.said) {
            EXPECT_FALSE(log.contains("ends ")) << c.file;
        } else if (c.reads) {
            EXPECT_TRUE(log.contains(c.said)) << c.file;
        } else {
            EXPECT_TRUE(has(read.error(), c.said)) << read.error();
        }
    }
}

TEST_F(MeshFileRefusal, ABinaryFbxCutShortSaysInWhichRecordItEnds) {
    std::ifstream in("/usr/share/assimp/models/FBX/box.fbx", std::ios::binary);
    const std::string box((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(box.size(), 17200u);
    // Its top-level records end at these bytes: "Objects" at 16814, "Connections" at 16968, "Takes" at 17024, and a
    // record of zeros closes them.
    const struct {
        size_t cut;
        const char* said;
    } cases[] = {
        {12000, "cut.fbx ends inside its “Objects” record: the file is cut short"},
        {16968, "cut.fbx ends after its “Connections” record: the file is cut short"},
        {17024, "cut.fbx ends after its “Takes” record: the file is cut short"},
        {100, "cut.fbx ends inside its “FBXHeaderExtension” record: the file is cut short"},
    };
    for (const auto& c : cases) {
        write(file("cut.fbx"), box.substr(0, c.cut));
        auto read = readMeshFile(file("cut.fbx"));
        ASSERT_FALSE(read) << c.cut;
        EXPECT_TRUE(has(read.error(), c.said)) << c.cut << ": " << read.error();
    }
    // Cut within the closing record or after it, it reads whole, and nothing is said of a cut.
    for (const size_t cut : {size_t{17030}, box.size() - 100}) {
        morvane::test::LogCapture log(morvane::LogLevel::Warning);
        write(file("cut.fbx"), box.substr(0, cut));
        EXPECT_TRUE(readMeshFile(file("cut.fbx"))) << cut;
        EXPECT_FALSE(log.contains("ends ")) << cut;
    }
}

// An object of a binary FBX that the reader cannot read is left out of what it reads: the rest reads, and the reader
// says that a part was left out, and why, instead of giving the rest as the whole file.
TEST_F(MeshFileRefusal, AnFbxObjectThatCannotBeReadIsLeftOutAndTold) {
    formats::registerMeshWriters(usd::formatRegistry());
    auto stage = formats::testing::emptyStage(0.01, 'Z');
    formats::testing::defineMesh(*stage, "/Octahedron", formats::testing::octahedronMesh());
    formats::testing::defineMesh(*stage, "/Box", formats::testing::boxMesh({{2, 0, 0}}, {{3, 1, 1}}));
    ASSERT_TRUE(stage->exportTo(file("whole.fbx")).ok());
    std::ifstream in(file("whole.fbx"), std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), {});
    auto read = readMeshFile(file("whole.fbx"));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ((*read)->readNotes(), std::vector<std::string>{});

    // The first mesh's points, stored plain, marked as deflated: they no longer inflate.
    constexpr std::string_view kPoints = "Vertices";
    const size_t points = whole.find(kPoints);
    ASSERT_NE(points, std::string::npos);
    const size_t encoding = points + kPoints.size() + 1 + sizeof(uint32_t);
    ASSERT_EQ(whole[points + kPoints.size()], 'd');
    ASSERT_EQ(whole.substr(encoding, 4), std::string(4, '\0'));
    std::string damaged = whole;
    damaged[encoding] = 1;
    write(file("damaged.fbx"), damaged);
    read = readMeshFile(file("damaged.fbx"));
    ASSERT_TRUE(read) << read.error();
    const std::vector<std::string>& notes = (*read)->readNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(has(notes.front(), "part of the file could not be read")) << notes.front();
    EXPECT_TRUE(has(notes.front(), "left out")) << notes.front();
}

// Faces of a glTF that its reader drops, those that name a point the file lacks and corners that make no whole
// triangle, are told: the rest reads, and is not given as the whole file.
TEST_F(MeshFileRefusal, GltfFacesThatTheReaderDropsAreTold) {
    const float square[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const uint16_t corners[] = {0, 1, 2, 0, 2, 9};
    std::string bin(reinterpret_cast<const char*>(square), sizeof(square));
    bin.append(reinterpret_cast<const char*>(corners), sizeof(corners));
    const std::string views = R"("buffers": [{"uri": "BIN", "byteLength": 60}],
        "bufferViews": [{"buffer": 0, "byteLength": 48}, {"buffer": 0, "byteOffset": 48, "byteLength": 12}],
        "accessors": [{"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3",
                       "min": [0, 0, 0], "max": [1, 1, 0]},
                      {"bufferView": 1, "componentType": 5123, "count": 6, "type": "SCALAR"}],)";
    const auto withPrimitive = [&](std::string_view primitive) {
        return glb(fmt::format(R"({{"asset": {{"version": "2.0"}}, {}
            "meshes": [{{"primitives": [{}]}}], "nodes": [{{"mesh": 0}}], "scenes": [{{"nodes": [0]}}], "scene": 0}})",
                               views, primitive),
                   bin);
    };
    const struct {
        const char* file;
        std::string bytes;
        const char* note;
    } cases[] = {
        {"indexed.glb", withPrimitive(R"({"attributes": {"POSITION": 0}, "indices": 1})"),
         "faces that name points the file does not hold were left out"},
        {"listed.glb", withPrimitive(R"({"attributes": {"POSITION": 0}})"),
         "corners that make no whole triangle were left out"},
    };
    for (const auto& c : cases) {
        write(file(c.file), c.bytes);
        auto read = readMeshFile(file(c.file));
        ASSERT_TRUE(read) << c.file << ": " << read.error();
        EXPECT_EQ((*read)->readNotes(), std::vector<std::string>{c.note}) << c.file;
    }
}

TEST_F(MeshFileRefusal, ATextFileThatBeginsWithAByteOrderMarkReadsAsItWouldWithout) {
    // Editors on Windows put the mark before a text file that they save as UTF-8.
    constexpr std::string_view kMark = "\xEF\xBB\xBF";
    const std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    // A binary STL's header is any 80 bytes, which may begin as the mark does: it still reads as a binary STL.
    std::string stl = std::string(kMark) + std::string(77, ' ');
    const uint32_t one = 1;
    const float facet[12] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
    stl.append(reinterpret_cast<const char*>(&one), sizeof(one));
    stl.append(reinterpret_cast<const char*>(facet), sizeof(facet));
    stl.append(2, '\0');
    // An ASCII STL that the reader is given rewritten, for its capitals or for a solid that holds no facet.
    const std::string solid =
        "solid T\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n"
        "   vertex 0 1 0\n  endloop\n endfacet\nendsolid T\n";
    std::string capitals = solid;
    std::ranges::transform(capitals, capitals.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    const std::string files[][2] = {{"marked.obj", std::string(kMark) + obj},
                                    {"marked.gltf", std::string(kMark) + gltf(kTriangleUri)},
                                    {"marked-header.stl", stl},
                                    {"marked-capitals.stl", std::string(kMark) + capitals},
                                    {"marked-empty-solid.stl", std::string(kMark) + "solid E\nendsolid E\n" + solid}};
    for (const auto& [name, text] : files) {
        write(file(name), text);
        morvane::test::LogCapture log(morvane::LogLevel::Warning);
        auto read = readMeshFile(file(name));
        ASSERT_TRUE(read) << name << ": " << read.error();
        EXPECT_EQ(packageMembers(file(name)), 1u) << name;
        EXPECT_TRUE((*read)->readNotes().empty()) << name;
    }
}

// A URI's query and fragment name no part of the file; an image that the file cannot give is left out and told,
// for the user to see, never packed as bytes of no format.
TEST_F(MeshFileRefusal, GltfUrisArePercentDecodedAndStillCannotLeaveTheFolder) {
    // The triangle of `kTriangleUri` as a file of its own, under names as Blender writes them into URIs.
    const float triangle[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::string bytes(reinterpret_cast<const char*>(triangle), sizeof(triangle));
    write(file("my scene.bin"), bytes);
    write(file("Möbel/grün.bin"), bytes);
    write(file("wood tex.png"), "grain");
    write(folder / "out" / "outside.bin", bytes);
    fs::create_directories(folder / "in");
    const struct {
        const char* file;
        std::string text;
        size_t members;             ///< The root layer and the images, for a file that reads.
        const char* refusal;        ///< What the refusal says, for one that does not.
        const char* note = nullptr; ///< What the reader tells of a file that reads, but not whole.
    } cases[] = {
        {"spaces.gltf", gltf("my%20scene.bin", "wood%20tex.png"), 2, nullptr},
        {"utf8.gltf", gltf("M%C3%B6bel/gr%C3%BCn.bin"), 1, nullptr},
        {"query.gltf", gltf("my%20scene.bin?x=1", "wood%20tex.png?v=2"), 2, nullptr},
        {"fragment.gltf", gltf("my%20scene.bin#part", "wood%20tex.png#frag"), 2, nullptr},
        {"missing.gltf", gltf("my%20scene.bin", "bark.png"), 1, nullptr, "bark.png is missing"},
        // Images are named as the file names them, or by their place in it.
        {"base64.gltf", gltf("my%20scene.bin", "data:image/png;base64,@@not*base64"), 1, nullptr,
         "image 1 of the file holds no PNG or JPEG data, and is left out"},
        {"base64-named.gltf", gltf("my%20scene.bin", R"(data:image/png;base64,@@not*base64", "name": "bark)"), 1,
         nullptr, "image “bark” holds no PNG or JPEG data, and is left out"},
        // Base64 of a length that no bytes give: a PNG's signature without its last character.
        {"base64-length.gltf", gltf("my%20scene.bin", "data:image/png;base64,iVBORw0KGgo"), 1, nullptr,
         "image 1 of the file is base64 of a length that no bytes give, and is left out"},
        {"base64-length.glb", glb(gltf("BIN", R"(data:image/png;base64,iVBORw0KGgo", "name": "leaf)"), bytes), 1,
         nullptr, "image “leaf” is base64 of a length that no bytes give, and is left out"},
        {"in/climbing.gltf", gltf("%2e%2e%2fout%2Foutside.bin"), 0, "outside.bin lies outside the folder"},
        {"nul.gltf", gltf("my%20scene.bin%00.txt"), 0, "holds an encoded NUL"},
    };
    for (const auto& c : cases) {
        write(file(c.file), c.text);
        auto read = readMeshFile(file(c.file));
        if (c.refusal) {
            ASSERT_FALSE(read) << c.file;
            EXPECT_TRUE(has(read.error(), c.refusal)) << c.file << ": " << read.error();
            continue;
        }
        ASSERT_TRUE(read) << c.file << ": " << read.error();
        EXPECT_EQ(packageMembers(file(c.file)), c.members) << c.file;
        const std::vector<std::string>& notes = (*read)->readNotes();
        EXPECT_EQ(notes.size(), c.note ? 1u : 0u) << c.file;
        if (c.note && !notes.empty()) EXPECT_TRUE(has(notes.front(), c.note)) << c.file << ": " << notes.front();
    }
}

/// A package of a triangle whose member names are then written over byte for byte, as a hand-made file would have
/// them; `renamed` pairs names of the same length.
void writeRenamedPackage(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& renamed) {
    const std::string layer = fmt::format("#usda 1.0\n{}\n", kUsdTriangle);
    usd::ZipFileWriter package;
    for (const auto& [name, replacement] : renamed)
        EXPECT_TRUE(package.addBytes(name, std::as_bytes(std::span(layer))));
    EXPECT_TRUE(package.save(path.string()));
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    for (const auto& [name, replacement] : renamed)
        for (size_t at = bytes.find(name); at != std::string::npos; at = bytes.find(name, at + 1))
            bytes.replace(at, name.size(), replacement);
    write(path, bytes);
}

// Each refusal says what is wrong with the file, and an import that leaves a texture out says which.
TEST_F(MeshFileRefusal, RefusedFilesSayWhatIsWrongAndLeftOutTexturesAreNamed) {
    formats::registerMeshReaders(usd::formatRegistry());
    // An index past the vertices; the material library that it names is missing, which alone only warns.
    write(file("bad-index.obj"), "mtllib missing.mtl\nusemtl m\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n");
    // A binary STL whose header counts five triangles and which holds two.
    std::string stl(80, ' ');
    const uint32_t counted = 5;
    stl.append(reinterpret_cast<const char*>(&counted), sizeof(counted));
    stl.append(2 * 50, '\0');
    write(file("count.stl"), stl);
    // One that counts two triangles and holds three.
    std::string longer(80, ' ');
    const uint32_t two = 2;
    longer.append(reinterpret_cast<const char*>(&two), sizeof(two));
    longer.append(3 * 50, '\0');
    write(file("long.stl"), longer);
    // The same, under a header that begins with "solid", as many programs write their binary files.
    write(file("solid-header.stl"), "solid exported" + longer.substr(14));
    // A face of more corners than the reader takes.
    std::string manyCorners, face = "f";
    for (int corner = 1; corner <= 40'000; ++corner) {
        manyCorners += fmt::format("v {} {} 0\n", corner % 200, corner / 200);
        face += fmt::format(" {}", corner);
    }
    write(file("huge-face.obj"), manyCorners + face + "\n");
    writeRenamedPackage(folder / "climbing.usdz", {{"xx/root.usda", "../root.usda"}});
    writeRenamedPackage(folder / "absolute.usdz", {{"xroot.usda", "/root.usda"}});
    // A few kilobytes that deflate to a hundred megabytes.
    const std::string bomb = file("bomb.usdz");
    ASSERT_EQ(morvane::platform::ChildProcess::start(
                  {.arguments = {"python3", "-c",
                                 "import sys, zipfile\n"
                                 "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as package:\n"
                                 "    package.writestr('root.usda', '#usda 1.0\\n' + ' ' * 100_000_000)\n",
                                 bomb}})
                  ->wait(std::chrono::seconds(30)),
              0);
    ASSERT_LT(fs::file_size(bomb), 1'000'000u);
    write(folder / "out" / "outside.usda", fmt::format("#usda 1.0\n{}\n", kUsdTriangle));
    write(file("gprims.usda"),
          "#usda 1.0\ndef Xform \"World\" {\n    def Sphere \"Ball\" {}\n    def Cube \"Box\" {}\n}\n");
    write(folder / "in" / "referencing.usda",
          "#usda 1.0\n(\n    subLayers = [@../out/outside.usda@]\n)\ndef Xform \"Chair\" (payload = "
          "@../out/outside.usda@) {}\n");
    // Files that hold no mesh: only comments, only points, only a solid of no facet.
    write(file("comments.obj"), "# exported with nothing in it\n# by a program that writes a header anyway\n");
    write(file("points.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n");
    write(file("empty-solid.stl"), "solid nothing\nendsolid nothing\n");
    write(file("empty.obj"), "");
    write(file("no-scene.gltf"), R"({"asset": {"version": "2.0"}})");

    const struct {
        std::string file;
        const char* id;
        const char* says;
    } cases[] = {
        {"bad-index.obj", "Error.ImportFormat_ss",
         "line 6 of bad-index.obj names vertex 9, but the file defines 3 vertices"},
        {"count.stl", "Error.ImportFormat_ss",
         "count.stl counts 5 triangles, so it should hold 334 bytes, but it holds 184"},
        {"long.stl", "Error.ImportFormat_ss",
         "long.stl counts 2 triangles, so it should hold 184 bytes, but it holds 234: 50 bytes follow its last "
         "triangle"},
        {"solid-header.stl", "Error.ImportFormat_ss",
         "solid-header.stl counts 2 triangles, so it should hold 184 bytes, but it holds 234: 50 bytes follow its "
         "last triangle"},
        {"huge-face.obj", "Error.ImportFormat_ss", "Face 0 has too many vertices: 40000"},
        {"climbing.usdz", "Error.ImportFormat_ss",
         "as USDZ: climbing.usdz: the member name \"../root.usda\" leads outside"},
        {"absolute.usdz", "Error.ImportFormat_ss",
         "as USDZ: absolute.usdz: the member name \"/root.usda\" leads outside"},
        {"bomb.usdz", "Error.ImportFormat_ss", "as USDZ: bomb.usdz: the member root.usda is compressed"},
        {"in/referencing.usda", "Error.NothingToImportOutside_s", "takes its content from ../out/outside.usda"},
        {"gprims.usda", "Error.NothingToImportTypes_s", "only prims of the kinds Sphere, Cube, which are not read"},
        {"comments.obj", "Error.ImportFormat_ss", "as OBJ: the file holds no mesh that can be read"},
        {"points.obj", "Error.ImportFormat_ss", "as OBJ: the file holds no mesh that can be read"},
        {"empty-solid.stl", "Error.ImportFormat_ss", "as STL: the file holds no mesh that can be read"},
        {"empty.obj", "Error.ImportFormat_ss", "as OBJ: the file holds no mesh that can be read"},
        {"no-scene.gltf", "Error.ImportFormat_ss", "as glTF: the file holds no mesh that can be read"},
    };
    for (const auto& c : cases) {
        ImportOptions options;
        options.path = morvane::Path::external(file(c.file));
        auto imported = importMesh(options);
        ASSERT_FALSE(imported.ok()) << c.file;
        EXPECT_TRUE(imported.error().is(c.id)) << c.file << ": " << imported.error().text();
        EXPECT_TRUE(has(imported.error().text(), c.says)) << c.file << ": " << imported.error().text();
    }

    write(file("texture.usda"), fmt::format(R"(#usda 1.0
def Xform "Chair" {{
    {}
}}
def Shader "Texture" {{
    uniform token info:id = "UsdUVTexture"
    asset inputs:file = @../wood.png@
}}
)",
                                            kUsdTriangle));
    ImportOptions options;
    options.path = morvane::Path::external(file("texture.usda"));
    auto tracker = std::make_shared<ImportProgressTracker>(options);
    ASSERT_TRUE(importMesh(options, tracker).ok());
    EXPECT_EQ(tracker->leftOut(), std::vector<std::string>{"../wood.png"});

    // What a file that still comes in lost on the way reaches the tracker's warnings, which the user sees.
    write(file("lost.gltf"), gltf(kTriangleUri, "bark.png"));
    write(file("bow-tie.obj"), "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 2 1 4\n");
    // The reader looks for a library named after the file when the one named is missing; only that one is told of.
    write(file("lost-library.obj"), "mtllib wood.mtl\nusemtl oak\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    for (const auto& [name, says] : {std::pair{"lost.gltf", "bark.png is missing"},
                                     {"bow-tie.obj", "faces that name one point more than once were left out (1)"},
                                     {"lost-library.obj", "wood.mtl is missing"}}) {
        ImportOptions lossy;
        lossy.path = morvane::Path::external(file(name));
        auto warned = std::make_shared<ImportProgressTracker>(lossy);
        ASSERT_TRUE(importMesh(lossy, warned).ok()) << name;
        const std::vector<morvane::LocId> warnings = warned->warnings();
        ASSERT_EQ(warnings.size(), 1u) << name;
        EXPECT_TRUE(has(warnings.front().text(), says)) << name << ": " << warnings.front().text();
    }
}

} // namespace
} // namespace meshio
