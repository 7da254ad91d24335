#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "engine/core/memory/ZipCompression.h"
#include "engine/mesh/MeshFile.h"
#include "engine/mesh/testing/TorusMesh.h"
#include "engine/reflect/SerializationContext.h"
#include "engine/reflect/SerializationContextPacket.h"
#include "engine/reflect/ValueCodec.h"
#include "engine/resource/ResRef.h"
#include "engine/resource/ResourceRecord.h"
#include "engine/resource/tests/ResourceFixture.h"
#include "tests/support/LogCapture.h"

namespace morvane {
namespace {

MeshData twoTori(uint32_t segments) {
    MeshData data{.materials = {Path{PathRoot::RawAssetsDirectory, "materials/white"}, std::nullopt},
                  .locators = {{"grip", Pose::fromPosition({1, 2, 3}), {"a", "default"}}}};
    test::addTorus(data, {}, 1, 0.25f, segments, 0);
    test::addTorus(data, {0, 0, 4}, 1, 0.25f, segments, 1);
    return data;
}

TEST(Mesh, ResourcesStoredAsStaticMeshesResolveAsMeshes) {
    SerializationContextPacket packet;
    for (const std::string_view stored : {"StaticMesh", "Mesh"}) {
        ResourceType& entry = packet.resourceTypes.emplace_back();
        entry.typeName = stored;
        entry.path = Path(PathRoot::RawAssetsDirectory, "models/a");
    }
    std::vector<std::string> asked;
    SerializationContext().restore(packet, [&](std::string_view typeName, const ResourceType&) {
        asked.emplace_back(typeName);
        return Any(0);
    });
    EXPECT_EQ(asked, (std::vector<std::string>{"Mesh", "Mesh"}));
}

TEST(Mesh, QueriesOnAReopenedMeshFindTheAnalyticSurface) {
    const std::unique_ptr<Mesh> mesh = decodeMeshFile(encodeMeshFile(twoTori(128)));
    ASSERT_TRUE(mesh);
    std::mt19937 random(1);
    std::uniform_real_distribution<float> offset(-1.5f, 1.5f);
    for (int i = 0; i < 200; ++i) {
        const Vec3 point{offset(random), offset(random), offset(random)};
        const float expected = std::abs(std::hypot(length(point.xy()) - 1, point.z) - 0.25f);
        EXPECT_NEAR(mesh->closestPoint(point + Vec3{0, 0, i % 2 * 4.f})->distance, expected, 1e-3f);
    }
    EXPECT_NEAR(mesh->raycast({{1, 0, 10}, {0, 0, -1}})->distance, 5.75f, 1e-3f);
    EXPECT_FALSE(mesh->raycast({{0, 0, 10}, {0, 0, -1}}));
    EXPECT_FALSE(mesh->closestPoint({}, 0.7f));
    EXPECT_TRUE(mesh->findLocator("grip") && !mesh->findLocator("Grip"));
    EXPECT_FALSE(Mesh({}).raycast({{}, {0, 0, 1}}));
}

TEST(Mesh, TheQueryStructureIsBuiltOnceOnFirstNeedWhicheverThreadsAsk) {
    const Mesh idle(twoTori(64));
    EXPECT_FALSE(idle.queriesReady());
    idle.prepareQueries();
    EXPECT_TRUE(idle.queriesReady());

    const Mesh mesh(twoTori(64));
    EXPECT_FALSE(mesh.queriesReady());
    std::vector<std::optional<Mesh::SurfacePoint>> hits(8), nearest(8);
    {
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
            EXPECT_NEAR(nearest[i]->distance, std::hypot(1.f, 0.5f) - 0.25f, 5e-3f);
        } else {
            ASSERT_TRUE(hits[i]);
            EXPECT_NEAR(hits[i]->distance, 5.75f, 1e-3f);
        }
}

TEST(Mesh, TheQueryStructuresMemoryIsKnownOnceBuiltAndFollowsTheTriangles) {
    const Mesh small(twoTori(64)), large(twoTori(256)), unmeasured(twoTori(64));
    EXPECT_EQ(small.queryBytes(), 0u);
    {
        const Mesh::QueryBytesMeasurement measurement;
        small.prepareQueries();
        large.prepareQueries();
    }
    // Built side by side with whatever else builds, it is not measured.
    unmeasured.prepareQueries();
    EXPECT_TRUE(unmeasured.queriesReady());
    EXPECT_EQ(unmeasured.queryBytes(), 0u);
    const auto triangles = [](const Mesh& mesh) { return mesh.data().indices.size() / 3; };
    ASSERT_EQ(triangles(large), 16 * triangles(small));
    // More than the triangle list that the scene shares: the device's own tree is counted too.
    for (const Mesh* mesh : {&small, &large})
        EXPECT_GT(mesh->queryBytes(), 2 * triangles(*mesh) * 3 * sizeof(uint32_t));
    const double growth = double(large.queryBytes()) / double(small.queryBytes());
    EXPECT_GT(growth, 8);
    EXPECT_LT(growth, 32);
}

TEST(Mesh, VerticesBeyondWhatThirtyTwoBitCountsHoldAreRefusedWithTheirReason) {
    constexpr uint64_t most = MeshData::kMaxVertexCount;
    const struct {
        uint64_t existing, added;
        bool accepted;
    } cases[] = {{0, most, true},      {most - 5, 5, true},    {most - 5, 6, false},   {0, most + 1, false},
                 {most + 1, 0, false}, {1, UINT64_MAX, false}, {UINT64_MAX, 1, false}, {0, 0, true}};
    for (const auto& c : cases) {
        test::LogCapture log(LogLevel::Severe);
        EXPECT_EQ(MeshData::acceptsVertices(c.existing, c.added), c.accepted) << c.existing << " + " << c.added;
        EXPECT_EQ(log.contains("We don't support static meshes as big as 4.3 billion vertices"), !c.accepted);
    }
}

TEST(MeshFile, AMeshSurvivesWithAndWithoutCompression) {
    for (const auto& [segments, tag] : {std::pair{3u, 0x00}, {64u, 0x80}}) {
        const std::vector<uint8_t> file = encodeMeshFile(twoTori(segments));
        EXPECT_EQ(file[0], tag);
        EXPECT_TRUE(decodeMeshFile(file)->data() == twoTori(segments));
    }
}

TEST(MeshFile, AMaterialInMemoryIsStoredAsWhite) {
    MeshData data = twoTori(3);
    data.materials[0] = Path{PathRoot::InMemory, "made"};
    EXPECT_TRUE(decodeMeshFile(encodeMeshFile(data))->data() == twoTori(3));
}

TEST(MeshFile, AnOldFileKeepsAnOddNumberOfShortIndices) {
    BinaryArchiveWriter out;
    const auto write = [&](const auto&... values) { (out.write(values), ...); };
    write(1005, 1u, 0, 0u, 3u, 0u, Vec3{}, Vec3{1, 1, 0}, Vec3{}, Vec3{1, 1, 0}, 0u, 0u, 5123u, 3u, 3u, 6u, 96u);
    const uint16_t indices[] = {2, 0, 1};
    const RigidVertex vertices[] = {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}};
    out.append(indices, sizeof indices);
    out.append(vertices, sizeof vertices);
    const std::vector<std::byte> archive = out.takeBytes();

