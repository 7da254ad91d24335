#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "libs/parvo/core/Error.h"
#include "libs/parvo/parvo.h"
#include "libs/parvo/tests/ResumeCacheFixture.h"

namespace parvo::test {
namespace {

const std::string kTables =
    "DownloadChunkDigest\nDownloadChunkStatus\nDownloadFileState\nResponseTable\nResponseTable_"
    "RAPI\nUploadChunkStatus\n"
    "UploadChunkStatus_RAPI\nVersionTable\n";
const std::string kListTables = "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name";

class ResumeCacheDatabase : public ResumeCacheFixture {};

TEST_F(ResumeCacheDatabase, FirstStartCreatesEightTablesAndTheVersionThatSqliteReads) {
    open();
    EXPECT_TRUE(
        m_log.contains("SqliteResumeCache::createTables has created all four tables and commited the transaction"));
    EXPECT_EQ(sqlite(kListTables), kTables);
    EXPECT_EQ(sqlite("SELECT version FROM VersionTable"), "3.2\n");
    EXPECT_EQ(sqlite("PRAGMA foreign_key_check"), "");
    EXPECT_EQ(sqlite("PRAGMA integrity_check"), "ok\n");
    EXPECT_EQ(std::filesystem::status(databasePath()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << "the records are this user's alone";
}

/// A database of the same version made before the partial files' states and the chunks' digests were kept gains their
/// tables and keeps its records, whose chunks then have no digest.
TEST_F(ResumeCacheDatabase, ADatabaseWithoutTheFileStatesOrDigestsGainsTheirTablesAndKeepsItsRecords) {
    for (const char* dropped : {"DownloadFileState", "DownloadChunkDigest"}) {
        writeFile(path("a.bin.partial"), std::string(8192, 'a'));
        open().storeDownloadedChunkDetails(path("a.bin.partial"), "tag", 4096);
        m_cache.reset();
        sqlite(std::string("DROP TABLE ") + dropped);
        EXPECT_TRUE(open().getDownloadedChunkDigests(path("a.bin.partial")).empty()) << dropped;
        EXPECT_EQ(sqlite(kListTables), kTables) << dropped;
        EXPECT_EQ(sqlite("SELECT filePath, eTag, firstByte FROM DownloadChunkStatus"),
                  path("a.bin.partial") + "|tag|4096\n")
            << dropped;
        m_cache->deleteFromCacheDownload(path("a.bin.partial"));
        m_cache.reset();
    }
}

TEST_F(ResumeCacheDatabase, AnEngineMakesTheFoldersOfItsCacheForItsUserAlone) {
    const std::filesystem::path folder = m_folder / "made" / "state";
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
    EXPECT_FALSE(std::filesystem::exists(databasePath()));
}

TEST_F(ResumeCacheDatabase, RecreatesEachDamagedFileEmptyAndValid) {
    const struct {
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
        if (*damage) ASSERT_EQ(sqlite(damage), "") << damage;
        m_log.clear();
        open();
        EXPECT_TRUE(m_log.contains(line)) << damage;
        EXPECT_EQ(sqlite(kListTables), kTables) << damage;
        EXPECT_EQ(sqlite("SELECT version FROM VersionTable"), "3.2\n") << damage;
        EXPECT_EQ(sqlite("PRAGMA foreign_key_check"), "") << damage;
        const bool kept = *damage == '\0';
        EXPECT_EQ(sqlite("SELECT count(*) FROM DownloadChunkStatus"), kept ? "1\n" : "0\n") << damage;
        m_cache.reset();
        std::filesystem::remove(databasePath());
    }
}

TEST_F(ResumeCacheDatabase, ReplacesAFileThatIsNoDatabaseAndDropsStaleCompanions) {
    writeFile(databasePath(), std::string(4096, 'x'));
    writeFile(databasePath() + "-journal", std::string(512, 'j'));
    writeFile(databasePath() + "-wal", std::string(512, 'w'));
    open();
    EXPECT_TRUE(m_log.contains("Version from database and macro are , 3.2"));
    EXPECT_EQ(sqlite(kListTables), kTables);
    EXPECT_EQ(sqlite("SELECT version FROM VersionTable"), "3.2\n");
    EXPECT_FALSE(std::filesystem::exists(databasePath() + "-wal"));
    EXPECT_FALSE(std::filesystem::exists(databasePath() + "-journal"));
}

TEST_F(ResumeCacheDatabase, CascadesDeletesAndRefusesRowsWithoutTheirResponse) {
    auto& cache = open();
    auto record = std::make_shared<UploadCacheDataLegacy>();
    record->setResponse("{}");
    record->setCloudProvider("amazon");
    cache.insertResponse(path("file"), record, "md5", nullptr);
    ASSERT_TRUE(cache.insertUploadedChunkEtag(path("file"), 1, "\"a\"", nullptr));
    ASSERT_TRUE(cache.insertUploadedChunkEtag(path("file"), 2, "\"b\"", nullptr));

    ErrorPtr error;
    EXPECT_FALSE(cache.insertUploadedChunkEtag(path("file"), 2, "\"c\"", &error)) << "unique per file and part";
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), PARVO_ERROR_SQLITE);
    error.reset();
    EXPECT_FALSE(cache.insertUploadedChunkEtag(path("other"), 1, "\"a\"", &error)) << "foreign key";
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), PARVO_ERROR_SQLITE);
    error.reset();
    cache.insertResponse(path("file"), record, "md5", &error);
    ASSERT_TRUE(error) << "a second response for one file";
    EXPECT_EQ(error->code(), PARVO_ERROR_SQLITE);

