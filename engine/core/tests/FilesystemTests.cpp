/*
 * Runs the directory operations of Path and Filesystem against a real temporary folder: listing,
 * walking, deleting, copying, moving and finding free names. The fixture makes files that contain
 * their own relative name, so a test can tell by content which file ended up where. Links, pipes,
 * odd bytes in names and a disk that is made to fail stand for the cases in which data could be
 * lost or a walk could go astray. Failures are checked through the return value together with the
 * log or the last system error.
 */
#include "engine/core/Filesystem.h"

#include <filesystem>

#include <sys/stat.h>

#include <gmock/gmock.h>

#include "engine/core/File.h"
#include "engine/core/Utf8.h"
#include "engine/platform/NativeFileSystem.h"
#include "engine/platform/SystemInfo.h"
#include "tests/support/FileFault.h"
#include "tests/support/LogCapture.h"

namespace morvane {

using namespace testing;
namespace fs = std::filesystem;

class DiskOperations : public Test {
protected:
    /// The file holds its own name.
    Path put(std::string_view name) const {
        // The name may hold slashes; opening for writing makes the folders between.
        const Path path = folder / name;
        EXPECT_TRUE(path.open(OpenMode::Write)->writeAll(name));
        return path;
    }

    std::vector<std::string> names(const std::vector<Path>& paths) const {
        std::vector<std::string> result;
        // Cuts off the fixture's folder and the slash after it, and keeps the order of the
        // listing, since the tests compare that too.
        for (const Path& path : paths)
            result.push_back(path.relative().substr(folder.relative().size() + 1));
        return result;
    }

