/*
 * Feeds thousands of mutated copies of a manifest and of a tar archive to the loader and the
 * extractor, and checks that damage ends in one of the expected status codes. Both tests share one
 * loop: the mutator derives an input from a constant base, CaseBounds::measure takes the call
 * under test, and assertions look at the outcome. The archive test also plants a link that leads
 * out of the destination and checks after each case that nothing came through it.
 */
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "libs/ml/core/FileUtils.h"
#include "libs/ml/core/ModelMetadata.h"
#include "libs/ml/core/testing/HeapPeak.h"
#include "libs/ml/core/testing/Mutator.h"
#include "libs/ml/core/testing/ScratchFolder.h"
#include "libs/ml/core/testing/TarBuilder.h"

using namespace OrvelQuorra;
using OrvelQuorra::test::CaseBounds;
using OrvelQuorra::test::Mutator;
using OrvelQuorra::test::ScratchFolder;
using OrvelQuorra::test::TarBuilder;
namespace fs = std::filesystem;

namespace {

constexpr int kCases = 10'000;

// Well formed as it stands, with an empty target, an encrypted component, a tensor input, an image
// input and a tensor output, so that mutations can hit each of these parts.
const char* const kManifest = R"({"id": "m", "name": "encoder", "version": 3, "author": "a", "sdkVersion": "1",
  "description": "d", "targets": {"CoreML": {}, "WinML": {
    "components": [{"name": "secured_file", "path": "model.bin", "type": "model", "encryption": true}],
    "inputs": [{"name": "points", "required": true, "featureType": "tensor",
                "tensor": {"shape": [1, -1, 3], "dataType": "float"}},
               {"name": "image", "featureType": "image", "image": {"height": 224, "width": 224, "pixelType": "RGB"}}],
    "outputs": [{"name": "embedding", "featureType": "tensor", "tensor": {"shape": [1, 1024], "dataType": "float16"}}]
  }}})";

} // namespace

TEST(Mutations, DamagedManifestsLoadOrFailWithTheMetadataStatus) {
    ScratchFolder folder;
    const std::string path = folder / "manifest.json";
    Mutator mutator(45105);
    CaseBounds bounds;
    for (int i = 0; i < kCases; ++i) {
        const std::string text = mutator.mutate(kManifest);
        test::writeFile(path, text);
        bounds.measure([&] {
            ModelMetadata metadata;
            const QuorraStatus status = metadata.load(Filepath(path));
            ASSERT_TRUE(status.ok() || status.getCode() == MODELMETADATA_FAILURE) << status.getCode() << " " << text;
            // Only a manifest that loaded is validated. The result is dropped because either
            // answer is acceptable for a mutated manifest.
            if (status.ok()) {
                (void)metadata.validate(QuorraModelType::WinML);
            }
        });
        // A failed ASSERT inside the lambda leaves only the lambda, so the loop has to be ended
        // here.
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(Mutations, DamagedArchivesNeverWriteOutsideTheDestination) {
    ScratchFolder folder;
    const fs::path outside = folder.path() / "outside";
    const fs::path destination = folder.path() / "dest";
    fs::create_directories(outside);
    test::writeFile(outside / "victim", "keep");
    const std::vector<uint8_t> base = TarBuilder()
                                          .add({.name = "x", .type = 'x', .data = "30 path=model/long/name.bin\n"})
                                          .folder("model/")
                                          .folder("model/sub/")
                                          .file("model/a.bin", std::string(700, 'a'))
                                          .file("model/sub/b.bin", "b")
                                          .add({.name = "c.bin", .data = "c", .prefix = "model"})
                                          .file("model/l/x", "through the link")
                                          .end()
                                          .bytes();
    const std::string archive(base.begin(), base.end());
    Mutator mutator(45109);
    CaseBounds bounds;
    for (int i = 0; i < kCases; ++i) {
        fs::create_directories(destination / "model");
        // The base archive holds model/l/x, so following this link would put x into the outside
        // folder. create_symlink throws if the name is taken, which is why each round ends by
        // removing the destination.
        fs::create_symlink(outside, destination / "model/l");
        const std::string damaged = mutator.mutate(archive);
        // Exactly the archive's bytes, so that a read past them is caught.
        const std::vector<uint8_t> bytes(damaged.begin(), damaged.end());
        bounds.measure([&] {
            Filepath dir(destination.string());
            const STATUS_CODE code = FileUtils().extractTarball(bytes.data(), bytes.size(), dir).getCode();
            EXPECT_TRUE(code == OK || code == TAR_CHECKSUM_ERROR || code == TAR_READING_FAILURE || code == FILE_ERROR)
                << code;
        });
        // The scratch folder holds outside and dest, hence 2, and outside holds victim, hence 1. A
        // stray file raises a count; rereading victim catches an overwrite that leaves the counts
        // alone.
        ASSERT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2) << i;
        ASSERT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1) << i;
        ASSERT_EQ(test::readFile(outside / "victim"), "keep") << i;
        // remove_all deletes the link and not its target, so victim survives into the next round.
        fs::remove_all(destination);
    }
}
