/*
 * Runs trackers over a scratch folder and pins down the weights of the stages, the message of the
 * current stage and, above all, the life of the dump beside an export. A tracker takes its options
 * when it is made, starts to collect log lines at `beginExport`, and leaves the finished dump when
 * it ends or is destroyed; `discardDump` gives it up. The tests read the dump back from disk after
 * that and compare it with what was logged, or with an earlier dump put there beforehand. One test
 * fails the file operations one after another to show that a dump is replaced whole or not at all.
 */
#include "exchange/payload/ExportProgressTracker.h"

#include "engine/core/PendingFile.h"

#include "tests/support/home/ScratchHome.h"

#include "tests/support/FileFault.h"

#include <gtest/gtest.h>

namespace meshio {
namespace {

using morvane::Path;
using morvane::PathRoot;

TEST(ExportProgressTracker, WeightsFollowTheOptions) {
    // The weights are relative and need no fixed total: the three sets below add up to 13, 28 and
    // 100.
    ExportOptions options;
    EXPECT_EQ(ExportProgressTracker::stageWeights(options), (std::vector<float>{1, 10, 0, 1, 1}));
    options.topology = ExportTopology::RawMesh;
    options.enableUv = true;
    EXPECT_EQ(ExportProgressTracker::stageWeights(options), (std::vector<float>{1, 0, 20, 3, 4}));
    // Raw topology and UVs are still switched on here, yet both middle weights drop to 0, so the
    // volume format overrides them.
    options.fileFormat = FileFormat::vdb;
    EXPECT_EQ(ExportProgressTracker::stageWeights(options), (std::vector<float>{5, 0, 0, 75, 20}));
    options.clear();
    EXPECT_EQ(ExportProgressTracker::stageWeights(options), (std::vector<float>{1, 10, 0, 1, 1}));

    // A tracker made without options already has the message of the first stage, before any
    // `beginStage`.
    ExportProgressTracker tracker;
    EXPECT_STREQ(tracker.message().id(), "File.ExportProgress.CreatePayload");
    // A stage may be entered directly, without passing through the ones before it.
    tracker.beginStage(ExportStage::SaveToFileFormat);
    EXPECT_STREQ(tracker.message().id(), "File.ExportProgress.SaveToFileFormat");
}

TEST(ExportProgressTracker, TheDumpHoldsItsOwnExportOnly) {
    // Declared first and so destroyed last, after the trackers below that still live at the end of
    // the test.
    const morvane::test::ScratchHome home;
    const Path folder(PathRoot::TempDirectory, "dumps");
    // The suffix is appended, not swapped for the extension, so body.glb and body.stl would not
    // share a dump.
    EXPECT_EQ(ExportProgressTracker::dumpPath(folder / "body.glb"), folder / "body.glb.txt");
    EXPECT_EQ(ExportProgressTracker::dumpPath(folder / "body"), folder / "body.txt");

    ExportOptions options;
    options.dumpSettingsAndStatsToFile = true;
    options.path = folder / "first.stl";
    auto first = std::make_unique<ExportProgressTracker>(options);
    // The same options object is changed after the first tracker was made, which must go on
    // writing to the first path.
    options.path = folder / "second.stl";
    auto second = std::make_unique<ExportProgressTracker>(options);
    // The second export waits in the queue while the first runs.
    first->beginExport();
    morvane::logInfo("meshing the first");
    // Destroying the tracker ends its export, which writes the closing line checked below.
    first.reset();
    second->beginExport();
    morvane::logInfo("meshing the second");
    second.reset();

    const std::string text = (folder / "first.stl.txt").readAll().value();
    EXPECT_NE(text.find("Starting mesh export with options: {"), std::string::npos);
    EXPECT_NE(text.find("\"DumpSettingsAndStatsToFile\": true"), std::string::npos);
    EXPECT_NE(text.find("meshing the first"), std::string::npos);
    // Rules out both the second export's path and its log line, since each contains the word.
    EXPECT_EQ(text.find("second"), std::string::npos);
    EXPECT_TRUE(text.ends_with("Export finished\n"));
    // The second tracker already existed when this line was logged, so being made must not start
    // the collecting; `beginExport` does.
    EXPECT_EQ((folder / "second.stl.txt").readAll().value().find("meshing the first"), std::string::npos);

    options.dumpSettingsAndStatsToFile = false;
    options.path = folder / "none.stl";
    ExportProgressTracker quiet(options);
    quiet.beginExport();
    EXPECT_FALSE((folder / "none.stl.txt").exists());

    options.dumpSettingsAndStatsToFile = true;
    options.path = folder / "failed.stl";
    ExportProgressTracker failed(options);
    failed.beginExport();
    // The dump must be gone at once, while the tracker still lives.
    failed.discardDump();
    EXPECT_FALSE((folder / "failed.stl.txt").exists());
}

// The dump of an export that fails leaves the dump of the last export to that path as it was, and nothing beside it;
// one that ends replaces it.
TEST(ExportProgressTracker, AFailedExportKeepsTheEarlierDump) {
    const morvane::test::ScratchHome home;
    const Path folder(PathRoot::TempDirectory, "kept-dumps");
    ExportOptions options;
    options.dumpSettingsAndStatsToFile = true;
    options.path = folder / "kept.stl";
    constexpr std::string_view kEarlier = "the dump of the export before";
    ASSERT_TRUE(morvane::replaceFile(ExportProgressTracker::dumpPath(*options.path), kEarlier).ok());

    auto failed = std::make_unique<ExportProgressTracker>(options);
    failed->beginExport();
    morvane::logInfo("meshing what fails");
    failed->discardDump();
    // The destructor must not write the dump that was discarded, which would replace the earlier
    // one.
    failed.reset();
    EXPECT_EQ(ExportProgressTracker::dumpPath(*options.path).readAll().value_or("(deleted)"), kEarlier);
    // An exact listing also catches a temporary file left behind. The model itself is not listed,
    // as a tracker writes no model.
    EXPECT_EQ(folder.listFiles(), std::vector{ExportProgressTracker::dumpPath(*options.path)});

    auto ended = std::make_unique<ExportProgressTracker>(options);
    ended->beginExport();
    morvane::logInfo("meshing what ends");
    ended.reset();
    const std::string text = ExportProgressTracker::dumpPath(*options.path).readAll().value();
    EXPECT_NE(text.find("meshing what ends"), std::string::npos);
    EXPECT_TRUE(text.ends_with("Export finished\n"));
    EXPECT_EQ(folder.listFiles(), std::vector{ExportProgressTracker::dumpPath(*options.path)});
}

// A dump that runs out of room, as on a full disk, or that cannot be opened at all, drops its lines: the export goes
// on, and the whole dump of an earlier export to that path stays in place of one cut short.
TEST(ExportProgressTracker, ADumpThatCannotBeWrittenWholeLeavesTheEarlierOne) {
    const morvane::test::ScratchHome home;
    const Path folder(PathRoot::TempDirectory, "full-dumps");
    ExportOptions options;
    options.dumpSettingsAndStatsToFile = true;
    options.path = folder / "cut.stl";
    const Path dump = ExportProgressTracker::dumpPath(*options.path);
    constexpr std::string_view kEarlier = "the whole dump of the export before";
    // Each round lets `passing` file operations through and fails the next: round 0 fails the
    // first, round 1 the second. The loop ends with the first round in which nothing was left to
    // fail.
    for (int passing = 0;; ++passing) {
        // Put back in each round, as the round before may have replaced it, and before the fault
        // exists, so that these operations are not counted.
        ASSERT_TRUE(morvane::replaceFile(dump, kEarlier).ok());
        bool struck = false;
        {
            const morvane::test::FileFault fault(morvane::test::FileFault::Kind::Once, passing);
            ExportProgressTracker tracker(options);
            tracker.beginExport();
            morvane::logInfo("meshing past the room left");
            // Ended by hand, not by the destructor, so that `struck` covers the operations that
            // finish the dump and is read while the fault still exists.
            tracker.endExport();
            struck = fault.struck();
        }
        const std::string text = dump.readAll().value_or("(deleted)");
        const bool whole =
            text.find("meshing past the room left") != std::string::npos && text.ends_with("Export finished\n");
        if (!struck) {
            EXPECT_TRUE(whole) << text;
            // At least three rounds must have been struck, or the loop would have proved next to
            // nothing.
            EXPECT_GT(passing, 2);
            break;
        }
        // A step that leaves the dump whole, as syncing its folder, may fail without a loss.
        EXPECT_TRUE(whole || text == kEarlier) << "the operation after " << passing << " failed: " << text;
    }

    // A folder that cannot be made, for a file stands in its place.
    const Path blocker(PathRoot::TempDirectory, "dump-blocker");
    ASSERT_TRUE(morvane::replaceFile(blocker, std::string_view("a file, not a folder")).ok());
    options.path = blocker / "body.stl";
    {
        ExportProgressTracker tracker(options);
        tracker.beginExport();
        morvane::logInfo("meshing with nowhere to dump");
        // Stages still advance after the dump could not be opened.
        tracker.beginStage(ExportStage::SaveToFileFormat);
    }
    EXPECT_EQ(blocker.readAll().value_or(""), "a file, not a folder");
    EXPECT_FALSE(ExportProgressTracker::dumpPath(*options.path).exists());
}

} // namespace
} // namespace meshio