    // The test framework builds a new fixture for each test, so no test sees the files of another.
    const Path folder = *Path::createTempDirectory("disk");
};

TEST_F(DiskOperations, ListingsAreSortedFilteredAndEndDespiteLinks) {
    for (const char* name : {"z.png", "B.PNG", "a.txt", "m/deep/x.png", ".hidden/y.png", "\xFF.png"})
        put(name);
    // The link leads back to the folder that holds it. A recursive listing that followed it would
    // go round without end.
    fs::create_directory_symlink(folder.toString(), (folder / "loop").toString());

    // The order ignores case, which puts "a.txt" before "B.PNG", and the byte 0xFF sorts last, as
    // an unsigned value. That name is not valid UTF-8 and must still come through unchanged.
    EXPECT_THAT(names(folder.listFiles()), ElementsAre("a.txt", "B.PNG", "z.png", "\xFF.png"));
    EXPECT_THAT(names(folder.listFiles("*.Png", true)),
                ElementsAre(".hidden/y.png", "B.PNG", "m/deep/x.png", "z.png", "\xFF.png"));
    // Without the flag, the folder whose name starts with a dot is left out. The link counts as a
    // folder here although the recursive file listing does not enter it.
    EXPECT_THAT(names(folder.getSubdirectories()), ElementsAre("loop", "m"));
    EXPECT_THAT(names(folder.getSubdirectories(true)), ElementsAre(".hidden", "loop", "m"));
    EXPECT_THAT((folder / "a.txt").getFiles(), IsEmpty());

    using Filesystem::EnumerateResult;
    std::vector<std::string> seen;
    const auto untilY = [&](const Path&, std::string_view name, auto) {
        return seen.emplace_back(name) == "y.png" ? EnumerateResult::Stop : EnumerateResult::Continue;
    };
    // Stop has to pass up through the levels: it is returned inside .hidden, yet ends the walk of
    // the outer folder too, before "a.txt" is seen. A folder is reported before its content.
    EXPECT_EQ(Filesystem::walkDirectory(folder, {}, true, untilY), EnumerateResult::Stop);
    EXPECT_THAT(seen, ElementsAre(".hidden", "y.png"));
}

TEST_F(DiskOperations, DeletingADirectoryNeverReachesOutsideIt) {
    const Path outside = put("outside/kept");
    // Going up twice from doomed/sub/file gives the folder "doomed" itself.
    const Path doomed = put("doomed/sub/file").parent().parent();
    fs::create_directory_symlink(outside.parent().toString(), (doomed / "link").toString());
    // A backslash is an ordinary character in a name here, so this is one folder inside "doomed".
    // A deletion that turned it into a slash would climb out and reach "outside". The path is
    // passed as a plain string to keep the name as it is.
    fs::create_directory(doomed.toString() + "/..\\outside");
    fs::create_directory_symlink(outside.parent().toString(), (folder / "top").toString());

    EXPECT_TRUE(doomed.deleteDirectory());
    // Removing a link takes away the link and leaves the folder it points to.
    EXPECT_TRUE((folder / "top").remove());
    // Despite its name, this path is a regular file: it is not deleted as a directory, and no
    // folder can be made below it.
    EXPECT_FALSE(outside.deleteDirectory());
    EXPECT_FALSE((outside / "below").createDirectory());
    EXPECT_THAT(names(folder.listFiles({}, true)), ElementsAre("outside/kept"));
}

TEST_F(DiskOperations, MovingNeverReplacesAndCopyingDoes) {
    const Path a = put("a"), b = put("b");
    const test::LogCapture log;
    EXPECT_FALSE(a.moveTo(b));
    EXPECT_TRUE(log.contains("with failure File exists"));
    EXPECT_EQ(b.readAll(), "b");

    // Copying a file onto itself must not empty it; the copy to b that follows still has to
    // deliver "a".
    EXPECT_TRUE(a.copyTo(a));
    EXPECT_TRUE(a.copyTo(b));
    EXPECT_TRUE(a.moveTo(folder / "c"));
    EXPECT_EQ(b.readAll(), "a");
    EXPECT_THAT(names(folder.listFiles()), ElementsAre("b", "c"));
    EXPECT_GT(b.lastWriteTime(), 0);
    EXPECT_EQ(a.lastWriteTime(), -1);
}

TEST_F(DiskOperations, AMoveToAnotherVolumeLosesNothingWhenTheDiskFills) {
    // The shared memory mount is normally a volume of its own, so a plain rename cannot serve and
    // the tree has to be copied and then deleted.
    const Path volume = *Path::createTempDirectory("formwell-", Path::external("/dev/shm"));
    const Path source = put("tree/sub/file").parent().parent();
    bool moved = false;
    // Each round lets one more operation pass before the disk is full, so the failure visits the
    // steps of the move in turn until a round gets through. The limit of 100 ends the loop if none
    // does.
    for (int passing = 0; !moved && passing < 100; ++passing) {
        const test::FileFault fault(test::FileFault::Kind::FullDisk, passing);
        moved = source.moveTo(volume / "tree");
        // The file must be whole at one end after each round: at the source if the move failed, at
        // the target if it succeeded. A failed move also leaves no folder on the other volume.
        EXPECT_EQ(((moved ? volume : folder) / "tree/sub/file").readAll(), "tree/sub/file");
        EXPECT_EQ(volume.getSubdirectories(true).size(), moved ? 1u : 0u);
    }
    EXPECT_TRUE(moved);
    EXPECT_FALSE(source.exists());
    EXPECT_TRUE(volume.deleteDirectory());
}

TEST_F(DiskOperations, OnlyARegularFileOrALinkToOneIsAFile) {
    const Path file = put("file");
    // Pipe and device exist and could be opened, but are no regular files. A link is judged by
    // what it points to.
    const Path pipe = folder / "pipe";
    ASSERT_EQ(::mkfifo(pipe.toString().c_str(), 0600), 0);
    fs::create_symlink(file.toString(), (folder / "link").toString());
    EXPECT_TRUE(file.isFile());
    EXPECT_TRUE((folder / "link").isFile());
    EXPECT_FALSE(pipe.isFile());
    EXPECT_FALSE(Path::external("/dev/null").isFile());
    EXPECT_FALSE(folder.isFile());
    EXPECT_FALSE((folder / "absent").isFile());
}

TEST_F(DiskOperations, AFolderThatCannotBeMadeLeavesTheReasonWhyAsTheLastError) {
    // A disk that refuses the first new folder, as a full or read-only one does: what stands in the way is told, not
    // that the folder is still missing.
    const test::FileFault fault(test::FileFault::Kind::FullDisk, 0);
    EXPECT_FALSE((folder / "new/deeper").createDirectory());
    EXPECT_EQ(platform::lastErrorCode(), ENOSPC);
    EXPECT_FALSE((folder / "new").exists());
}

TEST_F(DiskOperations, ATempFolderThatCannotBeMadeIsToldAndNotTriedAgain) {
    const Path underFile = put("file") / "below";
    const test::LogCapture log;
    EXPECT_FALSE(Path::createTempDirectory("t", underFile));
    EXPECT_TRUE(log.contains(fmt::format("[S]: Failed to create parent of temp directory {}", underFile)));
    const Path file = underFile.parent();
    // Here the parent exists but is a file. That passes the step for the parent, whose message
    // stays at one, and the failure is told for the temp folder itself.
    EXPECT_FALSE(Path::createTempDirectory("t", file));
    EXPECT_EQ(log.count("Failed to create parent of temp directory"), 1);
    EXPECT_TRUE(log.contains(fmt::format("[S]: Failed to create temp directory {}/t", file)));

    {
        // A free name whose folder cannot be made ends the search at once: another name would fare no better.
        const test::FileFault fault(test::FileFault::Kind::FullDisk, 0);
        EXPECT_FALSE(Path::createTempDirectory("t", folder));
    }
    EXPECT_EQ(log.count(fmt::format("[S]: Failed to create temp directory {}", folder / "t")), 1);
    EXPECT_THAT(folder.getSubdirectories(true), IsEmpty());
}

TEST_F(DiskOperations, FreeNamesAreNumberedOrRandom) {
    put("shape 000.ext");
    // The number starts at 000, or at the one the name ends with: "scene 12" is tried as 012,
    // which is free. Digits count as a number only after a space with a name before it, so "12"
    // and " 7" are taken whole, as is "2b" with its letter.
    const std::pair<const char*, const char*> cases[] = {{"shape.ext", "shape 001.ext"},
                                                         {"scene 12.ext", "scene 012.ext"},
                                                         {"12.ext", "12 000.ext"},
                                                         {" 7.ext", " 7 000.ext"},
                                                         {"take 2b", "take 2b 000"}};
    for (const auto& [taken, free] : cases)
        EXPECT_EQ(put(taken).uniqueSibling().filename(), free);
    EXPECT_EQ((folder / "free").uniqueSibling(), folder / "free");

    const Path temp = *Path::createTempFile("prefix");
    EXPECT_THAT(temp.relative(), MatchesRegex("prefix[0-9A-F]{8}\\.tmp"));
    EXPECT_TRUE(temp.isFile());

    // A prefix taken from a name as long as a file system admits gives up its end, never within a character.
    const size_t longest = platform::longestFileName(Path(PathRoot::TempDirectory).toString());
    std::string umlauts;
    while (umlauts.size() + 2 <= longest)
        umlauts += "\xC3\xBC";
    // The random part and the extension need 13 bytes. With 255 allowed, 242 are left for the
    // prefix, which cuts the two-byte characters evenly; the leading "a" shifts them by one, so
    // the same cut would fall inside a character.
    for (const std::string& prefix : {std::string(longest - 4, 'a'), umlauts, "a" + umlauts}) {
        const std::optional<Path> made = Path::createTempFile(prefix, ".usdz");
        ASSERT_TRUE(made) << prefix.size();
        EXPECT_TRUE(made->isFile());
        const std::string name = made->filename();
        EXPECT_LE(name.size(), longest);
        EXPECT_TRUE(name.ends_with(".usdz"));
        EXPECT_TRUE(isWellFormedUtf8(name)) << name;
        // Eight random digits and the five characters of ".usdz" make 13; what stands before them
        // must be an unchanged beginning of the prefix.
        EXPECT_TRUE(prefix.starts_with(name.substr(0, name.size() - 13))) << name;
    }
}

} // namespace morvane
