/*
 * Saves a changed scene over an existing document or to a fresh path while file operations are
 * made to fail or are observed, and checks that no half-written document is ever taken for a good
 * one. The fixture holds a checkpoint of the scene before and after one edit, saves the older one
 * to the target and keeps the scene text of both for comparison. Each test then saves the newer
 * one under a fault, a hook or an executor that drops its jobs. Faults and hooks act while their
 * object lives, so the inner blocks decide which operations they reach.
 */
#include "editor/files/tests/DocumentFilesTest.h"
#include "editor/files/writer/DocumentWriter.h"
#include "engine/platform/FileOperationHook.h"
#include "tests/support/FileFault.h"
#include "tests/support/LogCapture.h"

#include <nlohmann/json.hpp>

namespace zq::test {
namespace {

using morvane::platform::FileOperation;
using morvane::platform::FileOperationHook;
using morvane::test::FileFault;

/// A document on disk, and a changed scene whose save is to replace it.
struct InterruptedSave : testing::Test, DocumentScene {
    Path target{PathRoot::TempDirectory, "Work.zelt"};
    // Taken while the fixture is constructed, before SetUp adds the group, so it keeps the scene
    // without that edit.
    std::unique_ptr<NodeGraphCheckpoint> oldSnapshot = snapshot();
    std::unique_ptr<NodeGraphCheckpoint> newSnapshot;
    std::optional<std::string> oldScene;
    std::optional<std::string> newScene;

    void SetUp() override {
        add(NodeType::Group);
        newSnapshot = snapshot();
        const Path reference(PathRoot::TempDirectory, "Reference.zelt");
        ASSERT_TRUE(newSnapshot->save(reference, services).ok());
        newScene = subfileText(reference, "scene.json");
        useTarget(target);
    }

    /// Puts the old document at `path`, and aims the saves there.
    void useTarget(const Path& path) {
        target = path;
        ASSERT_TRUE(oldSnapshot->save(target, services).ok());
        oldScene = subfileText(target, "scene.json");
        // If both texts were equal, targetHolds would answer "old" for either document and the
        // tests would prove nothing.
        ASSERT_NE(oldScene, newScene);
    }

    Result saveNew() { return newSnapshot->save(target, services); }

