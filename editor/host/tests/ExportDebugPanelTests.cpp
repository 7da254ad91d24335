/*
 * Saves the export defaults as a JSON preset and checks that it reads back, that a later save
 * replaces it, and that a failed save is logged and leaves an earlier preset as it was.
 * saveExportDebugPreset() is given only a path and takes its values from exportDefaults(), so the
 * first test edits that shared object and puts it back.
 */
#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>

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
    // A plain file stands where the preset's folder would be, so nothing can be opened below it.
    ASSERT_TRUE(blocker.open(OpenMode::Write)->writeAll("a file, not a folder"));
    morvane::test::LogCapture log;
    EXPECT_FALSE(saveExportDebugPreset(blocker / "DebugPreset.json"));
    EXPECT_TRUE(log.contains("Failed to open Export Preset file at path"));
    static_cast<void>(blocker.deleteFile());
}

TEST(ExportDebugPanel, APresetThatRunsOutOfRoomLeavesTheLastOneWhole) {
    const Path folder(PathRoot::TempDirectory, "export-debug-full");
    const Path file = folder / "DebugPreset.json";
    const std::string last = R"({"Version": 1, "Topology": "Quads"})";
    ASSERT_TRUE(file.open(OpenMode::Write)->writeAll(last));
    morvane::test::LogCapture log;
    {
        // A file may grow no further than a few hundred bytes, as on a full disk: the preset is larger.
        constexpr rlim_t kRoom = 256;
        // By default SIGXFSZ ends the process when a write passes the limit; with the signal
        // ignored, the write fails with an error instead.
        const auto ignored = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
        rlimit full = limit;
        // Only the soft limit drops; the hard one stays, so the old limit can be restored without
        // privileges.
        full.rlim_cur = kRoom;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
        const Result saved = saveExportDebugPreset(file);
        // The limit holds for the whole process, so it goes back before the checks below run.
        setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, ignored);
        EXPECT_FALSE(saved);
    }
    EXPECT_TRUE(log.contains("Export Preset file at path"));
    EXPECT_EQ(file.readAll(), last);
    // One file means that the failed save left no partial file beside the old preset.
    EXPECT_EQ(folder.listFiles("*").size(), 1u);
    static_cast<void>(folder.deleteDirectory());
}

} // namespace
} // namespace zq