    EXPECT_EQ(deserializeMesh(archive)->data().indices, (std::vector<uint32_t>{2, 0, 1}));
    EXPECT_FALSE(deserializeMesh(archive, 1020));
}

/// The import options block that files of versions 1013 to 1020 carry before their sub-meshes, filled as they hold it:
/// every entry a tag, an inline name and its value, the weld record nested with an end of its own.
std::vector<std::byte> filledOptionsBlock(std::string_view weldEntry = "positionTolerance") {
    std::vector<std::byte> bytes;
    const auto put = [&](auto value) {
        const auto* first = reinterpret_cast<const std::byte*>(&value);
        bytes.insert(bytes.end(), first, first + sizeof value);
    };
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
    entry("importScalar"), put(0.01f);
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
    const MeshData data = twoTori(3);
    const std::optional<std::vector<uint8_t>> current = ZipCompression::decompressWithHeader(encodeMeshFile(data));
    ASSERT_TRUE(current);
    // Version 1020 lays a mesh out as the current one does, with the options block after the version.
    const auto archive = [&](int32_t version, const std::vector<std::byte>& block) {
        std::vector<std::byte> bytes(sizeof version);
        std::memcpy(bytes.data(), &version, sizeof version);
        bytes.insert(bytes.end(), block.begin(), block.end());
        const auto rest = std::as_bytes(std::span(*current)).subspan(sizeof version);
        bytes.insert(bytes.end(), rest.begin(), rest.end());
        return bytes;
    };
    const std::unique_ptr<Mesh> old = deserializeMesh(archive(1020, filledOptionsBlock()));
    ASSERT_TRUE(old);
    EXPECT_TRUE(old->data() == data);

    const test::LogCapture log;
    // A block that names what the options never held cannot be stepped over, and a current file holds none.
    EXPECT_FALSE(deserializeMesh(archive(1020, filledOptionsBlock("weldTolerance"))));
    EXPECT_FALSE(deserializeMesh(archive(1021, filledOptionsBlock())));
    EXPECT_TRUE(log.contains("Failed to deserialize mesh"));
}

TEST(MeshFile, SubsetNamesAreCutToTheirFieldAndUnknownTagsRefused) {
    MeshData data = twoTori(3);
    data.subsets[1].name = std::string(300, 'n');
    std::vector<uint8_t> file = encodeMeshFile(data);
    EXPECT_EQ(decodeMeshFile(file)->data().subsets[1].name, std::string(255, 'n'));

    file[0] = 0x01;
    const test::LogCapture log;
    EXPECT_FALSE(decodeMeshFile(file));
    EXPECT_TRUE(log.contains("Failed to decompress data for asset"));
}

TEST(MeshFile, DamageIsRefusedOrHarmless) {
    const std::vector<uint8_t> file = encodeMeshFile(twoTori(3));
    for (size_t size = 0; size < file.size(); ++size)
        EXPECT_FALSE(decodeMeshFile(std::span(file).first(size))) << size;

    for (size_t at = 0; at < file.size(); ++at) {
        std::vector<uint8_t> damaged = file;
        damaged[at] ^= 0xC1;
        if (const std::unique_ptr<Mesh> mesh = decodeMeshFile(damaged)) EXPECT_TRUE(mesh->data().isConsistent());
    }
}

class MeshResources : public ResourceFixture {
protected:
    void SetUp() override {
        ResourceFixture::SetUp();
        registerResourceTypes(*resources);
    }

