/*
 * Runs the mesh resource manager against files written to a fixture's asset folder: embedding a
 * mesh as bytes, caching it, reading mesh files and cancelling a read. Each test encodes the same
 * kind of small torus mesh, stores or damages the bytes, and asks the manager or the resource
 * system to read them back. Results are judged twice, by the mesh data and by the captured log,
 * since a missing or cancelled load must be told apart from a broken file.
 */
#include <gtest/gtest.h>

#include "engine/mesh/MeshFile.h"
#include "engine/mesh/testing/TorusMesh.h"
#include "engine/resource/ResRef.h"
#include "engine/resource/ResourceRecord.h"
#include "engine/resource/tests/ResourceFixture.h"
#include "tests/support/LogCapture.h"

namespace morvane {
namespace {

// The view borrows the vector's memory. A temporary vector passed here lives until the end of the
// full expression, so the view may be used within that call but not kept.
std::string_view textOf(const std::vector<uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

class MeshResources : public ResourceFixture {
protected:
    void SetUp() override {
        ResourceFixture::SetUp();
        registerResourceTypes(*resources);
    }

    // Dereferences the type lookup without a check, so it may be called only after SetUp has
    // registered the resource types.
    static const ResTypeManager& manager() { return *ResMan::instance()->findType(resourceTypeId<Mesh>())->manager; }
};

TEST_F(MeshResources, AMeshIsEmbeddedAsACurrentMeshFileLoadedOnDemand) {
    const std::vector<uint8_t> file = encodeMeshFile(test::twoTori(3));
    write(asset("models/tori.binmesh"), std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
    // One mesh comes from a file and is not loaded yet, the other was built in memory and has no file.
    for (const ResRef<Mesh>& mesh :
         {ResRef<Mesh>("models/tori"), resources->adopt(std::make_shared<Mesh>(test::twoTori(3)), "made")}) {
        const std::optional<InlineAsset> embedded = manager().inlineAssetData(mesh);
        ASSERT_TRUE(embedded);
        EXPECT_EQ(embedded->extension, "binmesh");
        const std::unique_ptr<Mesh> reopened = decodeMeshFile(
            {reinterpret_cast<const uint8_t*>(embedded->bytes.data()), embedded->bytes.size()}, kCurrentArchiveVersion);
        ASSERT_TRUE(reopened);
        EXPECT_TRUE(reopened->data() == test::twoTori(3));
    }

    const test::LogCapture log;
    const ResRef<Mesh> absent("models/absent");
    // Asking for the bytes is what triggers the load of an unloaded reference, which is why its
    // record shows the failure afterwards. A reference without a path, below, gives no bytes
    // either.
    EXPECT_FALSE(manager().inlineAssetData(absent));
    EXPECT_TRUE(absent.record()->hasFailed());
    EXPECT_TRUE(log.contains("Unable to find loader for Mesh resource at path 'models/absent'."));
    EXPECT_FALSE(manager().inlineAssetData(ResRef<Mesh>()));
}

TEST_F(MeshResources, TheCacheKeepsOnlyCurrentMeshFiles) {
    const Mesh mesh(test::twoTori(3));
    const Path current = asset("cache/tori.binmesh");
    manager().saveCache(&mesh, current);
    const ResourceObject cached = manager().loadCache(current);
    ASSERT_TRUE(cached);
    EXPECT_TRUE(static_cast<const Mesh*>(cached.get())->data() == mesh.data());

    // The small file is stored plainly, so its version word follows the tag.
    std::string older = current.readAll().value();
    ASSERT_EQ(older[0], 0);
    const int32_t version = kCurrentArchiveVersion - 1;
    // Byte 0 is the storage tag, so the version occupies bytes 1 to 4. Lowering it by one leaves
    // the rest of the file intact, so the age alone makes the cache refuse it.
    older.replace(1, sizeof(version), reinterpret_cast<const char*>(&version), sizeof(version));
    const Path old = write(asset("cache/old.binmesh"), older);
    const test::LogCapture log;
    EXPECT_FALSE(manager().loadCache(old));
    EXPECT_TRUE(log.contains("Failed to load"));
}

TEST_F(MeshResources, AnUnreadableFileIsReportedByItsPathAndAMissingOneNotAtAll) {
    std::vector<uint8_t> file = encodeMeshFile(test::twoTori(3));
    // Only the leading tag changes; the payload behind it stays a good mesh. The empty file has no
    // tag at all, and both end in the same decompression message.
    file[0] = 0x01;
    const Path unknownTag = write(asset("models/tagged.binmesh"),
                                  std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
    const Path empty = write(asset("models/empty.binmesh"), "");
    const test::LogCapture log;
    EXPECT_FALSE(MeshResourceManager::loadMeshFile(unknownTag));
    EXPECT_FALSE(MeshResourceManager::loadMeshFile(empty));
    EXPECT_TRUE(log.contains("Failed to decompress data for asset: " + unknownTag.relative()));
    EXPECT_TRUE(log.contains("Failed to decompress data for asset: " + empty.relative()));
    EXPECT_FALSE(log.contains("Failed to load"));

    const test::LogCapture missingLog;
    EXPECT_FALSE(MeshResourceManager::loadMeshFile(asset("models/missing.binmesh")));
    EXPECT_TRUE(missingLog.lines().empty());
}

TEST_F(MeshResources, ALoadCancelledWhileItsFileWasReadGivesNothingAndSaysNothing) {
    const std::vector<uint8_t> file = encodeMeshFile(test::twoTori(3));
    const Path tori =
        write(asset("models/tori.binmesh"), std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
    const Cancellable cancellation;
    // Loading once before the cancel proves that the file and the version bound are fine, so the
    // null results below come from the cancellation.
    EXPECT_TRUE(MeshResourceManager::loadMeshFile(tori, kOldestArchiveVersion, cancellation));
    cancellation.cancel();
    const test::LogCapture log;
    EXPECT_FALSE(MeshResourceManager::loadMeshFile(tori, kOldestArchiveVersion, cancellation));
    // Not even a file too old for the caller is reported.
    EXPECT_FALSE(MeshResourceManager::loadMeshFile(tori, kCurrentArchiveVersion + 1, cancellation));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(MeshResources, AMeshFileBesideASourceFileOfTheSameNameIsReadInItsPlace) {
    write(asset("models/chair.binmesh"), textOf(encodeMeshFile(test::twoTori(3))));
    // The text cannot be parsed as a model, so the import can only succeed by reading the mesh
    // file.
    write(asset("models/chair.glb"), "not a model");
    const ResRef<Mesh> chair = resources->getRef<Mesh>(asset("models/chair.glb"));
    const Mesh* mesh = resources->loadSync(chair);
    ASSERT_TRUE(mesh);
    EXPECT_TRUE(mesh->data() == test::twoTori(3));
}

} // namespace
} // namespace morvane
