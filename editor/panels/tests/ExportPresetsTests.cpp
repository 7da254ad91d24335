/*
 * Checks export presets, which are JSON texts laid over export options that already hold values.
 * Entries come from the shipped list, from a folder read by readExportPresets(), or are built in
 * memory with a file path that serves to name them. applyExportPreset() writes the options that
 * the text names and leaves the rest alone. A text that cannot be used as a whole gives an error
 * and changes nothing, while a single key of the wrong type is logged and skipped.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "editor/panels/export/ExportPresets.h"
#include "engine/core/PendingFile.h"
#include "exchange/options/ExportOptionsJson.h"
#include "tests/support/LogCapture.h"

namespace zq {
namespace {

// Turns options into one string, so that a comparison before and after covers every option that
// the JSON form carries.
std::string jsonOf(const meshio::ExportOptions& options) {
    nlohmann::json json;
    meshio::exportOptionsToJson(options, json);
    return json.dump();
}

TEST(ExportPresets, EveryShippedPresetAppliesAndChangesOnlyWhatItSets) {
    const std::vector<ExportPresetEntry>& presets = exportPresetList();
    ASSERT_GE(presets.size(), 5u);
    for (const ExportPresetEntry& preset : presets) {
        // Fresh options for each preset, with two switches set to true that no shipped preset may
        // touch; a preset that reset the options first would lose them.
        meshio::ExportOptions options;
        options.includeHidden = true;
        options.dumpSettingsAndStatsToFile = true;
        const Result applied = applyExportPreset(preset, options);
        // The streamed message is evaluated only when the check fails, so error() is not asked of
        // a successful result.
        EXPECT_TRUE(applied) << preset.file.filename() << ": " << applied.error().text();
        EXPECT_EQ(options.includeHidden, true) << preset.file.filename();
        EXPECT_EQ(options.dumpSettingsAndStatsToFile, true) << preset.file.filename();
    }
    const auto game =
        std::ranges::find_if(presets, [](const ExportPresetEntry& p) { return p.file.stem() == "GameEngine"; });
    ASSERT_NE(game, presets.end());
    EXPECT_STREQ(game->label.text(), "GameEngine");
    meshio::ExportOptions options;
    // Starts from a format other than the expected glb, so the match below must come from the
    // preset.
    options.fileFormat = meshio::FileFormat::usd;
    ASSERT_TRUE(applyExportPreset(*game, options));
    EXPECT_EQ(options.fileFormat, meshio::FileFormat::glb);
    EXPECT_EQ(options.axisConvention, meshio::AxisConvention::ForceYUp_XRight_mZForward);
}

// Each text must be refused before any option is written. In the case nested inside an object the
// brackets balance and the outer value is an object, so its depth, 70 arrays within one object, is
// the reason for the refusal.
TEST(ExportPresets, AHostileOrBrokenFileChangesNothingAndIsNamed) {
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"not JSON", "{\"FileFormat\": "},
        {"not an object", "[\"glb\"]"},
        {"too deep", std::string(65, '[') + std::string(65, ']')},
        {"deeper inside an object", "{\"Version\": 1, \"X\": " + std::string(70, '[') + std::string(70, ']') + "}"},
        {"empty", ""},
    };
    for (const auto& [what, text] : cases) {
        meshio::ExportOptions options;
        options.fileFormat = meshio::FileFormat::fbx;
        const std::string before = jsonOf(options);
        const ExportPresetEntry preset{.file = Path(PathRoot::TempDirectory, "Broken.json"), .text = text};
        const Result applied = applyExportPreset(preset, options);
        ASSERT_FALSE(applied) << what;
        EXPECT_TRUE(applied.error().is("Export.Presets.Unreadable_s")) << what;
        EXPECT_NE(std::string(applied.error().text()).find("Broken.json"), std::string::npos) << what;
        EXPECT_EQ(jsonOf(options), before) << what;
    }
    // Brackets inside strings are text, not nesting; a key that names no option, as a later version's may, is passed
    // over and the options that the preset names apply.
    meshio::ExportOptions options;
    options.fileFormat = meshio::FileFormat::fbx;
    options.includeHidden = true;
    // The note holds 80 brackets, more than the 65 levels refused above, so a depth count that
    // looked inside strings would reject this text.
    const ExportPresetEntry quoted{
        .file = Path(PathRoot::TempDirectory, "Quoted.json"),
        .text = "{\"Version\": 1, \"FileFormat\": \"stl\", \"Note\": \"" + std::string(80, '[') + "\"}"};
    const Result applied = applyExportPreset(quoted, options);
    EXPECT_TRUE(applied) << applied.error().text();
    EXPECT_EQ(options.fileFormat, meshio::FileFormat::stl);
    EXPECT_EQ(options.includeHidden, true);
    // Applied over the result of the previous preset, so the format has to change from stl to glb.
    const ExportPresetEntry fine{.file = Path(PathRoot::TempDirectory, "Fine.json"),
                                 .text = "{\"Version\": 1, \"FileFormat\": \"glb\"}"};
    EXPECT_TRUE(applyExportPreset(fine, options));
    EXPECT_EQ(options.fileFormat, meshio::FileFormat::glb);
}

// A text where a boolean and a number are expected spoils just those two keys: includeHidden stays
// false and targetTris stays 5000, not 60000. FileFormat and UseRatio, written on either side of
// them, still apply, and the call as a whole succeeds.
TEST(ExportPresets, AKeyOfTheWrongTypeIsLoggedAndTheOtherKeysApply) {
    meshio::ExportOptions options;
    options.fileFormat = meshio::FileFormat::fbx;
    options.includeHidden = false;
    options.targetTris = 5000u;
    const ExportPresetEntry preset{
        .file = Path(PathRoot::TempDirectory, "Typo.json"),
        .text =
            "{\"Version\": 1, \"FileFormat\": \"glb\", \"IncludeHidden\": \"yes\", \"TargetTris\": \"60000\", "
            "\"UseRatio\": true}"};
    const morvane::test::LogCapture log(morvane::LogLevel::Warning);
    const Result applied = applyExportPreset(preset, options);
    EXPECT_TRUE(applied) << applied.error().text();
    EXPECT_EQ(options.fileFormat, meshio::FileFormat::glb);
    EXPECT_EQ(options.useRatio, true);
    EXPECT_EQ(options.includeHidden, false);
    EXPECT_EQ(options.targetTris, 5000u);
    for (const char* key : {"IncludeHidden", "TargetTris"})
        EXPECT_EQ(log.count(fmt::format("while deserializing export preset with key {}", key)), 1) << key;
}

// Labels need not be unique. "Film" sits at 0 and 2, and remembering it gives 2; "Print" gives 1;
// an empty or unknown label falls back to 0.
TEST(ExportPresets, ThePickerShowsTheLastPresetOfTheRememberedLabelOrElseTheFirst) {
    std::vector<ExportPresetEntry> presets;
    for (const char* stem : {"Film", "Print", "Film", "Archive"})
        presets.push_back({.file = Path(PathRoot::TempDirectory, stem), .label = LocId::format("Zq.File_s", stem)});
    const std::pair<std::string, size_t> cases[] = {
        {presets[0].label.text(), 2}, {presets[1].label.text(), 1}, {"", 0}, {"Unknown", 0}};
    for (const auto& [remembered, shown] : cases)
        EXPECT_EQ(shownExportPreset(presets, remembered), shown) << remembered;
    // An empty list also gives 0, which is not a valid index there, so a caller must check for
    // emptiness before using the result.
    EXPECT_EQ(shownExportPreset({}, "Film"), 0u);
}

TEST(ExportPresets, AFileAboveOneMebibyteIsLeftOutOfTheList) {
    const Path folder(PathRoot::TempDirectory, "export-presets-size");
    ASSERT_TRUE(folder.createDirectory());
    ASSERT_TRUE(replaceFile(folder / "Small.json", "{\"Version\": 1}"));
    // The padding alone is 1 << 20 = 1048576 characters, so the quotes and keys around it push the
    // file past one mebibyte. The text is well-formed JSON, which leaves its size as the reason to
    // drop it.
    ASSERT_TRUE(replaceFile(folder / "Large.json", "{\"Version\": 1, \"Pad\": \"" + std::string(1 << 20, 'x') + "\"}"));
    ASSERT_TRUE(replaceFile(folder / "Notes.txt", "not a preset"));
    const std::vector<ExportPresetEntry> presets = readExportPresets(folder);
    ASSERT_EQ(presets.size(), 1u);
    EXPECT_EQ(presets.front().file.filename(), "Small.json");
    // Removing the folder is mere cleanup, so its result is dropped on purpose and cannot fail the
    // test.
    static_cast<void>(folder.deleteDirectory());
}

} // namespace
} // namespace zq
