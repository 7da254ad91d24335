/*
 * Tests the mesh's spatial queries and the reading and writing of mesh files. The queries run on
 * tori, whose distances can be worked out by formula. The file tests send data through the encoder
 * or the old-layout writer and compare what the decoder gives back; others build or damage
 * archives byte by byte. Refusals are checked by a null mesh, in several cases together with the
 * logged reason, which a LogCapture made before the call collects.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

#include "engine/core/memory/ZipCompression.h"
#include "engine/mesh/MeshFile.h"
#include "engine/mesh/testing/OldMeshFile.h"
#include "engine/mesh/testing/TorusMesh.h"
#include "engine/reflect/SerializationContext.h"
#include "engine/reflect/SerializationContextPacket.h"
#include "engine/reflect/ValueCodec.h"
#include "tests/support/LogCapture.h"

namespace morvane {
namespace {

TEST(Mesh, ResourcesStoredAsStaticMeshesResolveAsMeshes) {
    SerializationContextPacket packet;
    for (const std::string_view stored : {"StaticMesh", "Mesh"}) {
        ResourceType& entry = packet.resourceTypes.emplace_back();
        entry.typeName = stored;
        entry.path = Path(PathRoot::RawAssetsDirectory, "models/a");
    }
    std::vector<std::string> asked;
    // The callback stands in for the loader and notes which type name it is asked for. Both
    // entries must arrive as "Mesh", whichever name was stored.
    SerializationContext().restore(packet, [&](std::string_view typeName, const ResourceType&) {
        asked.emplace_back(typeName);
        return Any(0);
    });
    EXPECT_EQ(asked, (std::vector<std::string>{"Mesh", "Mesh"}));
}

TEST(Mesh, QueriesOnAReopenedMeshFindTheAnalyticSurface) {
    const std::unique_ptr<Mesh> mesh = decodeMeshFile(encodeMeshFile(test::twoTori(128)));
    ASSERT_TRUE(mesh);
    std::mt19937 random(1);
    std::uniform_real_distribution<float> offset(-1.5f, 1.5f);
    for (int i = 0; i < 200; ++i) {
        const Vec3 point{offset(random), offset(random), offset(random)};
        // The distance to a torus of ring radius 1 and tube radius 0.25: first to the ring's
        // centre line, then less the tube. The origin gives |1 - 0.25| = 0.75.
        const float expected = std::abs(std::hypot(length(point.xy()) - 1, point.z) - 0.25f);
        // Odd rounds move the point up by 4, to the second torus, where the same distance holds.
        // The tolerance covers the flat facets, which with 128 segments lie less than 0.0005
        // inside the true surface.
        EXPECT_NEAR(mesh->closestPoint(point + Vec3{0, 0, i % 2 * 4.f})->distance, expected, 1e-3f);
    }
    // Down from z = 10 onto the upper torus, whose top is at 4 + 0.25.
    EXPECT_NEAR(mesh->raycast({{1, 0, 10}, {0, 0, -1}})->distance, 5.75f, 1e-3f);
    // Along the axis the ray passes through both holes.
    EXPECT_FALSE(mesh->raycast({{0, 0, 10}, {0, 0, -1}}));
    // The nearest surface is 0.75 from the origin, beyond the limit of 0.7.
    EXPECT_FALSE(mesh->closestPoint({}, 0.7f));
    EXPECT_TRUE(mesh->findLocator("grip") && !mesh->findLocator("Grip"));
    // A mesh without triangles answers with no hit.
    EXPECT_FALSE(Mesh({}).raycast({{}, {0, 0, 1}}));
}

TEST(Mesh, TheQueryStructureIsBuiltOnceOnFirstNeedWhicheverThreadsAsk) {
    const Mesh idle(test::twoTori(64));
    EXPECT_FALSE(idle.queriesReady());
    idle.prepareQueries();
    EXPECT_TRUE(idle.queriesReady());

    const Mesh mesh(test::twoTori(64));
    EXPECT_FALSE(mesh.queriesReady());
    // Each thread writes only to its own element, so the results need no lock.
    std::vector<std::optional<Mesh::SurfacePoint>> hits(8), nearest(8);
    {
        // The threads join at the end of this scope, before the results are read. None of them
        // prepares the queries first, so the calls themselves have to start the build and share
        // it.
        std::vector<std::jthread> threads;
        for (size_t i = 0; i < hits.size(); ++i)
            threads.emplace_back([&, i] {
                if (i % 2)
                    nearest[i] = mesh.closestPoint({0, 0, 4.5f});
                else
                    hits[i] = mesh.raycast({{1, 0, 10}, {0, 0, -1}});
            });
    }
    EXPECT_TRUE(mesh.queriesReady());
    for (size_t i = 0; i < hits.size(); ++i)
        if (i % 2) {
            ASSERT_TRUE(nearest[i]);
            // The point is 0.5 above the upper torus's centre, so the distance is about 1.118 -
            // 0.25 = 0.868. The tolerance is wider than for 128 segments because 64 give coarser
            // facets.
            EXPECT_NEAR(nearest[i]->distance, std::hypot(1.f, 0.5f) - 0.25f, 5e-3f);
        } else {
            ASSERT_TRUE(hits[i]);
            EXPECT_NEAR(hits[i]->distance, 5.75f, 1e-3f);
        }
}

TEST(Mesh, TheQueryStructuresMemoryIsKnownOnceBuiltAndFollowsTheTriangles) {
    const Mesh small(test::twoTori(64)), large(test::twoTori(256)), unmeasured(test::twoTori(64));
    EXPECT_EQ(small.queryBytes(), 0u);
    {
        // Must be alive while the structures are built: the mesh prepared after this scope reports
        // 0 bytes although its queries are ready.
        const Mesh::QueryBytesMeasurement measurement;
        small.prepareQueries();
        large.prepareQueries();
    }
    // Built side by side with whatever else builds, it is not measured.
    unmeasured.prepareQueries();
    EXPECT_TRUE(unmeasured.queriesReady());
    EXPECT_EQ(unmeasured.queryBytes(), 0u);
    const auto triangles = [](const Mesh& mesh) { return mesh.data().indices.size() / 3; };
    // A torus has two triangles for each pair of ring and tube steps: 8,192 for 64 segments and
    // 131,072 for 256.
    ASSERT_EQ(triangles(large), 16 * triangles(small));
    // More than the triangle list that the scene shares: the device's own tree is counted too.
    for (const Mesh* mesh : {&small, &large})
        EXPECT_GT(mesh->queryBytes(), 2 * triangles(*mesh) * 3 * sizeof(uint32_t));
    // Sixteen times the triangles should take about sixteen times the memory; a factor of two
    // either way is allowed for what does not grow in step.
    const double growth = double(large.queryBytes()) / double(small.queryBytes());
    EXPECT_GT(growth, 8);
    EXPECT_LT(growth, 32);
}

TEST(Mesh, VerticesBeyondWhatThirtyTwoBitCountsHoldAreRefusedWithTheirReason) {
    // The cases sit on both sides of the limit. Those with UINT64_MAX have a sum that wraps round
    // to 0, so a check that merely added the two numbers would accept them.
    constexpr uint64_t most = MeshData::kMaxVertexCount;
    const struct {
        uint64_t existing, added;
        bool accepted;
    } cases[] = {{0, most, true},      {most - 5, 5, true},    {most - 5, 6, false},   {0, most + 1, false},
                 {most + 1, 0, false}, {1, UINT64_MAX, false}, {UINT64_MAX, 1, false}, {0, 0, true}};
    for (const auto& c : cases) {
        // A new capture for each case, so that a message from an earlier refusal cannot count for
        // this one.
        test::LogCapture log(LogLevel::Severe);
        EXPECT_EQ(MeshData::acceptsVertices(c.existing, c.added), c.accepted) << c.existing << " + " << c.added;
        EXPECT_EQ(log.contains("We don't support static meshes as big as 4.3 billion vertices"), !c.accepted);
    }
}

TEST(MeshFile, AMeshSurvivesWithAndWithoutCompression) {
    // The small mesh is stored as it is, with tag 0x00; the large one is compressed, with tag
    // 0x80.
    for (const auto& [segments, tag] : {std::pair{3u, 0x00}, {64u, 0x80}}) {
        const std::vector<uint8_t> file = encodeMeshFile(test::twoTori(segments));
        EXPECT_EQ(file[0], tag);
        EXPECT_TRUE(decodeMeshFile(file)->data() == test::twoTori(segments));
    }
}

TEST(MeshFile, AMaterialInMemoryIsStoredAsWhite) {
    MeshData data = test::twoTori(3);
    // Slot 0 of the torus data names the white material already, so the file must read back as the
    // unchanged data.
    data.materials[0] = Path{PathRoot::InMemory, "made"};
    EXPECT_TRUE(decodeMeshFile(encodeMeshFile(data))->data() == test::twoTori(3));
}

TEST(MeshFile, AnOldFilesImagesAreFilesInMemoryWhileItsMeshLivesAndAreStoredAsWhite) {
    MeshData data = test::twoTori(3);
    // The old writer stores no locators, so they would spoil the comparison below.
    data.locators.clear();
    // One extension has its dot and the other has none, and the slots are out of order. The data
    // must come back just so, while the image paths below all get a dot.
    data.inlineTextures = {{1, "png", {std::byte{1}, std::byte{2}}}, {0, ".jpg", {std::byte{3}}}};
    // One version from before the options block, one with it, and one that stores subsets too.
    for (const int32_t version : {1010, 1013, 1020}) {
        const std::unique_ptr<Mesh> mesh = decodeMeshFile(test::oldMeshFileWithImages(data, version));
        ASSERT_TRUE(mesh) << version;
        EXPECT_TRUE(mesh->data() == data) << version;
    }
    std::unique_ptr<Mesh> mesh = decodeMeshFile(test::oldMeshFileWithImages(data));
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->data().inlineTextures, data.inlineTextures);
    // Version 1012 stores no subsets, yet the two sub-meshes come back with two.
    EXPECT_EQ(mesh->data().subsets.size(), 2u);
    const std::vector<Mesh::InlineTextureAsset> images = mesh->inlineTextureAssets();
    ASSERT_EQ(images.size(), 2u);
    const struct {
        uint32_t slot;
        std::string_view extension, bytes;
    } expected[] = {{1, ".png", "\x01\x02"}, {0, ".jpg", "\x03"}};
    for (size_t i = 0; i < images.size(); ++i) {
        EXPECT_EQ(images[i].materialIndex, expected[i].slot);
        EXPECT_EQ(images[i].image.root(), PathRoot::InMemory);
        EXPECT_TRUE(images[i].image.hasExtension(expected[i].extension)) << images[i].image.relative();
        EXPECT_EQ(images[i].image.readAll(), expected[i].bytes);
    }

    // Current files hold no images: their slots name the white material, one warning for each.
    const test::LogCapture log;
    const std::unique_ptr<Mesh> saved = decodeMeshFile(encodeMeshFile(mesh->data()));
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->data().inlineTextures.empty());
    EXPECT_TRUE(saved->inlineTextureAssets().empty());
    // Slot 1 had no material at all, but its image makes it white as well.
    const std::optional<Path> white = Path{PathRoot::RawAssetsDirectory, "materials/white"};
    EXPECT_EQ(saved->data().materials, (std::vector{white, white}));
    EXPECT_EQ(std::ranges::count_if(
                  log.lines(),
                  [](const std::string& line) {
                      return line.find("Support for inlineDiffuseTextures/kInlineMaterials was removed") != line.npos;
                  }),
              2);

    // The list of images is still held here, and does not keep the files alive: they go with the
    // mesh.
    mesh.reset();
    for (const Mesh::InlineTextureAsset& image : images)
        EXPECT_FALSE(image.image.isFile());

    // An image for a slot that the file does not have spoils the file.
    data.inlineTextures[0].materialIndex = 2;
    const test::LogCapture refused;
    EXPECT_FALSE(decodeMeshFile(test::oldMeshFileWithImages(data)));
    EXPECT_TRUE(refused.contains("Failed to deserialize mesh"));
}

TEST(MeshFile, ASubMeshsFlagIsKeptAndFilesWithoutItMarkASubMeshThatStepsBackALittle) {
    // Each sub-mesh draws one triangle; its base vertex steps back from the last one's by 5, 1, 0, -7 and 4.
    MeshData data;
    data.vertices.resize(10);
    for (const int32_t base : {6, 1, 0, 0, 7, 3}) {
        data.submeshes.push_back({.baseVertex = base, .firstIndex = uint32_t(data.indices.size()), .indexCount = 3});
        data.indices.insert(data.indices.end(), {0, 1, 2});
    }
    const auto flags = [](const Mesh& mesh) {
        std::vector<int> flags;
        for (const MeshData::SubMesh& submesh : mesh.data().submeshes)
            flags.push_back(submesh.flag);
        return flags;
    };
    const std::unique_ptr<Mesh> old = decodeMeshFile(test::oldMeshFileWithImages(data, 1012));
    ASSERT_TRUE(old);
    // Worked out from the base vertices, as 1012 stores no flag: steps back of 1 and 4 are marked,
    // while 5, 0 and the step forward of 7 are not.
    EXPECT_EQ(flags(*old), (std::vector{0, 0, 1, 0, 0, 1}));

    // Files with the flag keep it as it was, in the byte after each sub-mesh's bounds.
    const std::vector<uint8_t> file = encodeMeshFile(old->data());
    // The offsets below hold only for an uncompressed archive.
    ASSERT_EQ(file[0], 0x00);
    // One tag byte, the version and the sub-mesh count put the first sub-mesh at byte 9. Four
    // 32-bit fields and six floats of bounds put its flag 40 bytes further on.
    constexpr size_t kFirstSubMesh = 1 + 2 * sizeof(uint32_t), kSubMeshSize = 44, kFlag = 40;
    for (size_t index = 0; index < data.submeshes.size(); ++index)
        EXPECT_EQ(int(file[kFirstSubMesh + index * kSubMeshSize + kFlag]), flags(*old)[index]) << index;
    const std::unique_ptr<Mesh> saved = decodeMeshFile(file);
    ASSERT_TRUE(saved);
    EXPECT_EQ(flags(*saved), flags(*old));
    // From 1013 the stored flag decides. Sub-mesh 2 steps back by 1 and would be marked by the
    // older rule, yet it has to stay 0.
    data.submeshes[1].flag = 1;
    const std::unique_ptr<Mesh> between = decodeMeshFile(test::oldMeshFileWithImages(data, 1013));
    ASSERT_TRUE(between);
    EXPECT_EQ(flags(*between), (std::vector{0, 1, 0, 0, 0, 0}));
}

TEST(MeshFile, AnOldFileKeepsAnOddNumberOfShortIndices) {
    BinaryArchiveWriter out;
    const auto write = [&](const auto&... values) { (out.write(values), ...); };
    // One sub-mesh of three indices, with no materials or locators. The last numbers say three
    // vertices, three indices, 6 bytes of indices and 96 of vertices. As 6 is not a multiple of
    // four, a reader that rounded it would take the vertices from the wrong place.
    write(1005, 1u, 0, 0u, 3u, 0u, Vec3{}, Vec3{1, 1, 0}, Vec3{}, Vec3{1, 1, 0}, 0u, 0u, 5123u, 3u, 3u, 6u, 96u);
    const uint16_t indices[] = {2, 0, 1};
    const RigidVertex vertices[] = {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}};
    out.append(indices, sizeof indices);
    out.append(vertices, sizeof vertices);
    const std::vector<std::byte> archive = out.takeBytes();

    // The short indices come back widened to 32 bits.
    EXPECT_EQ(MeshResourceManager::deserializeMesh(archive)->data().indices, (std::vector<uint32_t>{2, 0, 1}));
    // The same bytes are refused when the caller asks for at least version 1020.
    EXPECT_FALSE(MeshResourceManager::deserializeMesh(archive, 1020));
}

/// The import options block that files of versions 1013 to 1020 carry before their sub-meshes, filled as they hold it:
/// every entry a tag, an inline name and its value, the weld record nested with an end of its own.
std::vector<std::byte> filledOptionsBlock(std::string_view weldEntry = "positionTolerance") {
    std::vector<std::byte> bytes;
    const auto put = [&](auto value) {
        const auto* first = reinterpret_cast<const std::byte*>(&value);
        bytes.insert(bytes.end(), first, first + sizeof value);
    };
    // The name follows its length and has no terminator.
    const auto entry = [&](std::string_view name) {
        put(uint8_t{0xD4});
        put(uint16_t{0xFFFF});
        put(uint16_t(name.size()));
        for (const char c : name)
            put(c);
    };
    const uint8_t end = 0xC8;
    entry("normalize"), put(true);
    entry("positionOnly"), put(false);
    // The default is 1. If the reader applied this scale, the mesh would no longer equal the data
    // it was made from.
    entry("importScalar"), put(0.01f);
    // The nested record has no value of its own: its entries follow directly, up to the first end
    // marker.
    entry("weldOptions");
    entry(weldEntry), put(1e-4f);
    entry("uvTolerance"), put(0x1p-10f);
    entry("normalToleranceRadians"), put(0.01f);
    entry("tangentToleranceRadians"), put(0.02f);
    put(end);
    entry("mergeSubsets"), put(false);
    put(end);
    return bytes;
}

TEST(MeshFile, AFileOfTheOptionsVersionsIsReadWithItsFilledOptionsLeftOut) {
    const MeshData data = test::twoTori(3);
    // Takes the tag and compression off, leaving the archive that `deserializeMesh` expects.
    const std::optional<std::vector<uint8_t>> current = ZipCompression::decompressWithHeader(encodeMeshFile(data));
    ASSERT_TRUE(current);
    // Version 1020 lays a mesh out as the current one does, with the options block after the version.
    const auto archive = [&](int32_t version, const std::vector<std::byte>& block) {
        std::vector<std::byte> bytes(sizeof version);
        std::memcpy(bytes.data(), &version, sizeof version);
        bytes.insert(bytes.end(), block.begin(), block.end());
        // Skips the current version number, as the requested one has been written in its place.
        const auto rest = std::as_bytes(std::span(*current)).subspan(sizeof version);
        bytes.insert(bytes.end(), rest.begin(), rest.end());
        return bytes;
    };
    const std::unique_ptr<Mesh> old = MeshResourceManager::deserializeMesh(archive(1020, filledOptionsBlock()));
    ASSERT_TRUE(old);
    EXPECT_TRUE(old->data() == data);

    const test::LogCapture log;
    // A block that names what the options never held cannot be stepped over, and a current file holds none.
    EXPECT_FALSE(MeshResourceManager::deserializeMesh(archive(1020, filledOptionsBlock("weldTolerance"))));
    EXPECT_FALSE(MeshResourceManager::deserializeMesh(archive(1021, filledOptionsBlock())));
    EXPECT_TRUE(log.contains("Failed to deserialize mesh"));
}

TEST(MeshFile, SubsetNamesAreCutToTheirFieldAndUnknownTagsRefused) {
    MeshData data = test::twoTori(3);
    data.subsets[1].name = std::string(300, 'n');
    std::vector<uint8_t> file = encodeMeshFile(data);
    // The name field has 256 bytes and the last stays zero to end the name, so 255 letters of 300
    // remain.
    EXPECT_EQ(decodeMeshFile(file)->data().subsets[1].name, std::string(255, 'n'));

    // Neither of the tags that the encoder writes, so decoding stops before the archive is looked
    // at.
    file[0] = 0x01;
    const test::LogCapture log;
    EXPECT_FALSE(decodeMeshFile(file));
    EXPECT_TRUE(log.contains("Failed to decompress data for asset"));
}

TEST(MeshFile, DamageIsRefusedOrHarmless) {
    const std::vector<uint8_t> file = encodeMeshFile(test::twoTori(3));
    // Every shorter beginning of the file, the empty one included, has to be refused.
    for (size_t size = 0; size < file.size(); ++size)
        EXPECT_FALSE(decodeMeshFile(std::span(file).first(size))) << size;

    for (size_t at = 0; at < file.size(); ++at) {
        std::vector<uint8_t> damaged = file;
        // Flips three bits of one byte at a time, the tag and the counts among them.
        damaged[at] ^= 0xC1;
        // A changed coordinate cannot be told from a real one, so a mesh may still come back; it
        // then has to pass `isConsistent`.
        if (const std::unique_ptr<Mesh> mesh = decodeMeshFile(damaged)) EXPECT_TRUE(mesh->data().isConsistent());
    }
}

} // namespace
} // namespace morvane