    cache.deleteFromCacheUpload(path("file"), nullptr);
    EXPECT_EQ(sqlite("SELECT count(*) FROM UploadChunkStatus"), "0\n");
    EXPECT_EQ(sqlite("PRAGMA foreign_key_check"), "");
}

/// Holds an exclusive lock on the database in another process for `seconds`.
pid_t lockInAnotherProcess(const std::string& database, int seconds) {
    const pid_t child = fork();
    if (child == 0) {
        const std::string sleep = ".system sleep " + std::to_string(seconds);
        execlp("sqlite3", "sqlite3", database.c_str(), "BEGIN EXCLUSIVE;", "INSERT INTO VersionTable VALUES ('held');",
               sleep.c_str(), "ROLLBACK;", static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

void waitUntilLocked(const std::string& database) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        sqlite3* probe = nullptr;
        sqlite3_open_v2(database.c_str(), &probe, SQLITE_OPEN_READONLY, nullptr);
        const int result = sqlite3_exec(probe, "SELECT count(*) FROM VersionTable", nullptr, nullptr, nullptr);
        sqlite3_close(probe);
        if (result == SQLITE_BUSY) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    FAIL() << "the other process never took its lock";
}

TEST_F(ResumeCacheDatabase, ADatabaseLockedByAnotherProcessFailsWithinTheBusyTimeOutAndIsNeverEmptied) {
    auto& cache = open();
    auto record = std::make_shared<UploadCacheDataLegacy>();
    record->setResponse("{}");
    cache.insertResponse(path("before"), record, "md5", nullptr);

    const pid_t holder = lockInAnotherProcess(databasePath(), 6);
    waitUntilLocked(databasePath());
    ErrorPtr error;
    const auto start = std::chrono::steady_clock::now();
    cache.insertResponse(path("during"), record, "md5", &error);
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), PARVO_ERROR_SQLITE);
    EXPECT_LT(waited, std::chrono::seconds(6)) << "the operation waited for the other process instead of failing";

    int status = 0;
    waitpid(holder, &status, 0);

    // An engine that starts while the lock is held gets no cache, and the records stay.
    m_cache.reset();
    const pid_t second = lockInAnotherProcess(databasePath(), 6);
    waitUntilLocked(databasePath());
    EXPECT_FALSE(SqliteResumeCache::CreateSqliteResumeCache(m_folder.c_str(), true));
    EXPECT_TRUE(m_log.contains("database is locked by another process"));
    waitpid(second, &status, 0);
    EXPECT_EQ(sqlite("SELECT filePath FROM ResponseTable"), path("before") + "\n");
}

TEST_F(ResumeCacheDatabase, AChunkThatCannotBeRecordedWhileAnotherProcessHoldsTheDatabaseLeavesTheCacheOpen) {
    auto& cache = open();
    const std::string file = path("partial");
    writeFile(file, "data");
    const pid_t holder = lockInAnotherProcess(databasePath(), 6);
    waitUntilLocked(databasePath());
    cache.storeDownloadedChunk(file, "\"A\"", 0, {.length = 4, .digest = 1});
    int status = 0;
    waitpid(holder, &status, 0);

    // The next chunk is recorded: the transaction that could not begin did not end the connection.
    cache.storeDownloadedChunk(file, "\"A\"", 4096, {.length = 4, .digest = 2});
    EXPECT_FALSE(m_log.contains("isdatabasenotopened 1")) << "the cache closed itself";
    EXPECT_EQ(sqlite("SELECT firstByte FROM DownloadChunkStatus WHERE firstByte = 4096"), "4096\n");
    EXPECT_EQ(cache.getDownloadedChunkDigests(file).count(4096), 1u);
}

} // namespace
} // namespace parvo::test
