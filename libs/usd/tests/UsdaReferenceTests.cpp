#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "libs/usd/Layer.h"
#include "libs/usd/Usda.h"
#include "libs/usd/tests/Fixtures.h"
#include "tests/support/UsdOracle.h"

namespace usd {
namespace {

namespace oracle = morvane::test::usd_oracle;
namespace fs = std::filesystem;

std::vector<oracle::Step> printEveryFixture() {
    std::vector<oracle::Step> steps;
    for (std::string_view name : testing::usdaFixtures)
        steps.push_back({.open = std::string(name), .print = true, .printLayer = true});
    return steps;
}

/// What the reference library prints of a layer, read by our reader, must be what we read from the same file.
void expectPrintoutsReadAs(const std::vector<oracle::StepResult>& results, const fs::path& folder) {
    ASSERT_EQ(results.size(), std::size(testing::usdaFixtures));
    for (std::size_t i = 0; i < results.size(); ++i) {
        const std::string name(testing::usdaFixtures[i]);
        const std::string path = (folder / name).string();
        EXPECT_TRUE(results[i].opened) << name << ": " << results[i].status;
        EXPECT_EQ(oracle::complaints(results[i]), std::vector<std::string>{}) << name;
        const auto ours = readUsdaFile(path);
        const auto theirs = readUsda(results[i].layerPrintout, path);
        ASSERT_TRUE(ours) << ours.error();
        ASSERT_TRUE(theirs) << name << ": " << theirs.error() << "\n" << results[i].layerPrintout;
        EXPECT_EQ(testing::layerDifferences(**ours, **theirs), "") << name << "\n" << results[i].layerPrintout;
        // Its flattened stage, with prototypes of instances and composed arcs, reads and writes back alike.
        const auto flattened = readUsda(results[i].printout, path);
        ASSERT_TRUE(flattened) << name << ": " << flattened.error() << "\n" << results[i].printout;
        const auto again = readUsda(writeUsda(**flattened), path);
        ASSERT_TRUE(again) << again.error();
        EXPECT_EQ(testing::layerDifferences(**flattened, **again), "") << name;
    }
}

// The reference library reads each fixture as we do, and reads our text of each as we wrote it.
TEST(UsdaReference, ReadsTheFixturesAndOurTextOfThemAsWeDo) {
    const fs::path fixtures = testing::fixturePath("");
    const fs::path output = fs::temp_directory_path() / "usda-reference-output";
    expectPrintoutsReadAs(oracle::runReference(fixtures, output, printEveryFixture()), fixtures);

    const fs::path written = fs::temp_directory_path() / "usda-reference-written";
    fs::remove_all(written);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(fixtures)) {
        if (!entry.is_regular_file()) continue;
        const fs::path target = written / fs::relative(entry.path(), fixtures);
        fs::create_directories(target.parent_path());
        if (entry.path().extension() != ".usda") {
            fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
            continue;
        }
        const auto layer = readUsdaFile(entry.path().string());
        ASSERT_TRUE(layer) << layer.error();
        std::ofstream(target) << writeUsda(**layer);
    }
    expectPrintoutsReadAs(oracle::runReference(written, output, printEveryFixture()), written);
    fs::remove_all(written);
}

} // namespace
} // namespace usd
