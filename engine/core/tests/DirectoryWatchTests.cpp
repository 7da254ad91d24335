/*
 * Tests the directory watch on real folders but with a manual clock, so waiting for quiet takes no
 * real time. A test changes files and then calls `changesAfter`, which lets the watching thread
 * catch up, advances the clock and dispatches what is due. Callbacks record each change as a sign
 * and a relative path, such as `+old/a.txt` or `-old`.
 */
#include "engine/core/DirectoryWatch.h"
#include "tests/support/DescriptorLimit.h"
#include "tests/support/LogCapture.h"

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <unistd.h>

namespace morvane {
namespace {

namespace fs = std::filesystem;
using Changes = std::multiset<std::string>;

// Holds a watched folder with one file in a subfolder, and an idle folder beside it. Both are
// filled before the watch starts, so their creation is not reported.
class WatchedFolder : public testing::Test {
protected:
    WatchedFolder() {
        fs::create_directories(m_folder / "old");
        fs::create_directories(m_base / "idle");
        write("old/a.txt");
        EXPECT_EQ(watch(m_folder), 1);
    }
    ~WatchedFolder() override { fs::remove_all(m_base); }

    std::int64_t watch(const fs::path& folder) {
        const auto record = [this](const Path& path, FileChangeType type) {
            const char* sign = type == FileChangeType::Changed ? "+" : "-";
            // The set keeps duplicates, so a change reported twice shows up as two entries.
            m_changes.insert(sign + fs::path(path.toString()).lexically_relative(m_folder).string());
        };
        Future<Unit> started = makeFuture();
        const std::int64_t id = m_watch.watch(Path::external(folder.string()), record, &started);
        // Waits for the watch to start, since a change made earlier could be missed.
        started.get();
        return id;
    }

    void write(const char* name) { std::ofstream(m_folder / name) << "text"; }

    // Returns the changes dispatched by this call and empties the record, so the next call sees
    // only newer ones.
    Changes changesAfter(double seconds) {
        // Once another watch has started, the thread has read and stamped all earlier events.
        watch(m_base / "idle");
        m_clock.advance(seconds);
        m_watch.dispatchChanges();
        return std::exchange(m_changes, {});
    }

