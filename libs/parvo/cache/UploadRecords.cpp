// The upload operations of the resume cache. Legacy uploads are keyed by the local file and use positional
// statements; RAPI uploads are keyed by the destination and use the named-parameter statement layer.
#include <cinttypes>
#include <climits>
#include <string>

#include "engine/platform/UserSecret.h"
#include "libs/parvo/cache/CacheStatement.h"
#include "libs/parvo/cache/RowReaders.h"
#include "libs/parvo/cache/SqlOperationLog.h"
#include "libs/parvo/cache/SqliteResumeCache.h"
#include "libs/parvo/core/Clock.h"
#include "libs/parvo/core/Error.h"
#include "libs/parvo/core/Log.h"
#include "libs/parvo/core/Seal.h"
#include "libs/parvo/core/Text.h"
#include "libs/parvo/db/BindList.h"

namespace parvo {

namespace {

/// The name under which the user's login keeps the key of the sealed answers, for every cache of the user.
constexpr const char* kSealKeyName = "parvo resume cache";

/// What a sealed answer is bound to: it opens only for the upload that it was sealed for.
std::string sealContext(const std::string& targetPath, bool rapi) {
    // The prefix keeps the two kinds of upload apart when their paths are equal: "/a.bin" gives
    // "rapi:/a.bin" for one and "upload:/a.bin" for the other. Sealing and opening must build the
    // same text, so a changed prefix makes the answers already on the disk impossible to open.
    return (rapi ? "rapi:" : "upload:") + targetPath;
}

// Callers may pass a null `error` when they don't need the failure, as the getters here do when
// they drop an outdated entry; the failure is then just logged.
void reportSqliteError(std::shared_ptr<ParvoError>* error, const std::string& message) {
    if (error) *error = makeParvoError(PARVO_ERROR_SQLITE, message);
}

/// Reads a named-parameter statement into `consumer`; false, with `message`, when it could not run.
bool readRows(sqlite3* database, const std::string& sql, const dbUtils::BindList& binds,
              dbUtils::SqlDeserialiser& consumer, std::string& message) {
    // The statement lives for this one call, so it is gone before the caller goes on to change the
    // same table. `exec` is skipped when `prepare` fails, and `message` then holds the reason from
    // `prepare`.
    dbUtils::SqlStatement statement(sqlOperationLog, sql);
    return statement.prepare(database, binds, message) && statement.exec(consumer, message);
}

// The counterpart of readRows for statements that yield no rows. A false result leaves the reason
// in `message`, without the path; callers add the path for the log themselves.
bool runStatement(sqlite3* database, const std::string& sql, const dbUtils::BindList& binds, std::string& message) {
    dbUtils::SqlStatement statement(sqlOperationLog, sql);
    return statement.prepare(database, binds, message) && statement.exec(message);
}

// Starts the list that each RAPI statement needs; inserts append their further values to it. The
// name has to match the `:targetFilePath` in the SQL text exactly. The list is moved out while the
// temporary it was built in is still alive.
dbUtils::BindList pathBinds(const std::string& targetFilePath) {
    return std::move(dbUtils::BindList(sqlOperationLog).addString(":targetFilePath", targetFilePath));
}

/// A stored chunk or part number, kept as a decimal text or an integer; 0 when it reads as neither.
int32_t decimalInt32(const std::string& text) {
    try {
        // Parsing through a 64-bit value lets the range check catch what an int32_t can't hold:
        // "2147483648" gives 0 and doesn't wrap to a negative number. `stoll` stops at the first
        // character that isn't a digit, so "7x" gives 7.
        const long long value = std::stoll(text);
        return value >= INT32_MIN && value <= INT32_MAX ? static_cast<int32_t>(value) : 0;
    } catch (const std::exception&) {
        // Reached for text with no leading number, such as an empty one, and for numbers too big
        // even for `long long`; both exceptions of `stoll` derive from std::exception.
        return 0;
    }
}

// Picks the column value that goes with the record's real type: the provider's name or the expiry
// time. The reference points into the record, so the record must outlive its use. A null record,
// or one of another type, yields the static empty text, which is static so that the reference
// stays valid after the return.
const std::string& secondText(const UploadCacheDataPtr& record) {
    static const std::string empty;
    if (auto* legacy = dynamic_cast<UploadCacheDataLegacy*>(record.get())) return legacy->cloudProvider();
    if (auto* rapi = dynamic_cast<UploadCacheDataRAPI*>(record.get())) return rapi->expiredTime();
    return empty;
}

} // namespace

void SqliteResumeCache::insertResponse(const std::string& filePath, const UploadCacheDataPtr& record,
                                       const std::string& md5Sum, std::shared_ptr<ParvoError>* error) {
    // Read before the checks so that the log line can give its size; a null record counts as an
    // empty response.
    const std::string response = record ? record->getResponse() : std::string();
    // The response has to be non-empty, but the provider's name may be missing here, unlike in
    // insertResponseRAPI, which asks for isValid(). A refusal is logged and leaves `*error` as it
    // was.
    if (filePath.empty() || !record || response.empty() || !m_database) {
        PARVO_LOG(PARVO_LOG_ERROR,
                  "Constraints not passed: filepath %s, response %s, size of response %lu, md5Sum %s, "
                  "isdatabasenotopened %d",
                  PARVOUtils::urlForLog(filePath).c_str(), record ? "not null" : "null",
                  static_cast<unsigned long>(response.size()), md5Sum.c_str(), m_database ? 0 : 1);
        return;
    }
    Lock lock(m_lock);
    CacheStatement insert(m_database,
                          "INSERT INTO ResponseTable (filePath, response, timeUploaded, md5Sum, cloudProvider) VALUES "
                          "(?, ?, ?, ?, ?)");
    // The order follows the column list in the statement, counted from 1. The time stored here is
    // what getResponse later measures the entry's age from, so both must use now() in seconds.
    insert.bind(1, filePath).bind(2, response).bind(3, now()).bind(4, md5Sum).bind(5, secondText(record));
    if (!insert.run()) {
        const std::string message = buildErrMsg("SQL error inserting response.", insert.status());
        PARVO_LOG(PARVO_LOG_ERROR, "%s", message.c_str());
        reportSqliteError(error, message);
        return;
    }
    PARVO_LOG(PARVO_LOG_DEBUG, "SQL success inserting response for file %s:sqlite status %d",
              PARVOUtils::urlForLog(filePath).c_str(), insert.status());
}

void SqliteResumeCache::getResponse(const std::string& filePath, UploadCacheDataPtr& record) {
    // On this early return `record` keeps whatever the caller had in it. Past this point it is
    // replaced, by an empty legacy record if no row matches, so callers should test isValid() and
    // not just for null.
    if (filePath.empty() || !m_database) {
        PARVO_LOG(PARVO_LOG_ERROR, "Constraints not passed: filepath %s, isdatabasenotopened %d",
                  PARVOUtils::urlForLog(filePath).c_str(), m_database ? 0 : 1);
        return;
    }
    auto found = std::make_shared<UploadCacheDataLegacy>();
    bool outdated = false;
    // Held across the read and the delete, so that no other holder of the lock can change the row
    // between them. getUploadedDate and deleteFromCacheUpload take m_lock again on this thread, so
    // it must be a lock that its owner can take repeatedly.
    Lock lock(m_lock);
    {
        // The enclosing braces end this select before the delete below touches the same table.
        // That is why the loop just sets `outdated` and leaves the deletion for later.
        CacheStatement select(m_database, "SELECT response, cloudProvider from ResponseTable where filePath = ?");
        select.bind(1, filePath);
        // With several rows for one path, each overwrites the one before it, so the last row's
        // response and provider remain.
        while (select.step() == SQLITE_ROW) {
            found->setResponse(select.text(0));
            const int64_t present = now();
            int64_t uploaded = 0;
            // Runs a second select while this one is still open. If it finds no time, `uploaded`
            // is 0, the age becomes the whole present timestamp, and the entry counts as outdated.
            getUploadedDate(filePath, uploaded);
            // An entry exactly at the limit is already outdated. With a limit of 100 seconds, one
            // stored at 900 is still used at 999 and dropped at 1000.
            if (present - uploaded >= kOutdatedAgeSeconds) {
                PARVO_LOG(PARVO_LOG_DEBUG, "Present timestamp, uploadDate are %" PRId64 ", %" PRId64, present,
                          uploaded);
                PARVO_LOG(PARVO_LOG_DEBUG, "Delete outdated SqliteResumeCache for file : %s",
                          PARVOUtils::urlForLog(filePath).c_str());
                outdated = true;
            }
            found->setCloudProvider(select.text(1));
        }
    }
    if (outdated) {
        // Also removes the sealed answer and the recorded chunk size for this path, so that they
        // don't outlive the response they belong to.
        deleteFromCacheUpload(filePath, nullptr);
        // The row's texts were already copied into `found`. Clearing both makes isValid() false,
        // which is how the caller learns that it has to start the upload anew.
        found->clear();
    }
    record = found;
}

// The result is empty when the path is unknown, the checks fail or the select yields no row; a
// caller can't tell these cases apart.
void SqliteResumeCache::getMd5Sum(const std::string& filePath, std::string& md5Sum) {
    md5Sum.clear();
    if (filePath.empty() || !m_database) {
        PARVO_LOG(PARVO_LOG_ERROR, "Constraints not passed: filepath %s, isdatabasenotopened %d",
                  PARVOUtils::urlForLog(filePath).c_str(), m_database ? 0 : 1);
        return;
    }
    Lock lock(m_lock);
    CacheStatement select(m_database, "SELECT md5Sum from ResponseTable where filePath = ?");
    select.bind(1, filePath);
    while (select.step() == SQLITE_ROW)
        md5Sum = select.text(0);
}

// Gives 0 when there is no row, which getResponse reads as a very old upload. With several rows
// the last one counts, in step with the loop there.
void SqliteResumeCache::getUploadedDate(const std::string& filePath, int64_t& seconds) {
    seconds = 0;
    if (filePath.empty() || !m_database) {
        PARVO_LOG(PARVO_LOG_ERROR, "Constraints not passed: filepath %s, isdatabasenotopened %d",
                  PARVOUtils::urlForLog(filePath).c_str(), m_database ? 0 : 1);
        return;
    }
    Lock lock(m_lock);
    CacheStatement select(m_database, "SELECT timeUploaded from ResponseTable where filePath = ?");
    select.bind(1, filePath);
    while (select.step() == SQLITE_ROW)
        seconds = select.integer(0);
}

bool SqliteResumeCache::insertUploadedChunkEtag(const std::string& filePath, int32_t partNumber,
                                                const std::string& eTag, std::shared_ptr<ParvoError>* error) {
    // An empty tag is refused because the list from getUploadedChunksEtags would then hold a part
    // without one. The part number isn't checked here.
    if (filePath.empty() || eTag.empty() || !m_database) {
        PARVO_LOG(PARVO_LOG_ERROR,
                  "Constraints not passed: filepath %s, partNumber %d, etag %s, isdatabasenotopened %d",
                  PARVOUtils::urlForLog(filePath).c_str(), partNumber, eTag.c_str(), m_database ? 0 : 1);
        // The return value is the signal to rely on: a refusal at this point gives false without
        // filling `error`, whereas a failed insert gives false and fills it.
        return false;
    }
    Lock lock(m_lock);
    CacheStatement insert(m_database, "INSERT INTO UploadChunkStatus(filePath, chunkNumber, eTag) VALUES (?, ?, ?)");
    if (!insert.bind(1, filePath).bindInt(2, partNumber).bind(3, eTag).run()) {
        // The caller's message names the part but not the file; the path is added for the log
        // alone, and there it goes through urlForLog.
        const std::string message =
            buildErrMsg("SQL error inserting etag.", insert.status()) + " partNumber: " + std::to_string(partNumber);
        PARVO_LOG(PARVO_LOG_ERROR, "%s", (message + " filePath: " + PARVOUtils::urlForLog(filePath)).c_str());
        reportSqliteError(error, message);
        return false;
    }
    PARVO_LOG(PARVO_LOG_DEBUG, "SQL success inserting etag %s for file %s :sqlite status %d", eTag.c_str(),
              PARVOUtils::urlForLog(filePath).c_str(), insert.status());
    return true;
}

// Adds to the caller's set and doesn't clear it, unlike getChunksUploadedRAPI, so pass an empty
// set to get just the stored chunks. A number that can't be read comes in as 0.
void SqliteResumeCache::getChunksUploaded(const std::string& filePath, std::set<int32_t>& chunks) {
    if (filePath.empty() || !m_database) {
        PARVO_LOG(PARVO_LOG_ERROR, "Constraints not passed: filepath %s, isdatabasenotopened %d",
                  PARVOUtils::urlForLog(filePath).c_str(), m_database ? 0 : 1);
        return;
    }
    Lock lock(m_lock);
    CacheStatement select(m_database, "SELECT chunkNumber from UploadChunkStatus where filePath = ?");
    select.bind(1, filePath);
    while (select.step() == SQLITE_ROW)
        chunks.insert(decimalInt32(select.text(0)));
}

// Appends to `parts` without clearing it. The select has no ORDER BY, so a caller that needs the
// parts in ascending order has to sort them.
void SqliteResumeCache::getUploadedChunksEtags(const std::string& filePath,
                                               std::vector<std::pair<int32_t, std::string>>& parts) {
    if (filePath.empty() || !m_database) {
        PARVO_LOG(PARVO_LOG_ERROR, "Constraints not passed: filepath %s, isdatabasenotopened %d",
                  PARVOUtils::urlForLog(filePath).c_str(), m_database ? 0 : 1);
        return;
    }
    Lock lock(m_lock);
    CacheStatement select(m_database, "SELECT chunkNumber, eTag from UploadChunkStatus where filePath = ?");
    select.bind(1, filePath);
    while (select.step() == SQLITE_ROW)
        parts.emplace_back(decimalInt32(select.text(0)), select.text(1));
}

void SqliteResumeCache::deleteFromCacheUpload(const std::string& filePath, std::shared_ptr<ParvoError>* error) {
    PARVO_LOG(PARVO_LOG_DEBUG, "Delete from cache upload for file %s", PARVOUtils::urlForLog(filePath).c_str());
    if (filePath.empty() || !m_database) {
        PARVO_LOG(PARVO_LOG_ERROR, "Constraints not passed: filepath %s, isdatabasenotopened %d",
                  PARVOUtils::urlForLog(filePath).c_str(), m_database ? 0 : 1);
        return;
    }
    Lock lock(m_lock);
    // The side entries go first, so they are removed even when deleting the response row then
    // fails. Both helpers rely on the lock taken above. The `false` selects the legacy entries; a
    // RAPI upload with the same path keeps its own.
    forgetWholeAnswer(filePath, false);
    forgetUploadChunkSize(filePath, false);
    CacheStatement remove(m_database, "DELETE from ResponseTable where filePath = ?");
    remove.bind(1, filePath);
    if (!remove.ready()) return;
    if (!remove.run()) {
        const std::string message = buildErrMsg("Sql error in deleting response.", remove.status());
        PARVO_LOG(PARVO_LOG_ERROR, "%s", (message + " filePath: " + PARVOUtils::urlForLog(filePath)).c_str());
        reportSqliteError(error, message);
        return;
    }
    PARVO_LOG(PARVO_LOG_DEBUG, "Sql success in deleting response for file %s::sqlite status %d",
              PARVOUtils::urlForLog(filePath).c_str(), remove.status());
}

void SqliteResumeCache::insertResponseRAPI(const std::string& targetFilePath, const UploadCacheDataPtr& record,
                                           const std::string& md5Sum, std::shared_ptr<ParvoError>* error) {
    const std::string response = record ? record->getResponse() : std::string();
    // isValid() also demands the expiry time, because getResponseRAPI drops an entry whose time it
    // can't parse.
    if (targetFilePath.empty() || !record || !record->isValid() || !m_database) {
        PARVO_LOG(PARVO_LOG_ERROR,
                  "Constraints not passed: targetFilepath %s, response %s, size of response %lu, md5Sum %s, "
                  "isdatabasenotopened %d",
                  PARVOUtils::urlForLog(targetFilePath).c_str(), record ? "not null" : "null",
                  static_cast<unsigned long>(response.size()), md5Sum.c_str(), m_database ? 0 : 1);
        return;
    }
    Lock lock(m_lock);
    auto binds = pathBinds(targetFilePath);
    // Each name has to appear in the statement below. timeUploaded is kept for
    // getUploadedDateRAPI; whether the entry is still usable is decided by expiredTime and not by
    // its age.
    binds.addString(":response", response)
        .addInt64(":timeUploaded", now())
        .addString(":md5Sum", md5Sum)
        .addString(":expiredTime", secondText(record));
    std::string message;
    if (!runStatement(m_database,
                      "INSERT INTO ResponseTable_RAPI (targetFilePath, response, timeUploaded, md5Sum, expiredTime) "
                      "VALUES (:targetFilePath, :response, :timeUploaded, :md5Sum, :expiredTime)",
                      binds, message)) {
        PARVO_LOG(
            PARVO_LOG_ERROR, "%s",
            ("SQL error inserting response. " + message + ", targetFilepath: " + PARVOUtils::urlForLog(targetFilePath))
                .c_str());
        reportSqliteError(error, message);
        return;
    }
    PARVO_LOG(PARVO_LOG_DEBUG, "SQL success inserting init response for targetFilepath %s",
              PARVOUtils::urlForLog(targetFilePath).c_str());
}

void SqliteResumeCache::getResponseRAPI(const std::string& targetFilePath, UploadCacheDataPtr& record) {
    if (targetFilePath.empty() || !m_database) {
        PARVO_LOG(PARVO_LOG_ERROR, "Constraints not passed: targetFilepath %s, isdatabasenotopened %d",
                  PARVOUtils::urlForLog(targetFilePath).c_str(), m_database ? 0 : 1);
        return;
    }
    auto found = std::make_shared<UploadCacheDataRAPI>();
    Lock lock(m_lock);
    // The rows are copied out in full before anything is decided, so no select is open when
    // deleteResponseRAPI runs below.
    std::vector<std::pair<std::string, std::string>> rows;
    StringPairDeserialiser consumer(rows);
    std::string message;
    // Exactly one row is accepted. With none, with more than one, or after a failed read, the
    // record handed back is empty, and nothing is deleted.
    if (readRows(m_database,
                 "SELECT response, expiredTime from ResponseTable_RAPI where targetFilePath = :targetFilePath",
                 pathBinds(targetFilePath), consumer, message) &&
        rows.size() == 1) {
        found->setResponse(rows.front().first);
        found->setExpiredTime(rows.front().second);
        int64_t expires = 0;
        bool usable = true;
        // A time that can't be parsed is treated like one that has passed, since the links'
        // validity can't be judged without it. `expires` has to be in the same ticks as
        // nowTicks(). An expiry equal to the present tick still counts as usable.
        if (!PARVOUtils::parseIso8601(found->expiredTime(), expires)) {
            PARVO_LOG(PARVO_LOG_DEBUG, "Invalid expiredTime: expiredTime, %s", found->expiredTime().c_str());
            usable = false;
        } else if (expires < nowTicks()) {
            PARVO_LOG(PARVO_LOG_DEBUG, "Links are expired: expiredTime, %s", found->expiredTime().c_str());
            PARVO_LOG(PARVO_LOG_DEBUG, "Delete outdated SqliteResumeCache for targetFilepath : %s",
                      PARVOUtils::urlForLog(targetFilePath).c_str());
            usable = false;
        }
        if (!usable) {
            // Takes m_lock a second time on this thread, as the legacy getter does. A failed
            // delete is logged, and the caller still gets a cleared record.
            deleteResponseRAPI(targetFilePath, nullptr);
            found->clear();
        }
    }
    record = found;
}

void SqliteResumeCache::getMd5SumRAPI(const std::string& targetFilePath, std::string& md5Sum) {
    md5Sum.clear();
    if (targetFilePath.empty() || !m_database) {
        PARVO_LOG(PARVO_LOG_ERROR, "Constraints not passed: targetFilepath %s, isdatabasenotopened %d",
                  PARVOUtils::urlForLog(targetFilePath).c_str(), m_database ? 0 : 1);
        return;
    }
    Lock lock(m_lock);
    std::vector<std::string> texts;
    dbUtils::StringDeserialiser consumer(texts);
    std::string message;
    if (readRows(m_database, "SELECT md5Sum from ResponseTable_RAPI where targetFilePath = :targetFilePath",
                 pathBinds(targetFilePath), consumer, message) &&
        !texts.empty()) {
        // Takes the first row, where the legacy getter keeps the last; the two differ only if a
        // path has several rows.
        md5Sum = texts.front();
    }
}

// Yields 0 for an unknown path, a refused call or a failed read, so 0 means "no date" and not a
// real time.
void SqliteResumeCache::getUploadedDateRAPI(const std::string& targetFilePath, int64_t& seconds) {
    seconds = 0;
    if (targetFilePath.empty() || !m_database) {
        PARVO_LOG(PARVO_LOG_ERROR, "Constraints not passed: targetFilepath %s, isdatabasenotopened %d",
                  PARVOUtils::urlForLog(targetFilePath).c_str(), m_database ? 0 : 1);
        return;
    }
    Lock lock(m_lock);
    std::vector<int64_t> values;
    Int64Deserialiser consumer(values);
    std::string message;
    if (readRows(m_database, "SELECT timeUploaded from ResponseTable_RAPI where targetFilePath = :targetFilePath",
                 pathBinds(targetFilePath), consumer, message) &&
        !values.empty()) {
        seconds = values.front();
    }
}

bool SqliteResumeCache::insertUploadedChunkRAPI(const std::string& targetFilePath, uint32_t chunkNumber,
                                                std::shared_ptr<ParvoError>* error) {
    // The conversion comes before the check so that one test covers both ends of the range: 0 is
    // refused as it is, and 4294967295 becomes -1 and is refused too. Accepted numbers run from 1
    // to 2147483647.
    const auto number = static_cast<int32_t>(chunkNumber);
    if (targetFilePath.empty() || !m_database || number <= 0) {
        PARVO_LOG(PARVO_LOG_ERROR, "Constraints not passed: targetFilepath %s, chunkNumber %d, isdatabasenotopened %d",
                  PARVOUtils::urlForLog(targetFilePath).c_str(), number, m_database ? 0 : 1);
        return false;
    }
    Lock lock(m_lock);
    auto binds = pathBinds(targetFilePath);
    binds.addInt(":chunkNumber", number);
    std::string message;
    if (!runStatement(m_database,
                      "INSERT INTO UploadChunkStatus_RAPI (targetFilePath, chunkNumber) VALUES "
                      "(:targetFilePath,:chunkNumber)",
                      binds, message)) {
        PARVO_LOG(PARVO_LOG_ERROR, "%s",
                  ("SQL error inserting chunk. " + message + ", chunkNumber: " + std::to_string(number) +
                   " targetFilepath: " + PARVOUtils::urlForLog(targetFilePath))
                      .c_str());
        reportSqliteError(error, message);
        return false;
    }
    PARVO_LOG(PARVO_LOG_DEBUG, "SQL success inserting for targetFilepath %s chunkNumber %d",
              PARVOUtils::urlForLog(targetFilePath).c_str(), number);
    return true;
}

void SqliteResumeCache::getChunksUploadedRAPI(const std::string& targetFilePath, std::set<int32_t>& chunks) {
    // Cleared ahead of the checks, so a refused call or a failed read leaves an empty set and not
    // the caller's old chunks.
    chunks.clear();
    if (targetFilePath.empty() || !m_database) {
        PARVO_LOG(PARVO_LOG_ERROR, "Constraints not passed: targetFilepath %s, isdatabasenotopened %d",
                  PARVOUtils::urlForLog(targetFilePath).c_str(), m_database ? 0 : 1);
        return;
    }
    Lock lock(m_lock);
    std::vector<int32_t> values;
    dbUtils::IntegerDeserialiser consumer(values);
    std::string message;
    if (readRows(m_database, "SELECT chunkNumber from UploadChunkStatus_RAPI where targetFilePath = :targetFilePath",
                 pathBinds(targetFilePath), consumer, message)) {
        // The set drops duplicates, so a chunk recorded twice counts once.
        chunks.insert(values.begin(), values.end());
    } else {
        PARVO_LOG(PARVO_LOG_ERROR, "%s", ("SqliteResumeCache::getChunksUploadedRAPI: Error: " + message).c_str());
    }
}

void SqliteResumeCache::deleteResponseRAPI(const std::string& targetFilePath, std::shared_ptr<ParvoError>* error) {
    // Takes the lock on behalf of _deleteResponseRAPI, which doesn't lock by itself; call that one
    // directly just where m_lock is already held.
    Lock lock(m_lock);
    _deleteResponseRAPI(targetFilePath, error);
}

void SqliteResumeCache::_deleteResponseRAPI(const std::string& targetFilePath, std::shared_ptr<ParvoError>* error) {
    PARVO_LOG(PARVO_LOG_DEBUG, "Delete from cache upload for targetFilepath %s",
              PARVOUtils::urlForLog(targetFilePath).c_str());
    if (targetFilePath.empty() || !m_database) {
        PARVO_LOG(PARVO_LOG_ERROR, "Constraints not passed: targetFilepath %s, isdatabasenotopened %d",
                  PARVOUtils::urlForLog(targetFilePath).c_str(), m_database ? 0 : 1);
        return;
    }
    // Same order as in deleteFromCacheUpload, with `true` selecting the RAPI entries. No statement
    // here deletes the rows of uploaded chunks; forgetUploadedChunks does that.
    forgetWholeAnswer(targetFilePath, true);
    forgetUploadChunkSize(targetFilePath, true);
    std::string message;
    if (!runStatement(m_database, "DELETE from ResponseTable_RAPI where targetFilePath = :targetFilePath",
                      pathBinds(targetFilePath), message)) {
        PARVO_LOG(
            PARVO_LOG_ERROR, "%s",
            ("Sql error in deleting response. " + message + " targetFilepath: " + PARVOUtils::urlForLog(targetFilePath))
                .c_str());
        reportSqliteError(error, message);
        return;
    }
    PARVO_LOG(PARVO_LOG_DEBUG, "Sql success in deleting response for targetFilepath %s",
              PARVOUtils::urlForLog(targetFilePath).c_str());
}

// Keeps the answer twice: sealed in the database and as plain text in memory. Without a database
// or a seal key just the memory copy is made, and the answer then lasts no longer than this
// object. The plain text isn't written to the table in either case.
void SqliteResumeCache::keepWholeAnswer(const std::string& targetPath, bool rapi, std::string answer) {
    Lock lock(m_lock);
    if (m_database && !sealKey().empty()) {
        // Must run before `answer` is moved into the map at the end, which would leave nothing to
        // seal.
        const std::string sealed = sealText(sealKey(), sealContext(targetPath, rapi), answer);
        CacheStatement store(m_database,
                             "INSERT OR REPLACE INTO SealedResponse(targetPath, rapi, sealed) VALUES (?, ?, ?)");
        // An empty result means that sealing failed, and the test comes first so that no empty
        // blob is stored. The sealed bytes are bound as a blob because they may contain zeros. The
        // replacement in the statement depends on the table holding targetPath and rapi as a
        // unique pair.
        if (sealed.empty() || !store.bind(1, targetPath).bindInt(2, rapi ? 1 : 0).bindBlob(3, sealed).run()) {
            PARVO_LOG(PARVO_LOG_ERROR, "%s",
                      (buildErrMsg("SQL error in storeData sealedResponse.", store.status()) +
                       " targetPath: " + PARVOUtils::urlForLog(targetPath))
                          .c_str());
        }
    }
    m_wholeAnswers[{rapi, targetPath}] = std::move(answer);
}

// Looks in memory first, then in the database, and keeps what it opened so that the next call
// needs neither the select nor the key. An empty string stands for "no answer", whatever the
// cause.
std::string SqliteResumeCache::wholeAnswer(const std::string& targetPath, bool rapi) {
    Lock lock(m_lock);
    if (const auto found = m_wholeAnswers.find({rapi, targetPath}); found != m_wholeAnswers.end()) return found->second;
    if (!m_database) return {};
    CacheStatement select(m_database, "SELECT sealed from SealedResponse where targetPath = ? and rapi = ?");
    // The key is asked for last, so a path without a stored row doesn't reach into the user's
    // login for it.
    if (select.bind(1, targetPath).bindInt(2, rapi ? 1 : 0).step() != SQLITE_ROW || sealKey().empty()) return {};
    // Sealed under a key that the login no longer holds, or changed on the disk: the upload initialises again.
    const auto opened = openSealedText(sealKey(), sealContext(targetPath, rapi), select.blob(0));
    if (!opened) {
        PARVO_LOG(PARVO_LOG_INFO, "The sealed answer for %s cannot be opened",
                  PARVOUtils::urlForLog(targetPath).c_str());
        return {};
    }
    return m_wholeAnswers[{rapi, targetPath}] = *opened;
}

void SqliteResumeCache::forgetWholeAnswer(const std::string& targetPath, bool rapi) {
    // The memory copy has to go along with the row; left behind, it would still be returned by
    // wholeAnswer. The callers here hold m_lock, which this method needs but doesn't take.
    m_wholeAnswers.erase({rapi, targetPath});
    if (!m_database) return;
    CacheStatement remove(m_database, "DELETE from SealedResponse where targetPath = ? and rapi = ?");
    if (!remove.bind(1, targetPath).bindInt(2, rapi ? 1 : 0).run()) {
        PARVO_LOG(PARVO_LOG_ERROR, "%s",
                  (buildErrMsg("Sql error in deleting sealed response.", remove.status()) +
                   " targetPath: " + PARVOUtils::urlForLog(targetPath))
                      .c_str());
    }
}

void SqliteResumeCache::recordUploadChunkSize(const std::string& targetPath, bool rapi, uint64_t chunkSize) {
    Lock lock(m_lock);
    if (!m_database) return;
    CacheStatement store(m_database,
                         "INSERT OR REPLACE INTO UploadChunkSize(targetPath, rapi, chunkSize) VALUES (?, ?, ?)");
    // SQLite integers are signed 64-bit, hence the cast. A size of 2^63 or more is stored as a
    // negative number, which uploadChunkSize then reports as absent.
    if (!store.bind(1, targetPath).bindInt(2, rapi ? 1 : 0).bind(3, static_cast<int64_t>(chunkSize)).run()) {
        PARVO_LOG(PARVO_LOG_ERROR, "%s",
                  (buildErrMsg("SQL error in storing the upload's chunk size.", store.status()) +
                   " targetPath: " + PARVOUtils::urlForLog(targetPath))
                      .c_str());
    }
}

std::optional<uint64_t> SqliteResumeCache::uploadChunkSize(const std::string& targetPath, bool rapi) {
    Lock lock(m_lock);
    if (!m_database) return std::nullopt;
    CacheStatement select(m_database, "SELECT chunkSize from UploadChunkSize where targetPath = ? and rapi = ?");
    if (select.bind(1, targetPath).bindInt(2, rapi ? 1 : 0).step() != SQLITE_ROW) return std::nullopt;
    const int64_t size = select.integer(0);
    // Zero and negative values can't be chunk sizes, so they read the same as a missing row. This
    // also keeps a negative number from turning into a huge unsigned one in the cast below.
    if (size <= 0) return std::nullopt;
    return static_cast<uint64_t>(size);
}

void SqliteResumeCache::forgetUploadedChunks(const std::string& targetPath, bool rapi) {
    Lock lock(m_lock);
    if (!m_database) return;
    // Table and column names can't be bound as parameters, so the whole statement is chosen here.
    // The path is the single parameter in both.
    CacheStatement remove(m_database, rapi ? "DELETE from UploadChunkStatus_RAPI where targetFilePath = ?"
                                           : "DELETE from UploadChunkStatus where filePath = ?");
    if (!remove.bind(1, targetPath).run()) {
        PARVO_LOG(PARVO_LOG_ERROR, "%s",
                  (buildErrMsg("Sql error in deleting the uploaded chunks.", remove.status()) +
                   " targetPath: " + PARVOUtils::urlForLog(targetPath))
                      .c_str());
    }
}

// Like forgetWholeAnswer, it expects the caller to hold m_lock. A failure is logged and not
// returned, so the caller's own delete goes on.
void SqliteResumeCache::forgetUploadChunkSize(const std::string& targetPath, bool rapi) {
    if (!m_database) return;
    CacheStatement remove(m_database, "DELETE from UploadChunkSize where targetPath = ? and rapi = ?");
    if (!remove.bind(1, targetPath).bindInt(2, rapi ? 1 : 0).run()) {
        PARVO_LOG(PARVO_LOG_ERROR, "%s",
                  (buildErrMsg("Sql error in deleting the upload's chunk size.", remove.status()) +
                   " targetPath: " + PARVOUtils::urlForLog(targetPath))
                      .c_str());
    }
}

const std::string& SqliteResumeCache::sealKey() {
    // Fetched on first use and then kept, as an empty string too if the login gave none, so a
    // failure isn't retried while m_sealKey stays set. Callers take an empty key to mean that
    // nothing can be sealed or opened. The shown callers hold m_lock, which guards this first
    // fetch.
    if (!m_sealKey) m_sealKey = morvane::platform::userSecret(kSealKeyName, makeSealKey()).value_or(std::string());
    return *m_sealKey;
}

bool SqliteResumeCache::isHighPriorityWithoutChunksRAPI(const std::string& targetFilePath, parvo_priority priority) {
    // Checked first so that other priorities cost no query.
    if (priority != PARVO_PRIORITY_USER_REQUEST) return false;
    std::set<int32_t> chunks;
    getChunksUploadedRAPI(targetFilePath, chunks);
    // An empty set also results from an empty path, a closed database or a failed read, so these
    // give true as well.
    return chunks.empty();
}

} // namespace parvo
