#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "libs/usd/Layer.h"
#include "libs/usd/Usda.h"
#include "libs/usd/Usdc.h"
#include "libs/usd/stage/Stage.h"
#include "libs/usd/tests/Fixtures.h"
#include "tests/support/UsdOracle.h"

namespace usd {
namespace {

namespace oracle = morvane::test::usd_oracle;
namespace fs = std::filesystem;

/// Where the reference library finds the input files in its own file system.
constexpr std::string_view referenceFolder = "/tmp/job";

void writeCrate(const fs::path& path, const Layer& layer) {
    const Result<std::vector<std::byte>> bytes = writeUsdc(layer);
    ASSERT_TRUE(bytes) << bytes.error();
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    ASSERT_TRUE(file) << path;
}

std::string withExtension(std::string_view fixture, std::string_view extension) {
    return std::string(fixture.substr(0, fixture.size() - 5)) + std::string(extension);
}

/// The flattened stage of a file, as our stage composes it.
std::shared_ptr<Layer> ourFlatten(const fs::path& path) {
    auto stage = Stage::open(path.string());
    EXPECT_TRUE(stage) << path << ": " << stage.error();
    return stage ? (*stage)->flatten() : Layer::create();
}

/// Absolute asset paths name the folder where each library found the files: the same files, in two places.
void relocateAssetPaths(Layer& layer, std::string_view from, const std::string& to) {
    auto relocate = [&](const AssetPath& path) {
        AssetPath moved = path;
        if (moved.authored.starts_with(from)) moved.authored = to + moved.authored.substr(from.size());
        return moved;
    };
    std::function<Value(const Value&)> relocated = [&](const Value& value) {
        if (const AssetPath* single = value.get<AssetPath>()) return Value(relocate(*single));
        if (auto array = value.getArray<AssetPath>()) {
            std::vector<AssetPath> moved;
            for (const AssetPath& item : *array)
                moved.push_back(relocate(item));
            return Value::array(std::move(moved));
        }
        if (const Dictionary* dictionary = value.get<Dictionary>()) {
            Dictionary moved;
            for (const auto& [key, item] : *dictionary)
                moved.emplace(key, relocated(item));
            return Value(std::move(moved));
        }
        return value;
    };
    for (const ScenePath& path : layer.specPaths())
        for (const Field& field : std::vector<Field>(layer.fields(path)))
            layer.setField(path, field.name, relocated(field.value));
}

// Every committed fixture, composed by the reference library and printed flattened, equals our flatten of the fixture,
// of our crate file of its layer, and of the reference library's own crate file of the stage.
TEST(StageReference, OurFlattenOfEveryFixtureIsTheReferenceLibrarysPrintout) {
    const fs::path input = fs::temp_directory_path() / "stage-fixtures-input";
    const fs::path output = fs::temp_directory_path() / "stage-fixtures-output";
    fs::remove_all(input);
    fs::copy(testing::fixturePath(""), input, fs::copy_options::recursive);
    std::vector<oracle::Step> steps;
    for (std::string_view fixture : testing::usdaFixtures) {
        const Result<std::shared_ptr<Layer>> layer = readUsdaFile((input / fixture).string());
        ASSERT_TRUE(layer) << layer.error();
        writeCrate(input / withExtension(fixture, ".ours.usdc"), **layer);
        steps.push_back(
            {.open = std::string(fixture), .print = true, .exportAs = withExtension(fixture, ".theirs.usdc")});
    }
    const std::vector<oracle::StepResult> results = oracle::runReference(input, output, steps);
    ASSERT_EQ(results.size(), steps.size());

    for (std::size_t i = 0; i < std::size(testing::usdaFixtures); ++i) {
        const std::string_view fixture = testing::usdaFixtures[i];
        const oracle::StepResult& reference = results[i];
        ASSERT_TRUE(reference.opened) << fixture << ": " << reference.status;
        Result<std::shared_ptr<Layer>> printed = readUsda(reference.printout, std::string(fixture));
        ASSERT_TRUE(printed) << fixture << ": " << printed.error();
        (*printed)->clearField(ScenePath::absoluteRoot(), fieldNames().documentation);
        relocateAssetPaths(**printed, referenceFolder, input.string());

        for (const fs::path& source : {input / fixture, input / withExtension(fixture, ".ours.usdc"),
                                       output / withExtension(fixture, ".theirs.usdc")}) {
            const std::shared_ptr<Layer> ours = ourFlatten(source);
            ours->clearField(ScenePath::absoluteRoot(), fieldNames().documentation);
            // The reference library's own crate file holds the paths it anchored in its folder, and leaves a
            // relationship's variability unauthored when it holds the fallback, varying.
            relocateAssetPaths(*ours, referenceFolder, input.string());
            for (Layer* layer : {ours.get(), printed->get()})
                for (const ScenePath& path : layer->specPaths())
                    if (layer->specType(path) == SpecType::Relationship &&
                        !layer->field(path, fieldNames().variability))
                        layer->setField(path, fieldNames().variability, Value(Variability::Varying));
            EXPECT_EQ(testing::layerDifferences(**printed, *ours), "") << source;
        }
    }
}

} // namespace
} // namespace usd
