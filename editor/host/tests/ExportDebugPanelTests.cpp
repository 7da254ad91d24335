#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "editor/host/ExportDebugPanel.h"
#include "editor/settings/ExportDefaults.h"
#include "engine/core/File.h"
#include "exchange/options/ExportOptionsJson.h"
#include "tests/support/LogCapture.h"

namespace zq {
namespace {

TEST(ExportDebugPanel, APresetSavedFromTheDefaultsReadsBackAsThemAndIsReplacedBySavingAgain) {
    const Path file(PathRoot::TempDirectory, "export-debug/DebugPreset.json");
    meshio::ExportOptions& defaults = meshio::exportDefaults();
    const meshio::ExportOptions before = defaults;
    defaults.mesher = meshio::Mesher::DualContouring;
    defaults.normalWeight = 12.5f;
    ASSERT_TRUE(saveExportDebugPreset(file));
    defaults.normalWeight = 3;
    ASSERT_TRUE(saveExportDebugPreset(file));
    const std::optional<std::string> text = file.readAll();
    ASSERT_TRUE(text);
    // Indented by four spaces.
    EXPECT_NE(text->find("\n    \""), std::string::npos);
    const meshio::ExportOptions read = meshio::exportOptionsFromJson(nlohmann::json::parse(*text));
    EXPECT_EQ(read.mesher, meshio::Mesher::DualContouring);
    EXPECT_EQ(read.normalWeight, 3.0f);
    EXPECT_TRUE(read == defaults);
    defaults = before;
    static_cast<void>(file.parent().deleteDirectory());
}

TEST(ExportDebugPanel, APresetThatCannotBeWrittenSaysWhichStepFailed) {
    const Path blocker(PathRoot::TempDirectory, "export-debug-blocker");
    ASSERT_TRUE(blocker.open(OpenMode::Write)->writeAll("a file, not a folder"));
    morvane::test::LogCapture log;
    EXPECT_FALSE(saveExportDebugPreset(blocker / "DebugPreset.json"));
    EXPECT_TRUE(log.contains("Failed to open Export Preset file at path"));
    static_cast<void>(blocker.deleteFile());
}

} // namespace
} // namespace zq
