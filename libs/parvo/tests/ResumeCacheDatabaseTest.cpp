/*
 * Drives the resume cache against real SQLite files in a scratch folder and judges the outcome
 * from outside: by what the `sqlite3` program reads, by the engine log, and by file permissions.
 * The tests share a pattern of opening through the fixture, storing a record, closing, changing
 * the file with the program, then opening again to see what was kept or made anew. Two tests go
 * through the engine's C interface instead, to check the folders it makes and what it logs. For
 * lock conflicts, a child process holds the database, and a probe must have seen its lock before
 * the cache is exercised.
 */
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "libs/parvo/core/Error.h"
#include "libs/parvo/parvo.h"
#include "libs/parvo/tests/ResumeCacheFixture.h"

namespace parvo::test {
namespace {

// Compared with the whole output of `kListTables`, so the names stand in the order SQLite sorts
// them, one to a line. A further table must be put in at its sorted place: `UploadChunkSize` comes
// before `UploadChunkStatus` because `i` sorts before `t`. The literal is broken inside
// `ResponseTable_RAPI`, and the compiler joins the pieces.
const std::string kTables =
    "DownloadChunkDigest\nDownloadChunkStatus\nDownloadFileState\nResponseTable\nResponseTable_"
    "RAPI\nSealedResponse\nUploadChunkSize\nUploadChunkStatus\n"
    "UploadChunkStatus_RAPI\nVersionTable\n";
const std::string kListTables = "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name";

class ResumeCacheDatabase : public ResumeCacheFixture {};

TEST_F(ResumeCacheDatabase, FirstStartCreatesTenTablesAndTheVersionThatSqliteReads) {
    open();
    EXPECT_TRUE(
        m_log.contains("SqliteResumeCache::createTables has created all four tables and commited the transaction"));
    EXPECT_EQ(sqlite(kListTables), kTables);
    EXPECT_EQ(sqlite("SELECT version FROM VersionTable"), "3.2\n");
    EXPECT_EQ(sqlite("PRAGMA foreign_key_check"), "");
    EXPECT_EQ(sqlite("PRAGMA integrity_check"), "ok\n");
    // Masking with `perms::all` leaves the nine access bits, which must equal 0600.
    EXPECT_EQ(std::filesystem::status(databasePath()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << "the records are this user's alone";
}

/// A database of the same version made before the partial files' states and the chunks' digests were kept gains their
/// tables and keeps its records, whose chunks then have no digest.
TEST_F(ResumeCacheDatabase, ADatabaseWithoutTheFileStatesOrDigestsGainsTheirTablesAndKeepsItsRecords) {
    // One table is dropped per pass, so each is shown to come back without the others' help. The
    // cache is closed before the program drops the table, and the `open()` inside the expectation
    // is what brings it back, so that line must run before the table list is read.
    for (const char* dropped : {"DownloadFileState", "DownloadChunkDigest", "SealedResponse", "UploadChunkSize"}) {
        writeFile(path("a.bin.partial"), std::string(8192, 'a'));
        open().storeDownloadedChunkDetails(path("a.bin.partial"), "tag", 4096);
        m_cache.reset();
        sqlite(std::string("DROP TABLE ") + dropped);
        EXPECT_TRUE(open().getDownloadedChunkDigests(path("a.bin.partial")).empty()) << dropped;
        EXPECT_EQ(sqlite(kListTables), kTables) << dropped;
        EXPECT_EQ(sqlite("SELECT filePath, eTag, firstByte FROM DownloadChunkStatus"),
                  path("a.bin.partial") + "|tag|4096\n")
            << dropped;
        // Removes this pass's record, so that the next pass again expects exactly one row.
        m_cache->deleteFromCacheDownload(path("a.bin.partial"));
        m_cache.reset();
    }
}

TEST_F(ResumeCacheDatabase, AnEngineMakesTheFoldersOfItsCacheForItsUserAlone) {
    // Neither `made` nor `state` exists yet, so the engine has to create both levels, and the loop
    // below checks each for 0700.
    const std::filesystem::path folder = m_folder / "made" / "state";
    // The configuration holds a bare pointer, so the text needs a named string that outlives the
    // call to `parvoCreate`.
    const std::string text = folder.string();
    parvo_configuration configuration{};
    configuration.folder = text.c_str();
    configuration.resumableTransfers = 1;
    configuration.logOutputOff = 1;
    parvo_handle engine = parvoCreate(&configuration);
    ASSERT_TRUE(engine);
    for (const auto& made : {folder.parent_path(), folder})
        EXPECT_EQ(std::filesystem::status(made).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all)
            << made;
    EXPECT_TRUE(std::filesystem::exists(folder / "sqliteResumeTransfer.db"));
    parvoDestroy(&engine);
}

TEST_F(ResumeCacheDatabase, AnEngineSaysWhetherItCanKeepItsResumeCache) {
    // A file where the folder should be can hold no database.
    const std::filesystem::path blocked = m_folder / "blocked";
    std::ofstream(blocked) << "a file, not a folder";
    // Any value but 0 asks for the cache.
    const struct {
        std::filesystem::path folder;
        uint32_t resumable;
        const char* line;
        const char* notLine;
    } cases[] = {
        {m_folder / "state", 1, "Initialize upload cache pointer success", "Initialize resume cache pointer failure"},
        {m_folder / "other", 2, "Initialize upload cache pointer success", "Initialize resume cache pointer failure"},
        {blocked, 1, "Initialize resume cache pointer failure", "Initialize upload cache pointer success"}};
    // The cases share one log, which is cleared first so that a line from an earlier case can't
    // satisfy or spoil this one. The blocked case still expects an engine: failing to get a cache
    // doesn't fail the creation.
    for (const auto& [folder, resumable, line, notLine] : cases) {
        m_log.clear();
        const std::string text = folder.string();
        parvo_configuration configuration{};
        configuration.folder = text.c_str();
        configuration.resumableTransfers = resumable;
        configuration.logOutputOff = 1;
        parvo_handle engine = parvoCreate(&configuration);
        ASSERT_TRUE(engine) << folder;
        EXPECT_TRUE(m_log.contains(line)) << folder;
        EXPECT_FALSE(m_log.contains(notLine)) << folder;
        parvoDestroy(&engine);
    }
}

TEST_F(ResumeCacheDatabase, NoBaseDirectoryOrResumptionSwitchedOffGivesNoCache) {
    EXPECT_FALSE(SqliteResumeCache::CreateSqliteResumeCache(nullptr, true));
    EXPECT_FALSE(SqliteResumeCache::CreateSqliteResumeCache("", true));
    EXPECT_TRUE(m_log.contains("SqliteResumeCache::SqliteResumeCache basedirectory is null/empty"));
    EXPECT_FALSE(SqliteResumeCache::CreateSqliteResumeCache(m_folder.c_str(), false));
    EXPECT_TRUE(m_log.contains("SqliteResumeCache::SqliteResumeCache createDB is false 0"));
    // The scratch folder itself exists, so with the switch off it is the flag alone that keeps the
    // file from being made.
    EXPECT_FALSE(std::filesystem::exists(databasePath()));
}

TEST_F(ResumeCacheDatabase, RecreatesEachDamagedFileEmptyAndValid) {
    const struct {
        // SQL run on the closed database; the case that has none is the control, whose record must
        // survive.
        const char* damage;
        const char* line;
    } cases[] = {
        {"", "SqliteResumeCache::SqliteResumeCache db already exists"},
        {"UPDATE VersionTable SET version = '3.1'", "Version from database and macro are 3.1, 3.2"},
        {"DROP TABLE VersionTable", "Version from database and macro are , 3.2"},
        {"CREATE TABLE Extra (x)", "Unexpected TableFound: 'Extra'. "},
        {"ALTER TABLE ResponseTable ADD COLUMN secret text",
         "Failed to check names for Table 'ResponseTable' (columns) Reason: Schema Error"},
        {"DROP TABLE UploadChunkStatus_RAPI", "ExpectedTable Not Found: 'UploadChunkStatus_RAPI'. "},
        {"INSERT INTO UploadChunkStatus VALUES ('orphan', 1, 'etag')",
         "database verification failed, Error: Database Verification Failed: Foreign Key Error"},
    };
    // A partial file that is there and fresh, so that only re-creation drops its row.
    writeFile(path("kept"), "partial");
    for (const auto& [damage, line] : cases) {
        open();
        m_cache->storeDownloadedChunkDetails(path("kept"), "\"e\"", 0);
        m_cache.reset();
        // These statements print nothing when they succeed, so any output stops the test. The
        // orphan row can go in because the `sqlite3` program normally leaves foreign keys
        // unenforced; the cache then has to find it when it opens.
        if (*damage) ASSERT_EQ(sqlite(damage), "") << damage;
        // Cleared after the damage, so the expected line can only come from the opening that
        // follows.
        m_log.clear();
        open();
        EXPECT_TRUE(m_log.contains(line)) << damage;
        EXPECT_EQ(sqlite(kListTables), kTables) << damage;
        EXPECT_EQ(sqlite("SELECT version FROM VersionTable"), "3.2\n") << damage;
        EXPECT_EQ(sqlite("PRAGMA foreign_key_check"), "") << damage;
        const bool kept = *damage == '\0';
        EXPECT_EQ(sqlite("SELECT count(*) FROM DownloadChunkStatus"), kept ? "1\n" : "0\n") << damage;
        m_cache.reset();
        // Each case starts from a new database, so neither damage nor rows carry over to the next
        // count.
        std::filesystem::remove(databasePath());
    }
}

TEST_F(ResumeCacheDatabase, ReplacesAFileThatIsNoDatabaseAndDropsStaleCompanions) {
    // Filler without SQLite's header, from which no version can be read; hence the blank before
    // the comma in the expected log line.
    writeFile(databasePath(), std::string(4096, 'x'));
    writeFile(databasePath() + "-journal", std::string(512, 'j'));
    writeFile(databasePath() + "-wal", std::string(512, 'w'));
    open();
    EXPECT_TRUE(m_log.contains("Version from database and macro are , 3.2"));
    EXPECT_EQ(sqlite(kListTables), kTables);
    EXPECT_EQ(sqlite("SELECT version FROM VersionTable"), "3.2\n");
    // Checked while the cache is still open, so these names must be free of the stale files and of
    // any that the open cache would keep there itself.
    EXPECT_FALSE(std::filesystem::exists(databasePath() + "-wal"));
    EXPECT_FALSE(std::filesystem::exists(databasePath() + "-journal"));
}

TEST_F(ResumeCacheDatabase, CascadesDeletesAndRefusesRowsWithoutTheirResponse) {
    auto& cache = open();
    auto record = std::make_shared<UploadCacheDataLegacy>();
    record->setResponse("{}");
    record->setCloudProvider("amazon");
    cache.insertResponse(path("file"), record, "md5", nullptr);
    // The response has to be stored first, since the chunk rows refer to it; the call for `other`
    // below shows the refusal without one.
    ASSERT_TRUE(cache.insertUploadedChunkEtag(path("file"), 1, "\"a\"", nullptr));
    ASSERT_TRUE(cache.insertUploadedChunkEtag(path("file"), 2, "\"b\"", nullptr));

    ErrorPtr error;
    EXPECT_FALSE(cache.insertUploadedChunkEtag(path("file"), 2, "\"c\"", &error)) << "unique per file and part";
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), PARVO_ERROR_SQLITE);
    // Reset between the calls, so each `ASSERT_TRUE(error)` proves that the latest call set the
    // error and not an earlier one.
    error.reset();
    EXPECT_FALSE(cache.insertUploadedChunkEtag(path("other"), 1, "\"a\"", &error)) << "foreign key";
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), PARVO_ERROR_SQLITE);
    error.reset();
    cache.insertResponse(path("file"), record, "md5", &error);
    ASSERT_TRUE(error) << "a second response for one file";
    EXPECT_EQ(error->code(), PARVO_ERROR_SQLITE);

