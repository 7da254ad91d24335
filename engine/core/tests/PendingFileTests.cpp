#include "engine/core/PendingFile.h"

#include <csignal>
#include <filesystem>

#include <gmock/gmock.h>

#include "engine/core/InMemoryFile.h"
#include "tests/support/FileFault.h"

namespace morvane {

using namespace testing;
using test::FileFault;
namespace fs = std::filesystem;

TEST(PendingFile, WhicheverOperationFailsTheTargetIsWhatTheResultSays) {
    const Path target = *Path::createTempDirectory("pending") / "document";
    for (const auto kind : {FileFault::Kind::FullDisk, FileFault::Kind::Once}) {
        int failures = 0;
        for (int passing = 0;; ++passing) {
            ASSERT_TRUE(replaceFile(target, "old"));
            const FileFault fault(kind, passing);
            const Result result = replaceFile(target, "new");
            EXPECT_EQ(target.readAll(), result ? "new" : "old") << passing;
            EXPECT_THAT(target.parent().listFiles(), ElementsAre(target)) << passing;
            failures += !result && result.error().is("Error.CannotWrite_s");
            if (!fault.struck()) break;
        }
        EXPECT_EQ(failures, 5) << "one each for creating, writing, closing, syncing and renaming";
    }
}

TEST(PendingFileDeathTest, AKillAtAnyOperationLeavesTheOldFileOrTheNew) {
    const Path target = *Path::createTempDirectory("pending") / "document";
    ASSERT_TRUE(replaceFile(target, "old"));
    const auto saveUntilKilled = [&](int passing) {
        const FileFault fault(FileFault::Kind::Kill, passing);
        static_cast<void>(replaceFile(target, "new"));
    };
    for (int passing = 0; target.readAll() == "old" && !HasFailure(); ++passing)
        EXPECT_EXIT(saveUntilKilled(passing), KilledBySignal(SIGKILL), "");
    EXPECT_EQ(target.readAll(), "new");
}

TEST(PendingFile, WritesThroughLinksAndKeepsPermissions) {
    const Path folder = *Path::createTempDirectory("pending");
    const Path link = folder / "link", real = folder / "elsewhere/real";
    fs::create_symlink("elsewhere/real", link.toString());
    ASSERT_TRUE(replaceFile(link, "first"));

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
    EXPECT_FALSE(PendingFile(folder / "never written").commit());
    EXPECT_THAT(folder.listFiles(), IsEmpty());
}

} // namespace morvane
