#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "libs/parvo/cache/UploadCacheData.h"
#include "libs/parvo/parvo.h"

struct sqlite3;

namespace parvo {

class ParvoError;

/// Remembers across runs how far chunked downloads and uploads got, in "sqliteResumeTransfer.db" of the engine's
/// base directory. One per engine, shared by the chunked transfers, which call it from any thread: one recursive lock
/// serialises every use of the connection, which SQLite opens without a mutex of its own. Nothing here throws; a
/// failed precondition logs "Constraints not passed: " and does nothing, and database failures become the codes 45
/// to 49.
class SqliteResumeCache {
public:
    /// Seconds since 1970; tests pass a clock of their own.
    using Clock = std::function<int64_t()>;

    static constexpr const char* kFileName = "sqliteResumeTransfer.db";
    static constexpr const char* kSchemaVersion = "3.2";
    /// Records older than this are outdated, and the timed clean-up runs at most this often.
    static constexpr int32_t kOutdatedAgeHours = 14;
    static constexpr int64_t kOutdatedAgeSeconds = int64_t{kOutdatedAgeHours} * 3600;

    /// An open cache, or null when there is no base directory, `createDB` is false, or the database can be neither
    /// opened nor re-created.
    static std::unique_ptr<SqliteResumeCache> CreateSqliteResumeCache(const char* baseDirectory, bool createDB,
                                                                      Clock clock = {});

    SqliteResumeCache(const char* baseDirectory, bool createDB, Clock clock = {});
    ~SqliteResumeCache();
    SqliteResumeCache(const SqliteResumeCache&) = delete;
    SqliteResumeCache& operator=(const SqliteResumeCache&) = delete;

    bool isOpen() const { return m_database != nullptr; }
    const std::string& databasePath() const { return m_path; }

    // Download records: one row for each chunk written completely.
    bool isFilePartiallyDownloaded(const std::string& filePath);
    /// Adds the first bytes recorded for `eTag`; drops the file's rows when the file is gone or empty or the rows
    /// belong to another entity tag.
    bool getFirstBytesDownloadedChunks(const std::string& filePath, const std::string& eTag,
                                       std::set<int64_t>& firstBytes);
    void storeDownloadedChunkDetails(const std::string& filePath, const std::string& eTag, int64_t firstByte);
    /// What a recorded chunk's bytes hashed to (XXH3, 64 bits) when they reached the disk.
    struct ChunkDigest {
        uint64_t length = 0;
        uint64_t digest = 0;
    };
    void storeDownloadedChunkDigest(const std::string& filePath, int64_t firstByte, const ChunkDigest& digest);
    /// The chunk's row and its digest in one transaction, which costs the disk one commit for both.
    void storeDownloadedChunk(const std::string& filePath, const std::string& eTag, int64_t firstByte,
                              const ChunkDigest& digest);
    /// By first byte. A chunk recorded by an earlier version has none.
    std::map<int64_t, ChunkDigest> getDownloadedChunkDigests(const std::string& filePath);
    /// Drops the rows and digests of these chunks, and the file's state, in one transaction.
    void forgetDownloadedChunks(const std::string& filePath, const std::set<int64_t>& firstBytes);
    void deleteFromCacheDownload(const std::string& filePath);
    /// The partial file's size and time of last write (nanoseconds) once its chunks are recorded; `forget` before it
    /// is written again, so that a state on record always describes the file as its records left it.
    void storeDownloadedFileState(const std::string& filePath, uint64_t size, int64_t modified);
    void forgetDownloadedFileState(const std::string& filePath);
    /// False when nothing is on record: the file was being written, or its records are older than the state.
    bool getDownloadedFileState(const std::string& filePath, uint64_t& size, int64_t& modified);

    // Legacy upload records, keyed by the local file.
    void insertResponse(const std::string& filePath, const UploadCacheDataPtr& record, const std::string& md5Sum,
                        std::shared_ptr<ParvoError>* error);
    /// An empty record when there is none or it is outdated (and then deleted).
    void getResponse(const std::string& filePath, UploadCacheDataPtr& record);
    void getMd5Sum(const std::string& filePath, std::string& md5Sum);
    void getUploadedDate(const std::string& filePath, int64_t& seconds);
    bool insertUploadedChunkEtag(const std::string& filePath, int32_t partNumber, const std::string& eTag,
                                 std::shared_ptr<ParvoError>* error);
    /// Adds to `chunks`.
    void getChunksUploaded(const std::string& filePath, std::set<int32_t>& chunks);
    /// Appends in the order of the rows.
    void getUploadedChunksEtags(const std::string& filePath, std::vector<std::pair<int32_t, std::string>>& parts);
    void deleteFromCacheUpload(const std::string& filePath, std::shared_ptr<ParvoError>* error);