    // Only the file is named here, yet its two chunk rows must go too: the count falls from 2 to
    // 0.
    cache.deleteFromCacheUpload(path("file"), nullptr);
    EXPECT_EQ(sqlite("SELECT count(*) FROM UploadChunkStatus"), "0\n");
    EXPECT_EQ(sqlite("PRAGMA foreign_key_check"), "");
}

/// Another process that takes an exclusive lock on the database and holds it until it is let go. It waits for
/// readers to finish rather than giving up at once, since a probe of this process may be reading as it starts.
class LockInAnotherProcess {
public:
    // Starts the `sqlite3` program with a pipe as its standard input. It returns once the commands
    // are written, which may be before the lock is taken, so callers follow it with
    // `waitUntilLocked`.
    explicit LockInAnotherProcess(const std::string& database) {
        int commands[2] = {-1, -1};
        if (pipe(commands) != 0) throw std::runtime_error("no pipe for the other process");
        m_child = fork();
        if (m_child == 0) {
            dup2(commands[0], STDIN_FILENO);
            close(commands[0]);
            // The child must not keep the writing end, or it would never see the end of its input
            // when `letGo` closes the parent's.
            close(commands[1]);
            execlp("sqlite3", "sqlite3", database.c_str(), static_cast<char*>(nullptr));
            // Reached only if the program could not be started. `_exit` ends the child without
            // running the exit handlers and stream flushes it copied from the test process.
            _exit(127);
        }
        close(commands[0]);
        m_commands = commands[1];
        // A write to a process that has already ended must fail the test, not end it.
        signal(SIGPIPE, SIG_IGN);
        // The time-out of 60000 ms has to come before `BEGIN EXCLUSIVE`, which would otherwise
        // fail at once on meeting a reader. The inserted row is never committed, so the version
        // table ends as it was.
        send(".timeout 60000\nBEGIN EXCLUSIVE;\nINSERT INTO VersionTable VALUES ('held');\n");
    }
    // One object owns the descriptor and the child; a copy would close and wait a second time.
    LockInAnotherProcess(const LockInAnotherProcess&) = delete;
    LockInAnotherProcess& operator=(const LockInAnotherProcess&) = delete;
    // Frees the database even when a failed assertion leaves the test early.
    ~LockInAnotherProcess() { letGo(); }