    /// Which document the target holds: it must be one of the two, whole.
    std::string targetHolds() {
        // The schema is read first, so a missing or unreadable target gets its own answer instead
        // of being compared as absent text.
        if (!readDocumentSchema(target)) return "nothing readable";
        const auto scene = subfileText(target, "scene.json");
        return scene == oldScene ? "old" : scene == newScene ? "new" : "something else";
    }
};

TEST_F(InterruptedSave, WhereverTheDiskFailsTheTargetIsWhatTheResultSays) {
    for (const char* name : {"Work.zelt", "Work.vrio"}) {
        for (const auto kind : {FileFault::Kind::FullDisk, FileFault::Kind::Once}) {
            useTarget(Path(PathRoot::TempDirectory, name));
            int failures = 0;
            // Each pass lets one more operation through before the fault strikes: 0 fails the
            // first operation, 1 the second, and so on. The loop ends with the first pass in which
            // the save finishes before the fault is reached.
            for (int passing = 0;; ++passing) {
                SCOPED_TRACE(fmt::format("{} {} {}", name, int(kind), passing));
                std::optional<Result> saved;
                bool struck = false;
                {
                    const FileFault fault(kind, passing);
                    saved = saveNew();
                    struck = fault.struck();
                }
                ASSERT_EQ(targetHolds(), saved->ok() ? "new" : "old") << (saved->ok() ? "" : saved->error().text());
                failures += !saved->ok();
                if (!struck) break;
                // A save can succeed although the fault struck, and then the target holds the new
                // document. The old one has to be put back, or the next pass could not tell a
                // failed save from a finished one.
                if (saved->ok()) ASSERT_TRUE(oldSnapshot->save(target, services).ok());
            }
            // Each subfile is created, written and closed, and the document is synced and renamed.
            EXPECT_GT(failures, 10);
        }
    }
}

TEST_F(InterruptedSave, AtEveryFileOperationTheTargetIsTheOldOrTheNewDocument) {
    for (const char* name : {"Work.zelt", "Work.vrio"}) {
        useTarget(Path(PathRoot::TempDirectory, name));
        // The hook sees the disk as a crash at that moment would leave it.
        std::vector<std::string> seen;
        {
            const FileOperationHook observe([&](FileOperation, std::string_view) {
                seen.push_back(targetHolds());
                return true;
            });
            ASSERT_TRUE(saveNew().ok());
        }
        ASSERT_GT(seen.size(), 10u) << name;
        EXPECT_EQ(seen.front(), "old") << name;
        // Old up to one operation, and new from there on.
        const auto firstNew = std::ranges::find(seen, "new");
        // Anything but "old" before the first "new", such as an unreadable target, fails here.
        EXPECT_TRUE(std::all_of(seen.begin(), firstNew, [](const std::string& state) { return state == "old"; }));
        // If "new" was never seen, this range is empty and passes, which is why the target is
        // looked at once more after the save.
        EXPECT_TRUE(std::all_of(firstNew, seen.end(), [](const std::string& state) { return state == "new"; }));
        EXPECT_EQ(targetHolds(), "new") << name;
    }
}

TEST_F(InterruptedSave, OnAFreshTargetSuccessIsReportedExactlyWhenTheNewDocumentIsThere) {
    for (const char* name : {"Fresh.zelt", "Fresh.vrio"}) {
        const Path fresh(PathRoot::TempDirectory, name);
        for (int passing = 0;; ++passing) {
            SCOPED_TRACE(fmt::format("{} {}", name, passing));
            // A pass that succeeded leaves its document behind, and the next has to start with no
            // target.
            fresh.remove();
            std::optional<Result> saved;
            bool struck = false;
            {
                const FileFault fault(FileFault::Kind::Once, passing);
                saved = newSnapshot->save(fresh, services);
                struck = fault.struck();
            }
            if (saved->ok()) {
                ASSERT_TRUE(readDocumentSchema(fresh).ok());
                EXPECT_EQ(subfileText(fresh, "scene.json"), newScene);
            } else {
                // A failed first save must leave nothing at all at the path, as there is no older
                // document to fall back on.
                EXPECT_FALSE(fresh.exists()) << saved->error().text();
            }
            if (!struck) break;
        }
    }
}

TEST_F(InterruptedSave, ANewDocumentWhoseFolderTheDiskDidNotSyncIsInPlaceAndToldOf) {
    for (const char* name : {"Work.zelt", "Work.vrio"}) {
        useTarget(Path(PathRoot::TempDirectory, name));
        std::vector<LocId> notices;
        services.notices = &notices;
        bool renamed = false;
        Result saved;
        {
            const FileOperationHook unsynced([&](FileOperation operation, std::string_view path) {
                // Only a sync of the parent folder that follows the rename onto the target is
                // refused; syncs before it and of other paths go through.
                if (operation == FileOperation::Rename && path == target.toString()) renamed = true;
                return !(renamed && operation == FileOperation::Sync && path == target.parent().toString());
            });
            saved = saveNew();
        }
        // Cleared before the assertions, as a failed ASSERT returns at once and the services would
        // be left pointing at a vector that is gone.
        services.notices = nullptr;
        ASSERT_TRUE(saved.ok()) << name << ": " << saved.error().text();
        EXPECT_EQ(targetHolds(), "new") << name;
        ASSERT_EQ(notices.size(), 1u) << name;
        EXPECT_STREQ(notices[0].id(), "File.SavedUnsynced_s");
        EXPECT_NE(std::string_view(notices[0].text()).find(name), std::string_view::npos) << notices[0].text();

        // A save that the disk confirms tells nothing more.
        services.notices = &notices;
        ASSERT_TRUE(saveNew().ok());
        services.notices = nullptr;
        EXPECT_EQ(notices.size(), 1u) << name;
    }
}

TEST_F(InterruptedSave, AFailedSaveLeavesNoStagingOrPendingFiles) {
    const auto filesNow = [] {
        std::vector<std::string> names;
        for (const Path& file : Path(PathRoot::TempDirectory).listFiles("*", true))
            names.push_back(file.filename());
        return names;
    };
    const std::vector<std::string> before = filesNow();
    const Path folder(PathRoot::TempDirectory, "Written by hand");
    {
        // Refuses writes to layer subfiles alone; the hook lets the save's other file operations
        // through.
        const FileOperationHook fullDisk([](FileOperation operation, std::string_view path) {
            return !(operation == FileOperation::Write && path.ends_with(".morvane"));
        });
        const morvane::test::LogCapture log;
        const Result saved = saveNew();
        ASSERT_FALSE(saved.ok());
        // The user is told of the scene, not of the save's private staging folder.
        const std::string text = saved.error().text();
        EXPECT_NE(text.find(target.toString()), std::string::npos) << text;
        EXPECT_EQ(text.find("tmp_save"), std::string::npos) << text;
        EXPECT_EQ(text.find(".morvane"), std::string::npos) << text;
        // The log names each layer that failed by its subfile.
        int layers = 0;
        const nlohmann::json scene = nlohmann::json::parse(*newScene);
        for (const nlohmann::json& form : scene.at("forms")) {
            if (!form.contains("morvane")) continue;
            ++layers;
            const std::string line = fmt::format("Error saving layer -1 {}", form["morvane"].get<std::string>());
            // Exactly one line for each layer shows that a failing layer does not keep the others
            // from being tried, and that none is reported twice.
            EXPECT_EQ(log.count(line), 1) << line;
        }
        EXPECT_GT(layers, 0);

        // What the writer leaves for the save to remove holds no scene that could pass for a document.
        ASSERT_TRUE(folder.createDirectory());
        // The hook is still in force here, so the writer fails in the same way when called without
        // the save around it.
        EXPECT_FALSE(writeDocumentFolder(*newSnapshot->densify(), folder, services).ok());
        EXPECT_FALSE((folder / "metadata.json").exists());
        EXPECT_FALSE((folder / "scene.json").exists());
        ASSERT_TRUE(folder.remove());
    }
    EXPECT_EQ(targetHolds(), "old");
    EXPECT_EQ(filesNow(), before);
}

TEST_F(InterruptedSave, AStagingFolderThatCannotBeRemovedIsNamedAndTheFailureTold) {
    std::optional<Path> staging;
    std::vector<std::string> lines;
    {
        const FileOperationHook stuck([&](FileOperation operation, std::string_view path) {
            if (operation == FileOperation::Write && path.ends_with(".morvane")) return false;
            // Removals outside the staging folder are allowed. The first refused path is taken to
            // lie directly in the staging folder, so its parent is the folder the log should name.
            if (operation != FileOperation::Remove || path.find("tmp_save") == path.npos) return true;
            if (!staging) staging = Path::external(path).parent();
            return false;
        });
        const morvane::test::LogCapture log;
        EXPECT_FALSE(saveNew().ok());
        lines = log.lines();
    }
    ASSERT_TRUE(staging);
    EXPECT_EQ(targetHolds(), "old");
    const auto trimmed = [](std::string line) {
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.pop_back();
        return line;
    };
    const auto cleaning = std::ranges::find_if(lines, [&](const std::string& line) {
        return trimmed(line).ends_with(fmt::format("Save: cleaning up {}", *staging));
    });
    ASSERT_NE(cleaning, lines.end());
    ASSERT_NE(cleaning + 1, lines.end());
    EXPECT_EQ(trimmed(*(cleaning + 1)), "[W]: Failed");
    // With the hook gone the removal works, and the folder is not left for later tests.
    EXPECT_TRUE(staging->remove());
}

/// An executor that has shut down: it destroys every job unrun, as it does with its queue when it discards it.
struct DiscardingExecutor : Executor {
    // The job moves into a local and dies when add returns. A caller that only waited for the job
    // to run would wait forever, so the save has to notice the destruction itself.
    void add(Function<void()> job) override {
        const Function<void()> discarded = std::move(job);
        ++count;
    }
    int count = 0;
};

TEST_F(InterruptedSave, ASaveWhoseSubfileJobsNeverRunIsCancelledAndLeavesTheOldDocument) {
    for (const char* name : {"Work.zelt", "Work.vrio"}) {
        SCOPED_TRACE(name);
        useTarget(Path(PathRoot::TempDirectory, name));
        DiscardingExecutor jobs;
        const DocumentServices discarding{.layers = runtime.manager(), .jobs = jobs};
        const Result saved = newSnapshot->save(target, discarding);
        EXPECT_GT(jobs.count, 0);
        ASSERT_FALSE(saved.ok());
        EXPECT_STREQ(saved.error().id(), "Error.Aborted");
        EXPECT_EQ(targetHolds(), "old");
    }
}

} // namespace
} // namespace zq::test
