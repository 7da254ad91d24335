/*
 * Opens the resume cache's SQLite database, checks its version, integrity, schema and foreign
 * keys, and rebuilds it empty when it does not pass. The constructor does all of this, and its
 * only result is whether m_database ends up non-null, which the static creator turns into a cache
 * or a null pointer. When the version read or the first verification is stopped by another
 * process's lock, the cache stays closed and the file is left as it is, because a lock is not
 * damage. The helpers treat failures differently: executeQuery closes the connection, while
 * createTable and transactionStep keep it so that the caller can still roll back.
 */
#include "libs/parvo/cache/SqliteResumeCache.h"

#include <sqlite3.h>

#include "engine/platform/NativeFileSystem.h"
#include "libs/parvo/cache/CacheStatement.h"
#include "libs/parvo/cache/SqlOperationLog.h"
#include "libs/parvo/core/Clock.h"
#include "libs/parvo/core/Error.h"
#include "libs/parvo/core/Log.h"
#include "libs/parvo/db/DatabaseVerifier.h"
#include "libs/parvo/files/PlatformFileStream.h"

namespace parvo {

namespace {

/// SQLite waits this long for a lock that another connection holds before it reports the database as busy.
constexpr int kBusyTimeoutMs = 5000;

// The label appears only in log lines; the statement is what runs. The statements below say IF NOT
// EXISTS, so running one against a table that is already there changes nothing.
struct TableDefinition {
    const char* label;
    const char* statement;
};

/// What the partial file of a download was when its chunks were last recorded. It came after the other tables: a
/// database without it gains it when it opens, and keeps its records.
constexpr TableDefinition kFileStateTable = {
    "downloadFileState",
    "CREATE TABLE IF NOT EXISTS DownloadFileState (filePath text primary key NOT NULL, size "
    "integer NOT NULL, modified integer NOT NULL)"};

/// The digest of each recorded chunk's bytes as they reached the disk. It came after the other tables too: the chunks
/// of a database without it have no digest.
constexpr TableDefinition kChunkDigestTable = {
    "downloadChunkDigest",
    "CREATE TABLE IF NOT EXISTS DownloadChunkDigest (filePath text NOT NULL, firstByte integer NOT NULL, length "
    "integer NOT NULL, digest integer NOT NULL, PRIMARY KEY (filePath, firstByte))"};

/// The whole initialisation answer of an upload, its keys and links included, sealed under the key that the user's
/// login holds. It came after the other tables too.
constexpr TableDefinition kSealedResponseTable = {
    "sealedResponse",
    "CREATE TABLE IF NOT EXISTS SealedResponse (targetPath text NOT NULL, rapi integer NOT NULL, sealed blob NOT "
    "NULL, PRIMARY KEY (targetPath, rapi))"};

/// The chunk size in which an upload's recorded chunks were cut, by target. It came after the other tables too: the
/// chunks of an upload recorded without it are sent again.
constexpr TableDefinition kUploadChunkSizeTable = {
    "uploadChunkSize",
    "CREATE TABLE IF NOT EXISTS UploadChunkSize (targetPath text NOT NULL, rapi integer NOT NULL, chunkSize integer "
    "NOT NULL, PRIMARY KEY (targetPath, rapi))"};

/// Created when a database of an earlier version opens, which then keeps its records.
constexpr TableDefinition kLaterTables[] = {kFileStateTable, kChunkDigestTable, kSealedResponseTable,
                                            kUploadChunkSizeTable};

/// In the order of creation. SQLite resolves a foreign-key reference only when it is used, so the RAPI chunk table may
/// come before the table it refers to.
constexpr TableDefinition kTables[] = {
    {"downloadChunkedStatus",
     "CREATE TABLE IF NOT EXISTS DownloadChunkStatus (id integer primary key asc, filePath text NOT NULL, eTag text "
     "DEFAULT \"\", firstByte integer)"},
    {"responseTable",
     "CREATE TABLE IF NOT EXISTS ResponseTable (filePath text primary key NOT NULL, response text NOT NULL, md5Sum "
     "text NOT NULL, timeUploaded integer NOT NULL, cloudProvider text NOT NULL)"},
    {"uploadChunkStatus",
     "CREATE TABLE IF NOT EXISTS UploadChunkStatus (filePath text NOT NULL, chunkNumber integer NOT NULL, eTag text "
     "NOT NULL, FOREIGN KEY (filePath) REFERENCES ResponseTable (filePath) ON DELETE CASCADE, CONSTRAINT chunk_info "
     "UNIQUE(filePath,chunkNumber))"},
    {"VersionTable", "CREATE TABLE IF NOT EXISTS VersionTable (version text NOT NULL)"},
    {"uploadChunkStatus_RAPI",
     "CREATE TABLE IF NOT EXISTS UploadChunkStatus_RAPI (targetFilePath text NOT NULL, chunkNumber integer NOT NULL, "
     "FOREIGN KEY (targetFilePath) REFERENCES ResponseTable_RAPI (targetFilePath) ON DELETE CASCADE, CONSTRAINT "
     "chunk_info UNIQUE(targetFilePath,chunkNumber))"},
    {"ResponseTable_RAPI",
     "CREATE TABLE IF NOT EXISTS ResponseTable_RAPI (targetFilePath text primary key NOT NULL, response text NOT "
     "NULL, md5Sum text NOT NULL, timeUploaded integer NOT NULL, expiredTime text NOT NULL)"},
    kFileStateTable,
    kChunkDigestTable,
    kSealedResponseTable,
    kUploadChunkSizeTable,
};

// Must name the same tables and columns as kTables, since verifyDatabase compares the opened
// database with this list. A column changed in only one of the two places makes the lists
// disagree, and a schema failure leads the constructor to rebuild the database without its
// records.
dbUtils::ExpectedTables expectedSchema() {
    return {
        {"DownloadChunkStatus", {.columns = {"id", "filePath", "eTag", "firstByte"}}},
        {"ResponseTable", {.columns = {"filePath", "response", "md5Sum", "timeUploaded", "cloudProvider"}}},
        {"UploadChunkStatus", {.columns = {"filePath", "chunkNumber", "eTag"}}},
        {"ResponseTable_RAPI", {.columns = {"targetFilePath", "response", "md5Sum", "timeUploaded", "expiredTime"}}},
        {"UploadChunkStatus_RAPI", {.columns = {"targetFilePath", "chunkNumber"}}},
        {"VersionTable", {.columns = {"version"}}},
        {"DownloadFileState", {.columns = {"filePath", "size", "modified"}}},
        {"DownloadChunkDigest", {.columns = {"filePath", "firstByte", "length", "digest"}}},
        {"SealedResponse", {.columns = {"targetPath", "rapi", "sealed"}}},
        {"UploadChunkSize", {.columns = {"targetPath", "rapi", "chunkSize"}}},
    };
}

// SQLite creates this table by itself for AUTOINCREMENT columns, so it is not part of the expected
// schema and the verifier is told to pass over it.
const std::set<std::string> kIgnoredTables = {"sqlite_sequence"};

/// SQLite's companions of a database file, which a re-created database must not inherit.
constexpr const char* kCompanionSuffixes[] = {"-journal", "-wal", "-shm"};

// Only the number of the status is looked at. A number that is none of the verifier's own results
// becomes the general PARVO_ERROR_SQLITE.
parvo_error errorOfStatus(const std::error_code& status) {
    switch (status.value()) {
        case dbUtils::DatabaseVerifier::SUCCESS: return PARVO_ERROR_NONE;
        case dbUtils::DatabaseVerifier::SCHEMA_ERROR: return PARVO_ERROR_SQLITE_SCHEMA;
        case dbUtils::DatabaseVerifier::INTEGRITY_ERROR: return PARVO_ERROR_SQLITE_INTEGRITY;
        case dbUtils::DatabaseVerifier::QUERY_ERROR: return PARVO_ERROR_SQLITE_QUERY;
        case dbUtils::DatabaseVerifier::FOREIGN_KEY_ERROR: return PARVO_ERROR_SQLITE_FOREIGN_KEY;
        default: return PARVO_ERROR_SQLITE;
    }
}

} // namespace

// The message is an argument of the format and not the format itself, so a percent sign inside an
// SQL text is printed as it stands.
void sqlOperationLog(dbUtils::LOG_LEVEL level, const std::string& message) {
    const auto write = [&](parvo_log_level parvoLevel) {
        PARVO_LOG(parvoLevel, "%s : %s", "SqliteResumeCache.sqlOperation", message.c_str());
    };
    // There is no default branch: a level other than these four writes nothing.
    switch (level) {
        case dbUtils::LOG_LEVEL_INFO: write(PARVO_LOG_INFO); break;
        case dbUtils::LOG_LEVEL_WARNING: write(PARVO_LOG_WARN); break;
        case dbUtils::LOG_LEVEL_ERROR: write(PARVO_LOG_ERROR); break;
        case dbUtils::LOG_LEVEL_VERBOSE: write(PARVO_LOG_TRACE); break;
    }
}

// Since the constructor reports failure only through isOpen, a cache that did not open is
// destroyed here and becomes null. With createDB false a null result is expected, so the error is
// logged only when a database was asked for.
std::unique_ptr<SqliteResumeCache> SqliteResumeCache::CreateSqliteResumeCache(const char* baseDirectory, bool createDB,
                                                                              Clock clock) {
    auto cache = std::make_unique<SqliteResumeCache>(baseDirectory, createDB, std::move(clock));
    if (cache->isOpen()) return cache;
    if (createDB) {
        PARVO_LOG(PARVO_LOG_ERROR, "SqliteResumeCache::CreateSqliteResumeCache creating resume cache pointer failure");
    }
    return nullptr;
}

// m_systemClock has to be initialised before m_clock, because it tests the clock argument that
// m_clock then moves from. Members are initialised in the order of their declaration in the class,
// so the two must keep that order there. Each early return below leaves m_database null.
SqliteResumeCache::SqliteResumeCache(const char* baseDirectory, bool createDB, Clock clock)
    : m_systemClock(!clock), m_clock(clock ? std::move(clock) : Clock(PARVOUtils::currentTime)) {
    if (!baseDirectory || !*baseDirectory) {
        PARVO_LOG(PARVO_LOG_INFO, "SqliteResumeCache::SqliteResumeCache basedirectory is null/empty");
        return;
    }
    if (!createDB) {
        PARVO_LOG(PARVO_LOG_INFO, "SqliteResumeCache::SqliteResumeCache createDB is false %d", 0);
        return;
    }
    // Set only after both checks above, so databasePath is empty for a cache that was built
    // without a base directory or with createDB false.
    m_path = joinPath(baseDirectory, kFileName);
    // Must be asked before openDB, which creates a missing file: afterwards the answer would be
    // true for a new database as well, and its missing version would be taken for an outdated one.
    const bool existed = PARVOUtils::fileExists(m_path);

    // SQLite reads little of a file when it opens it, so a damaged database usually passes here
    // and is found by the version query or the verification below. After a successful recreateDB
    // the tables exist already, and control goes straight to the verification.
    if (!openDB()) {
        PARVO_LOG(PARVO_LOG_ERROR, "SqliteResumeCache::SqliteResumeCache can't open database");
        if (!recreateDB()) {
            PARVO_LOG(PARVO_LOG_ERROR, "SqliteResumeCache::SqliteResumeCache could not recreate database");
            return;
        }
    } else if (existed) {
        PARVO_LOG(PARVO_LOG_DEBUG, "SqliteResumeCache::SqliteResumeCache db already exists");
        std::string version;
        // False means locked and nothing else. A missing or unreadable version table gives true
        // with an empty text, which differs from kSchemaVersion and so leads to a rebuild.
        if (!getVersion(version)) {
            // Emptying a database that another process is using would destroy its records under it.
            PARVO_LOG(PARVO_LOG_ERROR, "SqliteResumeCache::SqliteResumeCache database is locked by another process");
            closeDB();
            return;
        }
        PARVO_LOG(PARVO_LOG_DEBUG, "Version from database and macro are %s, %s", version.c_str(), kSchemaVersion);
        // The comparison is for equality: a database that says "3.2" keeps its records, while
        // "3.1", "3.3" or an empty text empties it. Raising kSchemaVersion therefore discards the
        // records of existing databases.
        if (version != kSchemaVersion && !recreateDB()) {
            PARVO_LOG(PARVO_LOG_ERROR,
                      "SqliteResumeCache::SqliteResumeCache could not recreate database after version miss-match");
            return;
        }
        // These tables are added without a change of version, which is how an existing "3.2"
        // database keeps its records. After a rebuild they are there already and the statements do
        // nothing. A failure is only logged here, and the verification below still runs.
        int status = SQLITE_OK;
        for (const auto& table : kLaterTables)
            if (m_database) createTable(table.statement, table.label, status);
    } else if (!createTables()) {
        PARVO_LOG(PARVO_LOG_ERROR, "SqliteResumeCache::SqliteResumeCache sqliteResumeTransfer.db could not be created");
        return;
    }

    std::string errorText;
    if (verifyDatabase(errorText) != PARVO_ERROR_NONE) {
        // Asks for the connection's latest error code, so it has to come before anything else uses
        // the connection. Without this test a database that is merely busy would be emptied by
        // recreateDB below.
        if (lockedByOther()) {
            PARVO_LOG(PARVO_LOG_ERROR, "SqliteResumeCache::SqliteResumeCache database is locked by another process");
            closeDB();
            return;
        }
        PARVO_LOG(PARVO_LOG_ERROR, "SqliteResumeCache::SqliteResumeCache database verification failed, Error: %s",
                  errorText.c_str());
        if (!recreateDB()) {
            PARVO_LOG(PARVO_LOG_ERROR, "SqliteResumeCache::SqliteResumeCache database creation failed");
            return;
        }
        // The rebuilt database is verified once and not rebuilt again, so a disk or folder that
        // keeps spoiling it cannot cause an endless loop. The connection is closed on failure so
        // that isOpen reports it.
        const parvo_error second = verifyDatabase(errorText);
        if (second != PARVO_ERROR_NONE) {
            PARVO_LOG(PARVO_LOG_ERROR,
                      "SqliteResumeCache::SqliteResumeCache database verification after re-creation failed, Error: "
                      "%s Error Code: %d",
                      errorText.c_str(), static_cast<int>(second));
            closeDB();
            return;
        }
    }

    PARVO_LOG(PARVO_LOG_INFO, "SqliteResumeCache::SqliteResumeCache sqliteResumeTransfer.db successfully opened");
    // Comes after the last point at which recreateDB may have replaced the connection, because the
    // setting belongs to a connection and is not stored in the file.
    enableForeignKeyConstraints();
    m_lastClearedTime = now();
    clearOutdatedCache();
    PARVO_LOG(PARVO_LOG_INFO, "SqliteResumeCache::SqliteResumeCache sqliteResumeTransfer.db successfully opened");
}

// closeDB takes no lock, so no other thread may still be using the cache when it is destroyed.
SqliteResumeCache::~SqliteResumeCache() {
    closeDB();
}

int64_t SqliteResumeCache::now() const {
    return m_clock();
}

// A given clock counts whole seconds, so its time is scaled up: 50 seconds become 500,000,000
// ticks of 100 ns. Taking the system's ticks here under a given clock would compare expiry times
// with a different time from the one that now() returns.
int64_t SqliteResumeCache::nowTicks() const {
    return m_systemClock ? PARVOUtils::currentTicks() : now() * PARVOUtils::kTicksPerSecond;
}

// Replaces any connection already held. m_database is set only once the open has succeeded, so
// after a failure it is null.
bool SqliteResumeCache::openDB() {
    closeDB();
    // Only this user reads the records; SQLite gives its journals the database file's permissions.
    if (!morvane::platform::makePrivateFile(m_path)) {
        PARVO_LOG(PARVO_LOG_WARN, "SqliteResumeCache::openDB could not make the database private to this user");
    }
    sqlite3* database = nullptr;
    const int result = sqlite3_open_v2(m_path.c_str(), &database,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (result != SQLITE_OK) {
        PARVO_LOG(PARVO_LOG_ERROR, "SqliteResumeCache::openDB can't open database Error: %d", result);
        // SQLite usually hands out a handle even when opening fails, and that handle must be
        // released too. Closing a null one does nothing.
        sqlite3_close(database);
        return false;
    }
    m_database = database;
    PARVO_LOG(PARVO_LOG_INFO, "SqliteResumeCache::openDB sqliteResumeTransfer.db successfully opened");
    // The time-out belongs to the connection, so each newly opened one needs it. Without it a
    // statement would report SQLITE_BUSY at the first conflict instead of waiting up to 5 seconds.
    sqlite3_busy_timeout(m_database, kBusyTimeoutMs);
    return true;
}

// May be called when nothing is open. It takes no lock itself.
void SqliteResumeCache::closeDB() {
    if (!m_database) return;
    const int result = sqlite3_close(m_database);
    if (result != SQLITE_OK) {
        // The message is built while m_database is still set, because its text comes from the
        // connection.
        PARVO_LOG(PARVO_LOG_ERROR, "SqliteResumeCache::closeDB %s",
                  buildErrMsg("error in closing db handle", result).c_str());
        // sqlite3_close refuses, and leaves the connection open, while a statement is still
        // unfinalised. sqlite3_close_v2 accepts that and frees the connection when the last
        // statement ends, so clearing the pointer below does not leak it.
        sqlite3_close_v2(m_database);
    }
    m_database = nullptr;
}

// Loses all records. Whenever this returns false m_database is null, since openDB and createTables
// both leave no connection behind on failure; the constructor relies on that when it returns
// without closing.
bool SqliteResumeCache::recreateDB() {
    closeDB();
    // Runs after closeDB, so that this connection no longer uses the files. SQLite would otherwise
    // try to apply a leftover journal or write-ahead log to the new database.
    for (const char* suffix : kCompanionSuffixes) {
        if (PARVOUtils::fileExists(m_path + suffix)) PARVOUtils::deleteOutputFile(m_path + suffix);
    }
    // Goes in as the reason for the new file and is also what the error line prints. A failure is
    // logged, and opening is tried all the same.
    std::string reason = "db got corrupted";
    if (PARVOUtils::createOutputFile(m_path, reason) != PARVO_ERROR_NONE) {
        PARVO_LOG(PARVO_LOG_ERROR, "SqliteResumeCache::recreateDB can't create output file Error: %s", reason.c_str());
    }
    if (!openDB()) {
        PARVO_LOG(PARVO_LOG_ERROR, "SqliteResumeCache::recreateDB can't open new database");
        return false;
    }
    return createTables();
}

// Creates the tables in one transaction, so another process sees all of them or none. On success
// the connection stays open; on each failure it is closed.
bool SqliteResumeCache::createTables() {
    PARVO_LOG(PARVO_LOG_INFO, "SqliteResumeCache::createTables sqliteResumeTransfer.db being created in %s",
              m_path.c_str());
    if (!m_database) {
        PARVO_LOG(PARVO_LOG_ERROR, "Constraints not passed: isdatabasenotopened %d", 1);
        return false;
    }
    Lock lock(m_lock);
    int status = SQLITE_OK;
    // EXCLUSIVE takes the lock at once instead of at the first write, so a conflict with another
    // process shows here, before any table is made.
    if (!executeQuery("BEGIN EXCLUSIVE TRANSACTION", status)) {
        logErrMsg("SqliteResumeCache::createTables error in BEGIN TRANSACTION", status);
        return false;
    }
    PARVO_LOG(PARVO_LOG_INFO, "SqliteResumeCache::createTables BEGIN TRANSACTION");
    bool created = true;
    for (const auto& table : kTables) {
        if (!createTable(table.statement, table.label, status)) {
            created = false;
            break;
        }
    }
    if (created) created = executeQuery("COMMIT", status);
    if (!created) {
        // Needed after a failed createTable, which leaves the connection and its transaction open.
        // After a failed COMMIT, executeQuery has already closed the connection, which ends the
        // transaction, and this call only logs that nothing is open.
        executeQuery("ROLLBACK", status);
        logErrMsg("SqliteResumeCache::createTables error in creating tables hence rollback the transaction", status);
        closeDB();
        return false;
    }
    PARVO_LOG(PARVO_LOG_INFO,
              "SqliteResumeCache::createTables has created all four tables and commited the transaction");
    // Written after the commit, as a statement of its own. If the process ends between the two,
    // the next start finds the tables but an empty version and rebuilds the database.
    insertVersion(kSchemaVersion, status);
    if (status != SQLITE_OK && status != SQLITE_DONE) {
        logErrMsg("SqliteResumeCache::createTables insertVersion SQL error inserting version.", status);
        closeDB();
        return false;
    }
    PARVO_LOG(PARVO_LOG_INFO, "SqliteResumeCache::createTables insertVersion successful");
    return true;
}

// True means that the table is there, whether or not this call made it. The connection is kept on
// failure so that createTables can roll back.
bool SqliteResumeCache::createTable(const char* statement, const char* label, int& status) {
    CacheStatement create(m_database, statement);
    status = create.step();
    if (status == SQLITE_DONE) {
        PARVO_LOG(PARVO_LOG_INFO, "SqliteResumeCache::createTables %s successfully created", label);
        return true;
    }
    logErrMsg(std::string("SqliteResumeCache::createTables ") + label + "table not created", status);
    return false;
}

// Adds a row and does not replace an earlier one, so it belongs to a database that has just been
// created.
void SqliteResumeCache::insertVersion(const char* version, int& status) {
    CacheStatement insert(m_database, "INSERT INTO VersionTable(version) VALUES (?)");
    status = insert.bind(1, std::string(version)).step();
}

// Only for statements that return no rows: success is SQLITE_DONE alone, so a query that yields a
// row would count as failed and close the connection. The status is left unchanged when no
// database is open.
bool SqliteResumeCache::executeQuery(const std::string& statement, int& status) {
    PARVO_LOG(PARVO_LOG_INFO, "SqliteResumeCache::executeQuery Executing Query %s", statement.c_str());
    if (!m_database) {
        PARVO_LOG(PARVO_LOG_ERROR, "Constraints not passed: isdatabasenotopened %d", 1);
        return false;
    }
    {
        // The inner block ends the statement's life before closeDB can run below, as sqlite3_close
        // refuses while a statement is open. The status is kept outside for that reason.
        CacheStatement query(m_database, statement.c_str());
        status = query.step();
    }
    if (status == SQLITE_DONE) {
        PARVO_LOG(PARVO_LOG_INFO, "Successful in Executing query %s", statement.c_str());
        return true;
    }
    // Logged before closeDB, while the connection can still supply the error text.
    logErrMsg("Failed in Executing " + statement + "with error: ", status);
    // The connection is no longer trusted; it is released rather than left open behind a null handle.
    closeDB();
    return false;
}

// Leaves the lock and the check for an open database to its caller. After a COMMIT that failed
// because the database was busy, SQLite keeps the transaction open, so the caller has to roll it
// back or commit again.
bool SqliteResumeCache::transactionStep(const char* statement) {
    CacheStatement step(m_database, statement);
    const int status = step.step();
    if (status == SQLITE_DONE) return true;
    logErrMsg(std::string("SqliteResumeCache::transactionStep ") + statement + " failed", status);
    return false;
}

void SqliteResumeCache::enableForeignKeyConstraints() {
    if (!m_database) {
        PARVO_LOG(PARVO_LOG_ERROR, "Constraints not satisfied: isdatabasenotopened %d", 1);
        return;
    }
    Lock lock(m_lock);
    CacheStatement pragma(m_database, "PRAGMA foreign_keys = ON");
    const int status = pragma.step();
    if (status != SQLITE_OK && status != SQLITE_DONE) {
        logErrMsg("SQL error in enabling foreign key constraint.", status);
    } else {
        PARVO_LOG(PARVO_LOG_INFO, "SQL success in enabling foreign key constraint");
    }
}

bool SqliteResumeCache::getVersion(std::string& version) {
    if (!m_database) {
        PARVO_LOG(PARVO_LOG_ERROR, "Constraints not passed: isdatabasenotopened %d", 1);
        return true;
    }
    version.clear();
    CacheStatement select(m_database, "SELECT version FROM VersionTable");
    // Ends at the first result that is not a row, be it the end or an error; with several rows the
    // last one counts.
    while (select.step() == SQLITE_ROW)
        version = select.text(0);
    // Tells a lock apart from the other errors, which all return true with whatever version was
    // read.
    return !lockedByOther();
}

bool SqliteResumeCache::lockedByOther() const {
    if (!m_database) return false;
    // Extended result codes are not switched on for this connection, so the variants of a busy
    // error arrive as the plain code: SQLITE_BUSY_RECOVERY, 261, is reported as 5, SQLITE_BUSY.
    const int code = sqlite3_errcode(m_database);
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// Each check runs only if the one before it passed, so the code and text describe the first
// failure. The connection stays open either way, which lets the constructor ask lockedByOther
// afterwards.
parvo_error SqliteResumeCache::verifyDatabase(std::string& errorText) {
    errorText.clear();
    if (!m_database) {
        PARVO_LOG(PARVO_LOG_ERROR, "SqliteResumeCache::verifyDatabase Constraints not passed: isdatabasenotopened %d",
                  1);
        errorText = "Database could not be opened";
        return PARVO_ERROR_SQLITE;
    }
    dbUtils::DatabaseVerifier verifier(m_database, sqlOperationLog);
    std::error_code status = verifier.verifyIntegrity();
    if (!status) status = verifier.verifySchema(expectedSchema(), kIgnoredTables);
    if (!status) status = verifier.verifyForeignKeys();
    const parvo_error result = errorOfStatus(status);
    if (result != PARVO_ERROR_NONE) errorText = "Database Verification Failed: " + status.message();
    return result;
}

// With an open connection the text is that of its latest error, so this must be called before the
// connection is used again. Without one the text is SQLite's general wording for the status: 5
// gives "database is locked".
std::string SqliteResumeCache::buildErrMsg(const std::string& message, int status) const {
    return message + " status: " + std::to_string(status) +
           " errMsg: " + (m_database ? sqlite3_errmsg(m_database) : sqlite3_errstr(status));
}

void SqliteResumeCache::logErrMsg(const std::string& message, int status) {
    PARVO_LOG(PARVO_LOG_ERROR, "%s", buildErrMsg(message, status).c_str());
}

// Takes the lock because a clean-up on another thread may be changing the time.
int64_t SqliteResumeCache::lastClearedTime() const {
    Lock lock(m_lock);
    return m_lastClearedTime;
}

} // namespace parvo