    /// Rolls the other process's change back and waits for it to end.
    void letGo() {
        // A negative descriptor means it was already let go, so the destructor does nothing after
        // an explicit call.
        if (m_commands < 0) return;
        send("ROLLBACK;\n");
        // Closing the pipe ends the program's input and so the program; waiting before this would
        // block for good. Once `waitpid` returns, the process and its lock are gone.
        close(m_commands);
        m_commands = -1;
        waitpid(m_child, nullptr, 0);
    }

private:
    void send(std::string_view text) const {
        // A short write counts as a failure too. The failure is not fatal, so `letGo` still goes
        // on to close the pipe and wait.
        if (write(m_commands, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            ADD_FAILURE() << "the other process did not take its commands";
    }

    pid_t m_child = -1;
    int m_commands = -1;
};

// Polls until a read is refused with `SQLITE_BUSY`. Each try uses a new connection and closes it,
// so that the probe's own read lock doesn't keep the other process out.
void waitUntilLocked(const std::string& database) {
    // Far beyond the moment that a quiet machine needs to start the other process.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < giveUp) {
        sqlite3* probe = nullptr;
        sqlite3_open_v2(database.c_str(), &probe, SQLITE_OPEN_READONLY, nullptr);
        // Opening alone takes no lock, so a table has to be read. No busy time-out is set on the
        // probe, so a held lock is reported at once instead of being waited for.
        const int result = sqlite3_exec(probe, "SELECT count(*) FROM VersionTable", nullptr, nullptr, nullptr);
        sqlite3_close(probe);
        if (result == SQLITE_BUSY) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // `FAIL` returns from this function only, and the calling test carries on with the failure
    // recorded.
    FAIL() << "the other process never took its lock";
}

TEST_F(ResumeCacheDatabase, ADatabaseLockedByAnotherProcessFailsWithinTheBusyTimeOutAndIsNeverEmptied) {
    auto& cache = open();
    auto record = std::make_shared<UploadCacheDataLegacy>();
    record->setResponse("{}");
    // Committed before the lock is taken; this is the record that must outlast both lock
    // conflicts.
    cache.insertResponse(path("before"), record, "md5", nullptr);

    LockInAnotherProcess holder(databasePath());
    waitUntilLocked(databasePath());
    ErrorPtr error;
    const auto start = std::chrono::steady_clock::now();
    cache.insertResponse(path("during"), record, "md5", &error);
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), PARVO_ERROR_SQLITE);
    // The other process holds its lock until it is let go below, so an operation that waited for it would never
    // return; the bound stays far above the busy time-out, which a loaded machine overruns by its sleeps' lateness.
    EXPECT_LT(waited, std::chrono::seconds(40)) << "the operation waited for the other process instead of failing";
    holder.letGo();

