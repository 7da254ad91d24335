/*
 * Exports one good file, then imports copies of it that are cut short or have random bytes
 * overwritten. A cut file must give an error, while one with changed bytes may still import, and
 * `expectContained` then bounds what may come out. A crash or an uncaught exception also fails
 * these tests.
 */
#include "exchange/volumes/tests/VolumeFileFixture.h"

#include "engine/core/PendingFile.h"

#include <random>

namespace zq::volumeio::test {
namespace {

using morvane::Path;

/// A damaged file gives a volume or an error, and never more than the file's own grids.
void expectContained(const morvane::ResultOf<std::vector<SculptStateAndInstances>>& imported, const std::string& what) {
    if (imported) {
        // The file holds one layer, so its colour grid must not turn up as a second volume.
        EXPECT_LE(imported->size(), 1u) << what;
        for (const SculptStateAndInstances& volume : *imported)
            EXPECT_TRUE(volume.instances.size() == 1 && volume.instances[0].isFinite()) << what;
    } else {
        EXPECT_NE(*imported.error().text(), 0) << what;
    }
}

TEST_F(VolumeFiles, DamagedFilesGiveAnErrorOrWhatTheyStillHold) {
    const auto sphere = runtime.makeLayer(morvane::test::analyticSphere(12), 100);
    meshio::ExportOptions options;
    options.colorFormat = meshio::ColorFormat::VertexOrMesh;
    const Path original = file("whole.vdb");
    ASSERT_TRUE(exportVolumes({{"S", sphere->publishedState(), morvane::Pose::identity()}}, original, options));
    const std::string bytes = *original.readAll();
    ASSERT_GT(bytes.size(), 4096u);

    const Path damaged = file("damaged.vdb");
    // The lengths start at 0, an empty file, and stay below the full size, so no round imports the
    // whole file.
    for (size_t length = 0; length < bytes.size(); length += 1024) {
        ASSERT_TRUE(morvane::replaceFile(damaged, std::string_view(bytes).substr(0, length)));
        const auto imported = importVolumes({.path = damaged});
        EXPECT_FALSE(imported) << "truncated to " << length;
    }

    // The fixed seed gives the same changes in each run, so the mutation number in a failure is
    // enough to repeat it.
    std::mt19937 random(36);
    for (int mutation = 0; mutation < 500; ++mutation) {
        std::string mutated = bytes;
        // One to eight bytes are written. They may fall on the same place or equal what was there,
        // so a successful import is no failure.
        const int changes = 1 + int(random() % 8);
        for (int change = 0; change < changes; ++change)
            mutated[random() % mutated.size()] = char(random());
        ASSERT_TRUE(morvane::replaceFile(damaged, mutated));
        expectContained(importVolumes({.path = damaged}), fmt::format("mutation {}", mutation));
    }
}

} // namespace
} // namespace zq::volumeio::test