    const fs::path m_base = fs::temp_directory_path() / "watch";
    const fs::path m_folder = m_base / "folder";
    ManualClock m_clock;
    DirectoryWatch m_watch;
    Changes m_changes;
};

TEST_F(WatchedFolder, ABurstInANewSubFolderIsReportedOnceItIsQuiet) {
    fs::create_directories(m_folder / "new/deep");
    // Each save starts the file's wait anew. The folders are stamped at 0 and the last save at
    // 0.5, while the clock stands at 0.75 after the loop.
    for (int save = 0; save < 3; ++save) {
        write("new/deep/a.txt");
        EXPECT_EQ(changesAfter(0.25), Changes());
    }
    // At 1.45 the folders have been quiet for 1.45 seconds and are due, but the file for only
    // 0.95. At 1.55 it reaches 1.05 and follows.
    EXPECT_EQ(changesAfter(0.7), (Changes{"+new", "+new/deep"}));
    EXPECT_EQ(changesAfter(0.1), Changes{"+new/deep/a.txt"});
    EXPECT_EQ(changesAfter(5), Changes());
}

TEST_F(WatchedFolder, ReportsRenamesAndSkipsEditorFiles) {
    for (const char* name : {"notes.txt~", "file.swp", "x.sw", "X.sw"})
        write(name);
    fs::rename(m_folder / "old/a.txt", m_folder / "b.txt");
    // The backup and swap files are left out, while a name that merely comes close to one is kept.
    // A rename counts as a removal and a new file.
    EXPECT_EQ(changesAfter(2), (Changes{"+x.sw", "+X.sw", "-old/a.txt", "+b.txt"}));

    fs::remove(m_folder / "b.txt");
    write("b.txt");
    // Removal and rewriting within one wait merge into the final state.
    EXPECT_EQ(changesAfter(2), Changes{"+b.txt"});
}

TEST_F(WatchedFolder, NamesThatTheRootHoldsToBeOneWaitAsOneChange) {
    // Under a root that ships with the program, names that differ only in case are one file.
    const Path shipped = Path(PathRoot::ExecutableDirectory) / fmt::format("watch-{}", ::getpid());
    const fs::path folder = shipped.toString();
    fs::create_directories(folder);
    std::vector<std::pair<std::string, FileChangeType>> heard;
    ASSERT_GT(m_watch.watch(shipped,
                            [&](const Path& path, FileChangeType type) { heard.emplace_back(path.relative(), type); }),
              0);
    // The watch above was started without waiting for it. Starting another one here makes sure
    // that it is running before the files are written.
    changesAfter(0);
    std::ofstream(folder / "Shader.glfx") << "text";
    fs::remove(folder / "Shader.glfx");
    std::ofstream(folder / "shader.GLFX") << "text";
    changesAfter(2);
    // This folder lies outside `m_base`, so the fixture does not remove it. By now the changes
    // have been dispatched, and the removal is not heard.
    fs::remove_all(folder);
    // Three events under two spellings become one change, with the first spelling and the last
    // state.
    const auto expected = std::pair(shipped.relative() + "/Shader.glfx", FileChangeType::Changed);
    EXPECT_THAT(heard, testing::ElementsAre(expected));
}

TEST_F(WatchedFolder, SkipsNamesThatAPathWouldReadAsAnotherFile) {
    // A backslash belongs to the name here, but a path splits at it, so these would name other files: one of them
    // outside the watched folder.
    for (const char* name : {"..\\..\\outside.txt", "old\\a.txt", "plain.txt"})
        write(name);
    EXPECT_EQ(changesAfter(2), Changes{"+plain.txt"});
}

TEST_F(WatchedFolder, FollowsFoldersThatMove) {
    fs::rename(m_folder / "old", m_folder / "renamed");
    // The contents are reported under the new name, but not as removed under the old one.
    EXPECT_EQ(changesAfter(2), (Changes{"-old", "+renamed", "+renamed/a.txt"}));
    write("renamed/b.txt");
    EXPECT_EQ(changesAfter(2), Changes{"+renamed/b.txt"});

    fs::rename(m_folder / "renamed", m_base / "outside");
    // The folder has left the watched tree, so a file written there must not be reported.
    write("../outside/c.txt");
    EXPECT_EQ(changesAfter(2), Changes{"-renamed"});
}

TEST_F(WatchedFolder, OverlappingWatchesEachHearOfAChange) {
    // The fixture's own watch has number 1.
    EXPECT_EQ(watch(m_folder / "old"), 2);
    write("old/a.txt");
    // Both entries look alike because `record` names files relative to `m_folder` for either
    // watch.
    EXPECT_EQ(changesAfter(2), (Changes{"+old/a.txt", "+old/a.txt"}));
}

TEST_F(WatchedFolder, TheThreadTellsWhenARequestWakesIt) {
    const test::LogCapture log(LogLevel::Verbose);
    watch(m_base / "idle");
    // Only a change in the folder could wake it first, and then the request wakes it once more.
    for (const Stopwatch waited; !log.contains("Control event in DirectoryWatch") && waited.seconds() < 30;)
        std::this_thread::yield();
    EXPECT_TRUE(log.contains("[V]: Control event in DirectoryWatch"));
}

TEST_F(WatchedFolder, TellsOfAWaitThatFailsAndKeepsWatchingAfterIt) {
    const test::LogCapture log;
    const std::string failure = "[S]: Unknown error in DirectoryWatch wait: -1 - Error code: " + std::to_string(EINVAL);
    {
        // The system refuses a wait on more descriptors than the process may hold. The request wakes the thread from
        // the wait it sleeps in, and the next one fails.
        const test::DescriptorLimit limit(1);
        ASSERT_TRUE(limit.set());
        watch(m_base / "idle");
        for (const Stopwatch waited; !log.contains(failure) && waited.seconds() < 30;)
            std::this_thread::yield();
    }
    // The limit has ended with the scope above. Writing the next file needs a descriptor of its
    // own.
    EXPECT_TRUE(log.contains(failure)) << testing::PrintToString(log.lines());

    write("after.txt");
    EXPECT_EQ(changesAfter(2), Changes{"+after.txt"});
}

TEST_F(WatchedFolder, RefusesWhatIsNotAFolder) {
    const test::LogCapture log;
    EXPECT_EQ(watch(m_folder / "missing"), DirectoryWatch::kNoWatch);
    EXPECT_EQ(watch(m_folder / "old/a.txt"), DirectoryWatch::kNoWatch);
    // A plain file is refused with the same message as a missing folder, one line for each
    // attempt.
    EXPECT_EQ(log.count("Tried to watch a directory that doesn't exist"), 2);
}

} // namespace
} // namespace morvane