    // RAPI upload records, keyed by the destination path.
    void insertResponseRAPI(const std::string& targetFilePath, const UploadCacheDataPtr& record,
                            const std::string& md5Sum, std::shared_ptr<ParvoError>* error);
    /// An empty record when there is none or its links have expired (and then deleted).
    void getResponseRAPI(const std::string& targetFilePath, UploadCacheDataPtr& record);
    void getMd5SumRAPI(const std::string& targetFilePath, std::string& md5Sum);
    void getUploadedDateRAPI(const std::string& targetFilePath, int64_t& seconds);
    bool insertUploadedChunkRAPI(const std::string& targetFilePath, uint32_t chunkNumber,
                                 std::shared_ptr<ParvoError>* error);
    /// Empties `chunks` first.
    void getChunksUploadedRAPI(const std::string& targetFilePath, std::set<int32_t>& chunks);
    void deleteResponseRAPI(const std::string& targetFilePath, std::shared_ptr<ParvoError>* error);
    /// True for a user request (priority 4) whose destination has no chunk recorded.
    bool isHighPriorityWithoutChunksRAPI(const std::string& targetFilePath, parvo_priority priority);

    /// A service's whole initialisation answer, its keys, tokens and signed links included. The answer's record keeps
    /// it without them; the whole one is kept in memory and, sealed under the key that the user's login holds, in
    /// the database, so that an upload of a later run resumes from it while the login keeps that key. Deleting the
    /// upload's records forgets it.
    void keepWholeAnswer(const std::string& targetPath, bool rapi, std::string answer);
    /// Empty when the cache holds no whole answer for the target, or its sealed one cannot be opened.
    std::string wholeAnswer(const std::string& targetPath, bool rapi);
    /// The size of the chunks that the upload's records number: a chunk number means other bytes in another size.
    /// Deleting the upload's records forgets it.
    void recordUploadChunkSize(const std::string& targetPath, bool rapi, uint64_t chunkSize);
    /// None when nothing is on record.
    std::optional<uint64_t> uploadChunkSize(const std::string& targetPath, bool rapi);
    /// Drops the upload's recorded chunks and keeps its answer.
    void forgetUploadedChunks(const std::string& targetPath, bool rapi);

    // Outdated records.
    /// Runs `clearOutdatedCache` when the last clean-up is at least `kOutdatedAgeSeconds` ago.
    void clearOutdatedCacheTimer();
    void clearOutdatedCache();
    int64_t lastClearedTime() const;

private:
    using Lock = std::lock_guard<std::recursive_mutex>;

    bool openDB();
    void closeDB();
    bool recreateDB();
    bool createTables();
    bool createTable(const char* statement, const char* label, int& status);
    void insertVersion(const char* version, int& status);
    bool executeQuery(const std::string& statement, int& status);
    /// Begins, commits or rolls back a transaction of the records. Unlike `executeQuery` it keeps the connection on a
    /// failure: the database may only be busy with another process for a while.
    bool transactionStep(const char* statement);
    void enableForeignKeyConstraints();
    /// False when the table could not be read because another process holds the database.
    bool getVersion(std::string& version);
    parvo_error verifyDatabase(std::string& errorText);
    void logErrMsg(const std::string& message, int status);
    std::string buildErrMsg(const std::string& message, int status) const;
    /// Another connection holds the lock that the last statement needed, for longer than the busy time-out.
    bool lockedByOther() const;

    void _deleteResponseRAPI(const std::string& targetFilePath, std::shared_ptr<ParvoError>* error);
    /// Drops the whole answer of the target, in memory and sealed.
    void forgetWholeAnswer(const std::string& targetPath, bool rapi);
    void forgetUploadChunkSize(const std::string& targetPath, bool rapi);
    /// The key of the sealed answers; empty where the user's login keeps no secrets.
    const std::string& sealKey();
    void _clearOutdatedUploadCacheLegacy();
    void _clearOutdatedUploadCacheRAPI();
    void _clearOutdatedDownloadCache();
    /// Drops the chunk sizes and sealed answers of uploads that have no answer on record.
    void _clearUploadRecordsWithoutAnswer();

    /// Seconds since 1970, from the clock given at construction.
    int64_t now() const;
    /// 100-ns ticks since 1970, the unit in which expiry times are compared: the system clock's, or the given clock's
    /// seconds.
    int64_t nowTicks() const;

    std::string m_path;
    int32_t m_outdatedAgeHours = kOutdatedAgeHours;
    sqlite3* m_database = nullptr;
    mutable std::recursive_mutex m_lock;
    /// By RAPI or legacy upload and target; never written to the disk.
    std::map<std::pair<bool, std::string>, std::string> m_wholeAnswers;
    /// Asked of the login once; never written to the disk.
    std::optional<std::string> m_sealKey;
    int64_t m_lastClearedTime = 0;
    bool m_systemClock;
    Clock m_clock;
};

} // namespace parvo
