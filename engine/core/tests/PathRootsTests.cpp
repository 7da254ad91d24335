/*
 * Starts the path roots again and again under altered environment variables and folder states,
 * then reads back where each root points. The first half covers the user's folders; the rest
 * covers the temporary directory, which is claimed through a "pid.lock" file inside it. A
 * directory held by someone else, or one that cannot be emptied, is passed over for one with a
 * random-looking suffix. The roots are shared by the process, so each test has to put them back.
 */
#include "engine/core/PathRoots.h"

#include <csignal>
#include <filesystem>

#include <gmock/gmock.h>

#include "engine/core/Diagnostics.h"
#include "engine/core/File.h"
#include "engine/core/PendingFile.h"
#include "engine/core/Product.h"
#include "engine/platform/FileOperationHook.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedVariable.h"

namespace morvane {

using namespace testing;
using enum PathRoot;
namespace fs = std::filesystem;

class PathRoots : public Test {
protected:
    static Result start(std::string_view name = "Other") { return initPathRoots(FolderLayout::standard(), name); }
    // Runs after the test body, when its ScopedVariable objects have already restored the
    // environment, so the following tests get the usual roots.
    void TearDown() override { ASSERT_TRUE(start(kApplicationName)); }

    // Kept as a raw external path, so it goes on naming the same folder when start() moves the
    // roots.
    const Path scratch = Path::createTempDirectory("roots")->toRawExternal();
    // The directory that start() tries first for the name "Other".
    const Path preferred = *privateTempFolder() / "Other";
};

using PathRootsDeathTest = PathRoots;

TEST_F(PathRoots, RootsFollowTheUsersFolders) {
    const test::ScopedVariable home("HOME", scratch.toString());
    // A relative value is ignored and an empty one counts as unset, so the folders under HOME,
    // ".local/share" and ".config", are used instead.
    const test::ScopedVariable data("XDG_DATA_HOME", "relative/and/therefore/ignored");
    const test::ScopedVariable config("XDG_CONFIG_HOME", "");
    ASSERT_TRUE(
        replaceFile(scratch / ".config/user-dirs.dirs", "# note\nXDG_DOCUMENTS_DIR=\"$HOME/My \\\"Art\\\"\"\n"));
    ASSERT_TRUE(start());

    const std::string product = "/Orvel/Orvel Castrelle 3D Formwell";
    EXPECT_EQ(rootDirectory(LogDirectory), scratch.toString() + "/My \"Art\"" + product + "/Logs");
    EXPECT_EQ(rootDirectory(PreferenceDirectory), scratch.toString() + "/.local/share" + product + "/pref");
    EXPECT_EQ(rootDirectory(ImportDirectory), "");
    for (const auto& entry : FolderLayout::standard().entries)
        EXPECT_THAT(rootDirectory(entry.root), StartsWith("/"));
}

TEST_F(PathRoots, WithoutDocumentsUserDataJoinsTheApplicationData) {
    // Nothing can exist beneath a device file, so no documents folder is found, and logs and
    // preferences end up side by side.
    const test::ScopedVariable home("HOME", "/dev/null");
    ASSERT_TRUE(start());
    EXPECT_EQ(Path(LogDirectory).toRawExternal().parent(), Path(PreferenceDirectory).toRawExternal().parent());
}

TEST_F(PathRoots, AHeldTemporaryDirectoryIsLeftToItsOwner) {
    // The open file is the claim, and it must stay open until the test ends.
    const auto othersLock = (preferred / "pid.lock").open(OpenMode::Write, ShareMode::ShareRead);
    ASSERT_TRUE(othersLock->writeAll("1"));
    ASSERT_TRUE(replaceFile(preferred / "work", "theirs"));
    const test::LogCapture log;
    ASSERT_TRUE(start());
    EXPECT_TRUE(log.contains("[W]: Cannot use temp dir"));
    EXPECT_THAT(rootDirectory(TempDirectory), MatchesRegex(".*/Other-[0-9A-F]{8}"));

    // Removes the fallback directory only; the files of the other holder must survive unchanged.
    releaseTempDirectory();
    EXPECT_FALSE(Path(TempDirectory).exists());
    EXPECT_EQ((preferred / "work").readAll(), "theirs");
    EXPECT_EQ((preferred / "pid.lock").readAll(), "1");
}

TEST_F(PathRoots, ALeftoverThatCannotBeRemovedKeepsTheDirectoryOutOfUse) {
    ASSERT_TRUE(replaceFile(preferred / "stuck", "left behind"));
    const std::string stuck = (preferred / "stuck").toString();
    // Returning false makes the operation fail. Only the removal of this one file is refused, so
    // the rest of the start runs normally.
    const platform::FileOperationHook refuse([&](platform::FileOperation operation, std::string_view path) {
        return operation != platform::FileOperation::Remove || path != stuck;
    });
    const test::LogCapture log;
    ASSERT_TRUE(start());
    EXPECT_TRUE(log.contains(fmt::format("[W]: Couldn't remove {}", stuck)));
    EXPECT_TRUE(log.contains("[W]: Cannot use temp dir"));
    EXPECT_THAT(rootDirectory(TempDirectory), MatchesRegex(".*/Other-[0-9A-F]{8}"));
    EXPECT_EQ((preferred / "stuck").readAll(), "left behind");

    releaseTempDirectory();
    // The directory is let go again, for a later start to try.
    EXPECT_TRUE((preferred / "pid.lock").open(OpenMode::Write, ShareMode::ShareRead));
    // Leaves the preferred directory clean enough for a later test to claim.
    fs::remove(stuck);
}

TEST_F(PathRootsDeathTest, AKilledProcessLeavesItsDirectoryToBeEmptiedAndReused) {
    const auto crash = [] {
        // SIGKILL allows no cleanup, so the lock file and the "stale" folder stay behind.
        // EXPECT_EXIT runs this in a child process, which leaves the roots of the parent alone.
        if (start() && Path::createTempDirectory("stale")) std::raise(SIGKILL);
    };
    EXPECT_EXIT(crash(), KilledBySignal(SIGKILL), "");
    ASSERT_TRUE(replaceFile(scratch / "precious", "kept"));
    // Emptying must remove the link itself and not follow it, or "precious" would be lost.
    fs::create_directory_symlink(scratch.toString(), (preferred / "planted").toString());

    ASSERT_TRUE(start());
    EXPECT_EQ(rootDirectory(TempDirectory), preferred.toString());
    EXPECT_THAT(preferred.getSubdirectories(true), IsEmpty());
    EXPECT_EQ((preferred / "pid.lock").readAll(), std::to_string(platform::processId()));
    EXPECT_EQ((scratch / "precious").readAll(), "kept");
}

TEST_F(PathRoots, ALinkInPlaceOfThePrivateFolderIsRefused) {
    const test::ScopedVariable temp("TMPDIR", scratch.toString());
    const Path makerFolder = *privateTempFolder();
    EXPECT_EQ(fs::status(makerFolder.toString()).permissions(), fs::perms::owner_all);

    // The real folder, with its right owner and permissions, now sits behind the link, so the link
    // is the only thing left to object to.
    ASSERT_TRUE(makerFolder.moveTo(scratch / "victim"));
    fs::create_directory_symlink("victim", makerFolder.toString());
    const Result result = start();
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error().text(), StartsWith("Couldn't make temp dir"));
}

} // namespace morvane
