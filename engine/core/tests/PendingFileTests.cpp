/*
 * Checks that replacing a file is all or nothing: the target holds either the old or the new
 * content, whatever fails on the way. Faults are injected one operation later on each pass until a
 * save gets through, which visits every step in turn. Content is first written beside the target
 * and then moved over it by a commit, so the tests also list the folder for leftovers. The last
 * test covers commits that can be undone.
 */
#include "engine/core/PendingFile.h"

#include <csignal>
#include <filesystem>

#include <gmock/gmock.h>

#include "engine/core/File.h"
#include "engine/core/InMemoryFile.h"
#include "engine/platform/FileOperationHook.h"
#include "tests/support/FileFault.h"

namespace morvane {

using namespace testing;
using test::FileFault;
namespace fs = std::filesystem;

TEST(PendingFile, WhicheverOperationFailsTheTargetIsWhatTheResultSays) {
    const Path target = *Path::createTempDirectory("pending") / "document";
    for (const auto kind : {FileFault::Kind::FullDisk, FileFault::Kind::Once}) {
        int failures = 0;
        // `passing` is the number of operations let through before the fault, so each pass fails
        // one step later. The loop ends with the first save that the fault did not reach.
        for (int passing = 0;; ++passing) {
            // Resets the content before the fault is set up; the previous fault has gone with the
            // end of its pass.
            ASSERT_TRUE(replaceFile(target, "old"));
            const FileFault fault(kind, passing);
            const Result result = replaceFile(target, "new");
            EXPECT_EQ(target.readAll(), result ? "new" : "old") << passing;
            EXPECT_THAT(target.parent().listFiles(), ElementsAre(target)) << passing;
            failures += !result && result.error().is("Error.CannotWrite_s");
            // Comes after the checks, so the undisturbed save is verified too.
            if (!fault.struck()) break;
        }
        EXPECT_EQ(failures, 5) << "one each for creating, writing, closing, syncing and renaming";
    }
}

TEST(PendingFileDeathTest, AKillAtAnyOperationLeavesTheOldFileOrTheNew) {
    const Path target = *Path::createTempDirectory("pending") / "document";
    ASSERT_TRUE(replaceFile(target, "old"));
    // Runs in the child process of EXPECT_EXIT; the parent sees only what the child left on disk.
    const auto saveUntilKilled = [&](int passing) {
        const FileFault fault(FileFault::Kind::Kill, passing);
        static_cast<void>(replaceFile(target, "new"));
    };
    // Early kills leave "old" and the loop goes on; the first kill after the rename leaves "new"
    // and ends it. HasFailure() stops the loop if a child ever ends in another way, which would
    // otherwise repeat forever.
    for (int passing = 0; target.readAll() == "old" && !HasFailure(); ++passing)
        EXPECT_EXIT(saveUntilKilled(passing), KilledBySignal(SIGKILL), "");
    EXPECT_EQ(target.readAll(), "new");
}

TEST(PendingFile, WritesThroughLinksAndKeepsPermissions) {
    const Path folder = *Path::createTempDirectory("pending");
    const Path link = folder / "link", real = folder / "elsewhere/real";
    // The folder "elsewhere" does not exist yet, so the first save has to create it as well as
    // follow the relative link.
    fs::create_symlink("elsewhere/real", link.toString());
    ASSERT_TRUE(replaceFile(link, "first"));

    // The new content arrives in a new file, so these permissions survive only if they are carried
    // over from the old one.
    const auto permissions = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(real.toString(), permissions);
    ASSERT_TRUE(replaceFile(link, "second"));
    EXPECT_TRUE(fs::is_symlink(link.toString()));
    EXPECT_EQ(real.readAll(), "second");
    EXPECT_EQ(fs::status(real.toString()).permissions(), permissions);
}

TEST(PendingFile, RefusesWhatIsNoPlaceForAFile) {
    const Path folder = *Path::createTempDirectory("pending");
    for (const Path& target : {folder, Path(), Path(PathRoot::InMemory, "0.png")})
        EXPECT_FALSE(replaceFile(target, "text"));
    // There is no content to move into place, so the commit fails, and the temporary object leaves
    // nothing in the folder.
    EXPECT_FALSE(PendingFile(folder / "never written").commit());
    EXPECT_THAT(folder.listFiles(), IsEmpty());
}

// The earlier file waits under a second name, or as a copy where the volume refuses one, until it is put back or the
// pending file goes; a target that was not there goes again.
TEST(PendingFile, AnUndoneCommitLeavesTheTargetAsItWasAndAKeptOneLeavesNothingBeside) {
    struct Case {
        // Null means that no target existed before the commit.
        const char* earlier;
        bool secondNamesRefused;
        bool undone;
    };
    for (const Case& c : {Case{"old", false, true}, Case{"old", true, true}, Case{nullptr, false, true},
                          Case{"old", false, false}, Case{"old", true, false}}) {
        SCOPED_TRACE(::testing::Message() << (c.earlier ? c.earlier : "none") << c.secondNamesRefused << c.undone);
        const Path folder = *Path::createTempDirectory("pending");
        const Path link = folder / "link", real = folder / "elsewhere/real";
        fs::create_directories(real.parent().toString());
        fs::create_symlink("elsewhere/real", link.toString());
        const auto permissions = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
        if (c.earlier) {
            ASSERT_TRUE(replaceFile(real, std::string_view(c.earlier)));
            fs::permissions(real.toString(), permissions);
        }
        {
            PendingFile pending(link);
            ASSERT_TRUE(
                pending.path().open(OpenMode::Write)->writeAll(std::as_bytes(std::span(std::string_view("new")))));
            int creations = 0;
            // The pending file was made before: the first file that the commit makes is the second name.
            const platform::FileOperationHook refuseSecondNames(
                [&](platform::FileOperation operation, std::string_view) {
                    // The counter moves only in the cases that refuse: the first creation sees 0
                    // and fails, the next sees 1 and passes. That refuses the second name but lets
                    // the fallback copy be made.
                    return operation != platform::FileOperation::Create || !c.secondNamesRefused || creations++ > 0;
                });
            ASSERT_TRUE(pending.commitUndoably());
            EXPECT_EQ(real.readAll(), "new");
            // Must happen while `pending` is alive, since it owns what is needed to put the
            // earlier file back.
            if (c.undone) ASSERT_TRUE(pending.undo());
        }
        EXPECT_TRUE(fs::is_symlink(link.toString()));
        if (c.undone && !c.earlier) {
            EXPECT_FALSE(real.exists());
        } else {
            EXPECT_EQ(real.readAll(), c.undone ? c.earlier : "new");
            // Holds for both outcomes: a kept commit takes over the permissions, and an undone one
            // brings them back, even from a copy.
            EXPECT_EQ(fs::status(real.toString()).permissions(), permissions);
        }
        // The real file must be alone in its folder, or the folder empty when an undone commit had
        // no earlier file.
        EXPECT_EQ(real.parent().listFiles(), c.undone && !c.earlier ? std::vector<Path>{} : std::vector<Path>{real});
    }
}

} // namespace morvane
