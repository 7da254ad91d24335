/*
 * Checks the import options as text, the axes that some formats force, the stage weights of the
 * progress tracker, and the analytics events that start mesh and volume imports. Each event test
 * builds one event before a RecordingAnalytics exists and one while it does, and expects just the
 * second to be recorded.
 */
#include "exchange/options/ImportOptions.h"

#include "engine/analytics/testing/RecordingAnalytics.h"
#include "exchange/options/ImportEvent.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace meshio {
namespace {

TEST(ImportOptions, TextListsEveryFieldButTheSnapshot) {
    const ImportOptions options;
    EXPECT_TRUE(options.merge && options.canonize && options.adjustTopLevelXForm && options.optimizeForRendering &&
                options.keepUsdSnapshot && !options.asMorvane);
    const std::string text = options.toText();
    ASSERT_EQ(text.front(), '\n');
    // Each entry brings its own newline in front and none follows the last, so 15 newlines are the
    // title and 14 fields. A new field in the text changes this count.
    EXPECT_EQ(std::ranges::count(text, '\n'), 15);
    EXPECT_TRUE(text.ends_with("\n  asMorvane: 0"));
    EXPECT_NE(text.find("\n  subdivideDensity: 512\n"), std::string::npos);
    EXPECT_NE(text.find("\n  fallbackColor: 0.501961, 0.34902, 0.27451\n"), std::string::npos);
    // The snapshot option is on by default, as checked above, so its absence is not due to its
    // value.
    EXPECT_EQ(text.find("keepUsdSnapshot"), std::string::npos);

    const std::string volume = ImportMorvaneOptions().toText();
    // An empty path keeps its line, with nothing after the colon.
    EXPECT_EQ(volume, "\nImportMorvaneOptions: \n  path: \n  fallbackColor: 0.501961, 0.34902, 0.27451");
}

TEST(ImportOptions, FormatsForceTheirAxes) {
    // The extension's case does not matter here either, since the format is looked up first.
    EXPECT_EQ(forcedImportAxisConvention(formatFromExtension(".STL")), AxisConvention::ForceZUp_XRight_YForward);
    EXPECT_EQ(forcedImportAxisConvention(formatFromExtension(".glb")), AxisConvention::ForceYUp_XRight_mZForward);
    EXPECT_EQ(forcedImportAxisConvention(FileFormat::usdz), std::nullopt);
    const auto formats = importableFormatNames();
    EXPECT_EQ(formats.size(), 10u);
    for (const FileFormat hidden : {FileFormat::igs, FileFormat::jt, FileFormat::step, FileFormat::stp})
        EXPECT_EQ(std::ranges::count(formats, hidden), 0);
}

TEST(ImportProgressTracker, WeightsFollowTheOptions) {
    ImportOptions options;
    // One weight for each of seven stages; a stage with weight 0 adds nothing to the progress.
    EXPECT_EQ(ImportProgressTracker::stageWeights(options), (std::vector<float>{1, 0, 1, 0, 5, 3, 0}));
    options.merge = false;
    options.canonize = false;
    // With merging and canonizing both off, the weight of 1 moves from the third stage to the
    // fourth, and the sum stays 10.
    EXPECT_EQ(ImportProgressTracker::stageWeights(options), (std::vector<float>{1, 0, 0, 1, 5, 3, 0}));
    // A volume import spends its weight on the first two stages, 1 and 5.
    EXPECT_EQ(ImportProgressTracker::stageWeights(ImportMorvaneOptions()), (std::vector<float>{1, 5, 0, 0, 0, 0, 0}));

    // Must exist before the tracker, whose constructor logs the options.
    morvane::test::LogCapture log;
    ImportProgressTracker tracker(options);
    EXPECT_EQ(log.count("Starting mesh import with options: \nImportOptions: "), 1);
    // The first stage's message shows before any stage has begun.
    EXPECT_STREQ(tracker.message().id(), "File.ImportProgress.Load");
    tracker.beginStage(ImportProgressTracker::Stage::ConvertToGpu);
    EXPECT_STREQ(tracker.message().id(), "File.ImportProgress.ConvertToGpuMesh");
}

TEST(ImportOptions, TheStartEventCarriesTheChoicesAndIsSentOnlyToASystem) {
    using morvane::analytics::kDimensionsScope, morvane::analytics::kMeasuresScope;
    ImportOptions options;
    options.path = morvane::Path::external("/models/Chair.FBX");
    options.unit = Unit::Centimeters;
    options.merge = false;
    options.subdivideIterations = 2;
    // Outside the enumeration, so the event is expected to carry the name "ColorFormat" instead of
    // a value's name.
    options.colorSource = ColorFormat(99);
    const morvane::analytics::Event unsent = makeImportStartEvent(options);
    // An event that is not sent still holds its fields. The extension is taken from "Chair.FBX"
    // and put in lower case.
    ASSERT_TRUE(unsent.find("file_format", kDimensionsScope));
    EXPECT_EQ(*unsent.find("file_format", kDimensionsScope), ".fbx");

    morvane::analytics::test::RecordingAnalytics system;
    const morvane::analytics::Event event = makeImportStartEvent(options);
    ASSERT_EQ(system.types(), (std::vector<std::string>{"start/mesh-import"}));
    EXPECT_EQ(*event.find("event.workflow"), "IMPORT");
    EXPECT_EQ(*event.find("event.subcategory"), "Mesh");
    EXPECT_NE(*event.find("event.context_guid"), *unsent.find("event.context_guid"));
    const struct {
        const char* key;
        std::string_view scope;
        const char* value;
    } fields[] = {{"file_format", kDimensionsScope, ".fbx"},         {"color_format", kDimensionsScope, "ColorFormat"},
                  {"color_encoding", kDimensionsScope, "Linear"},    {"axis_convention", kDimensionsScope, "Auto"},
                  {"unit", kDimensionsScope, "Centimeters"},         {"merge", kDimensionsScope, "false"},
                  {"subdivide_adaptive", kDimensionsScope, "false"}, {"subdivide_iterations", kMeasuresScope, "2"},
                  {"subdivide_density", kMeasuresScope, "512"},      {"as_morvane", kDimensionsScope, "false"}};
    for (const auto& [key, scope, value] : fields) {
        // Looks in the recorded copy, not in `event`, so it proves what was sent.
        const std::string* sent = system.events[0].find(key, scope);
        ASSERT_TRUE(sent) << key;
        EXPECT_EQ(*sent, value) << key;
    }
}

TEST(ImportOptions, TheVolumeImportsStartEventNamesTheFilesExtensionInLowerCase) {
    // Both events are made from the same path, so the ids compared below can differ just because
    // each event gets a new one.
    const morvane::analytics::Event unsent = makeMorvaneImportStartEvent(morvane::Path::external("/v/Smoke.VDB"));
    morvane::analytics::test::RecordingAnalytics system;
    const morvane::analytics::Event event = makeMorvaneImportStartEvent(morvane::Path::external("/v/Smoke.VDB"));
    ASSERT_EQ(system.types(), (std::vector<std::string>{"start/morvane-import"}));
    EXPECT_EQ(*event.find("event.workflow"), "IMPORT");
    EXPECT_EQ(*event.find("event.subcategory"), "Morvane");
    EXPECT_NE(*event.find("event.context_guid"), *unsent.find("event.context_guid"));
    const std::string* format = system.events[0].find("file_format", morvane::analytics::kDimensionsScope);
    ASSERT_TRUE(format);
    EXPECT_EQ(*format, ".vdb");
}

} // namespace
} // namespace meshio