    static const ResTypeManager& manager() { return *ResMan::instance()->findType(resourceTypeId<Mesh>())->manager; }
};

TEST_F(MeshResources, AMeshIsEmbeddedAsACurrentMeshFileLoadedOnDemand) {
    const std::vector<uint8_t> file = encodeMeshFile(twoTori(3));
    write(asset("models/tori.binmesh"), std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
    // One mesh comes from a file and is not loaded yet, the other was built in memory and has no file.
    for (const ResRef<Mesh>& mesh :
         {ResRef<Mesh>("models/tori"), resources->adopt(std::make_shared<Mesh>(twoTori(3)), "made")}) {
        const std::optional<InlineAsset> embedded = manager().inlineAssetData(mesh);
        ASSERT_TRUE(embedded);
        EXPECT_EQ(embedded->extension, "binmesh");
        const std::unique_ptr<Mesh> reopened = decodeMeshFile(
            {reinterpret_cast<const uint8_t*>(embedded->bytes.data()), embedded->bytes.size()}, kCurrentArchiveVersion);
        ASSERT_TRUE(reopened);
        EXPECT_TRUE(reopened->data() == twoTori(3));
    }

    const test::LogCapture log;
    const ResRef<Mesh> absent("models/absent");
    EXPECT_FALSE(manager().inlineAssetData(absent));
    EXPECT_TRUE(absent.record()->hasFailed());
    EXPECT_TRUE(log.contains("Unable to find loader for Mesh resource at path 'models/absent'."));
    EXPECT_FALSE(manager().inlineAssetData(ResRef<Mesh>()));
}

TEST_F(MeshResources, TheCacheKeepsOnlyCurrentMeshFiles) {
    const Mesh mesh(twoTori(3));
    const Path current = asset("cache/tori.binmesh");
    manager().saveCache(&mesh, current);
    const ResourceObject cached = manager().loadCache(current);
    ASSERT_TRUE(cached);
    EXPECT_TRUE(static_cast<const Mesh*>(cached.get())->data() == mesh.data());

    // The small file is stored plainly, so its version word follows the tag.
    std::string older = current.readAll().value();
    ASSERT_EQ(older[0], 0);
    const int32_t version = kCurrentArchiveVersion - 1;
    older.replace(1, sizeof(version), reinterpret_cast<const char*>(&version), sizeof(version));
    const Path old = write(asset("cache/old.binmesh"), older);
    const test::LogCapture log;
    EXPECT_FALSE(manager().loadCache(old));
    EXPECT_TRUE(log.contains("Failed to load"));
}

TEST_F(MeshResources, AnUnreadableFileIsReportedByItsPathAndAMissingOneNotAtAll) {
    std::vector<uint8_t> file = encodeMeshFile(twoTori(3));
    file[0] = 0x01;
    const Path unknownTag = write(asset("models/tagged.binmesh"),
                                  std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
    const Path empty = write(asset("models/empty.binmesh"), "");
    const test::LogCapture log;
    EXPECT_FALSE(loadMeshFile(unknownTag));
    EXPECT_FALSE(loadMeshFile(empty));
    EXPECT_TRUE(log.contains("Failed to decompress data for asset: " + unknownTag.relative()));
    EXPECT_TRUE(log.contains("Failed to decompress data for asset: " + empty.relative()));
    EXPECT_FALSE(log.contains("Failed to load"));

    const test::LogCapture missingLog;
    EXPECT_FALSE(loadMeshFile(asset("models/missing.binmesh")));
    EXPECT_TRUE(missingLog.lines().empty());
}

TEST_F(MeshResources, ALoadCancelledWhileItsFileWasReadGivesNothingAndSaysNothing) {
    const std::vector<uint8_t> file = encodeMeshFile(twoTori(3));
    const Path tori =
        write(asset("models/tori.binmesh"), std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
    const Cancellable cancellation;
    EXPECT_TRUE(loadMeshFile(tori, kOldestArchiveVersion, cancellation));
    cancellation.cancel();
    const test::LogCapture log;
    EXPECT_FALSE(loadMeshFile(tori, kOldestArchiveVersion, cancellation));
    // Not even a file too old for the caller is reported.
    EXPECT_FALSE(loadMeshFile(tori, kCurrentArchiveVersion + 1, cancellation));
    EXPECT_TRUE(log.lines().empty());
}

} // namespace
} // namespace morvane