    // An engine that starts while the lock is held gets no cache, and the records stay.
    m_cache.reset();
    LockInAnotherProcess second(databasePath());
    waitUntilLocked(databasePath());
    EXPECT_FALSE(SqliteResumeCache::CreateSqliteResumeCache(m_folder.c_str(), true));
    EXPECT_TRUE(m_log.contains("database is locked by another process"));
    second.letGo();
    // Read after the second holder has gone, since the program would meet the lock as well. A
    // single line shows both that the refused `during` left no row and that the refused opening
    // did not replace the database.
    EXPECT_EQ(sqlite("SELECT filePath FROM ResponseTable"), path("before") + "\n");
}

TEST_F(ResumeCacheDatabase, AChunkThatCannotBeRecordedWhileAnotherProcessHoldsTheDatabaseLeavesTheCacheOpen) {
    auto& cache = open();
    const std::string file = path("partial");
    writeFile(file, "data");
    LockInAnotherProcess holder(databasePath());
    waitUntilLocked(databasePath());
    // Nothing is asserted about this chunk itself; what matters is the state in which the failed
    // attempt leaves the cache.
    cache.storeDownloadedChunk(file, "\"A\"", 0, {.length = 4, .digest = 1});
    holder.letGo();

    // The next chunk is recorded: the transaction that could not begin did not end the connection.
    cache.storeDownloadedChunk(file, "\"A\"", 4096, {.length = 4, .digest = 2});
    EXPECT_FALSE(m_log.contains("isdatabasenotopened 1")) << "the cache closed itself";
    // The filter picks out the second chunk, so the result doesn't depend on whether a row for
    // byte 0 exists. The digests are looked up by the same first byte, 4096.
    EXPECT_EQ(sqlite("SELECT firstByte FROM DownloadChunkStatus WHERE firstByte = 4096"), "4096\n");
    EXPECT_EQ(cache.getDownloadedChunkDigests(file).count(4096), 1u);
}

} // namespace
} // namespace parvo::test
