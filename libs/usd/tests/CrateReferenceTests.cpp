#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "libs/usd/Layer.h"
#include "libs/usd/Usda.h"
#include "libs/usd/Usdc.h"
#include "libs/usd/tests/Fixtures.h"
#include "libs/usd/tests/LayerFixtures.h"
#include "tests/support/UsdOracle.h"

namespace usd {
namespace {

namespace oracle = morvane::test::usd_oracle;
namespace fs = std::filesystem;

void writeFile(const fs::path& path, std::span<const std::byte> bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file) << path;
}

void writeText(const fs::path& path, std::string_view text) {
    writeFile(path, std::as_bytes(std::span(text)));
}

void writeCrate(const fs::path& path, const Layer& layer) {
    const Result<std::vector<std::byte>> bytes = writeUsdc(layer);
    ASSERT_TRUE(bytes) << bytes.error();
    writeFile(path, *bytes);
}

/// `fixture.usda` becomes `fixture.ours.usdc` beside it.
std::string oursName(std::string_view fixture) {
    return std::string(fixture.substr(0, fixture.size() - 5)) + ".ours.usdc";
}
std::string theirsName(std::string_view fixture) {
    return std::string(fixture.substr(0, fixture.size() - 5)) + ".theirs.usdc";
}

// Our crate files and the hand-written text of the same layers go to the reference library together: it must open ours
// without a word, print their root layers alike, and its own crate file of the text must read as the layer we built.
TEST(CrateReference, ReadsOurCrateFilesAsItsOwnAndWritesFilesThatWeRead) {
    const fs::path input = fs::temp_directory_path() / "crate-reference-input";
    const fs::path output = fs::temp_directory_path() / "crate-reference-output";
    writeText(input / "values.usda", test::valueLayerText());
    writeText(input / "arcs.usda", test::arcLayerText());
    writeText(input / "arcs-ref.usda", test::arcReferencedText());
    writeText(input / "arcs-sub.usda", test::arcSublayerText());
    writeText(input / "arcs-payload.usda", test::arcPayloadText());
    writeCrate(input / "ours-values.usdc", *test::valueLayer());
    writeCrate(input / "ours-arcs.usdc", *test::arcLayer());

    const std::vector<oracle::StepResult> results =
        oracle::runReference(input, output,
                             {{.open = "values.usda", .printLayer = true, .exportAs = "theirs-values.usdc"},
                              {.open = "ours-values.usdc", .printLayer = true},
                              {.open = "arcs.usda", .printLayer = true},
                              {.open = "ours-arcs.usdc", .printLayer = true}});
    ASSERT_EQ(results.size(), 4u);
    for (const oracle::StepResult& result : results)
        EXPECT_TRUE(result.opened) << result.status;
    EXPECT_EQ(oracle::complaints(results[1]), std::vector<std::string>{});
    EXPECT_EQ(oracle::complaints(results[3]), std::vector<std::string>{});
    EXPECT_EQ(results[1].layerPrintout, results[0].layerPrintout);
    EXPECT_EQ(results[3].layerPrintout, results[2].layerPrintout);

    Result<std::shared_ptr<Layer>> theirs = readUsdcFile((output / "theirs-values.usdc").string());
    ASSERT_TRUE(theirs) << theirs.error();
    // Export flattens the stage: the layer's documentation says where it came from, and properties go in an order of
    // the library's own, so both lists are compared sorted.
    const std::shared_ptr<Layer> expected = test::valueLayer();
    const ScenePath prim("/Values");
    (*theirs)->clearField(ScenePath::absoluteRoot(), fieldNames().documentation);
    for (Layer* layer : {expected.get(), theirs->get()}) {
        std::vector<Token> properties = layer->prim(prim).propertyNames();
        std::sort(properties.begin(), properties.end());
        layer->setField(prim, fieldNames().properties, Value(properties));
    }
    EXPECT_EQ(testing::layerDifferences(*expected, **theirs), "");
}

// Every committed fixture, read by our text reader and written as a crate file, prints in the reference library as the
// fixture does; the reference library's own crate file of its composed stage reads as its printout of that stage.
TEST(CrateReference, AgreesWithTheReferenceLibraryOnEveryFixture) {
    const fs::path input = fs::temp_directory_path() / "crate-fixtures-input";
    const fs::path output = fs::temp_directory_path() / "crate-fixtures-output";
    fs::copy(testing::fixturePath(""), input, fs::copy_options::recursive);
    std::vector<oracle::Step> steps;
    for (std::string_view fixture : testing::usdaFixtures) {
        const Result<std::shared_ptr<Layer>> layer = readUsdaFile((input / fixture).string());
        ASSERT_TRUE(layer) << layer.error();
        writeCrate(input / oursName(fixture), **layer);
        steps.push_back(
            {.open = std::string(fixture), .print = true, .printLayer = true, .exportAs = theirsName(fixture)});
        steps.push_back({.open = oursName(fixture), .printLayer = true});
    }

    const std::vector<oracle::StepResult> results = oracle::runReference(input, output, steps);
    ASSERT_EQ(results.size(), steps.size());
    for (std::size_t i = 0; i < std::size(testing::usdaFixtures); ++i) {
        const std::string_view fixture = testing::usdaFixtures[i];
        const oracle::StepResult& text = results[2 * i];
        const oracle::StepResult& ours = results[2 * i + 1];
        ASSERT_TRUE(text.opened) << fixture << ": " << text.status;
        EXPECT_TRUE(ours.opened) << fixture << ": " << ours.status;
        EXPECT_EQ(oracle::complaints(ours), std::vector<std::string>{}) << fixture;
        EXPECT_EQ(ours.layerPrintout, text.layerPrintout) << fixture;

        const std::string theirsPath = (output / theirsName(fixture)).string();
        const Result<std::shared_ptr<Layer>> theirs = readUsdcFile(theirsPath);
        const Result<std::shared_ptr<Layer>> printed = readUsda(text.printout, theirsPath);
        ASSERT_TRUE(theirs) << theirs.error();
        ASSERT_TRUE(printed) << printed.error();
        // The printout gives the layer a documentation line of its own, and the reference library's crate files
        // leave fields unauthored that hold their fallback: an over's specifier, a varying relationship's variability.
        for (Layer* layer : {printed->get(), theirs->get()})
            layer->clearField(ScenePath::absoluteRoot(), fieldNames().documentation);
        for (const ScenePath& path : (*theirs)->specPaths()) {
            const SpecType type = (*theirs)->specType(path);
            if (type == SpecType::Prim && !(*theirs)->field(path, fieldNames().specifier))
                (*theirs)->setField(path, fieldNames().specifier, Value(Specifier::Over));
            if (type == SpecType::Relationship && !(*theirs)->field(path, fieldNames().variability))
                (*theirs)->setField(path, fieldNames().variability, Value(Variability::Varying));
        }
        EXPECT_EQ(testing::layerDifferences(**printed, **theirs), "") << fixture;
    }
}

} // namespace
} // namespace usd
