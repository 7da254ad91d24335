// The removal of resume records that will never serve: legacy uploads 14 hours after they were stored, RAPI uploads
// whose links have expired, and downloads whose partial file is gone or untouched for 14 hours.
#include <cinttypes>
#include <unordered_set>

#include "libs/parvo/cache/CacheStatement.h"
#include "libs/parvo/cache/RowReaders.h"
#include "libs/parvo/cache/SqlOperationLog.h"
#include "libs/parvo/cache/SqliteResumeCache.h"
#include "libs/parvo/core/Clock.h"
#include "libs/parvo/core/Log.h"
#include "libs/parvo/db/BindList.h"
#include "libs/parvo/files/PlatformFileStream.h"

namespace parvo {

// Lets the cleaning run at most once in kOutdatedAgeSeconds. The time is compared under the lock,
// so of two threads arriving together the second finds the new time and returns.
void SqliteResumeCache::clearOutdatedCacheTimer() {
    const int64_t present = now();
    Lock lock(m_lock);
    if (present - m_lastClearedTime < kOutdatedAgeSeconds) return;
    PARVO_LOG(PARVO_LOG_DEBUG,
              "SqliteResumeCache::clearOutdatedCacheTimer timeStampPresent: %" PRId64 ", lastClearedTime : %" PRId64,
              present, m_lastClearedTime);
    // Set before the work starts, so a cleaning that fails is not tried again until the interval
    // has passed.
    m_lastClearedTime = present;
    clearOutdatedCache();
}

// The helpers take no lock of their own and run under this one. The order matters at the end: the
// last step removes what belongs to uploads without an answer, including those whose answers the
// first two steps have just deleted.
void SqliteResumeCache::clearOutdatedCache() {
    PARVO_LOG(PARVO_LOG_WARN, "SqliteResumeCache::clearOutdatedCache deleting outdated cache");
    Lock lock(m_lock);
    _clearOutdatedUploadCacheLegacy();
    _clearOutdatedUploadCacheRAPI();
    _clearOutdatedDownloadCache();
    _clearUploadRecordsWithoutAnswer();
}

void SqliteResumeCache::_clearOutdatedUploadCacheLegacy() {
    if (!m_database) {
        PARVO_LOG(PARVO_LOG_ERROR, "Constraints not passed: isdatabasenotopened %d", 1);
        return;
    }
    const int64_t present = now();
    // Paths are gathered first and deleted once the SELECT is finalized, so rows do not vanish
    // from a table that is still being read. The set also keeps a path from being deleted twice.
    std::set<std::string> outdated;
    {
        CacheStatement select(m_database, "SELECT filePath, timeUploaded from ResponseTable");
        while (select.step() == SQLITE_ROW) {
            const std::string path = select.text(0);
            const int64_t uploaded = select.integer(1);
            // The age is worked out in 64-bit seconds and the limit itself counts as outdated.
            // With 14 hours, or 50400 seconds, a record stored at 1000 goes from 51400 on.
            if (present - uploaded >= int64_t{m_outdatedAgeHours} * 3600) {
                PARVO_LOG(PARVO_LOG_DEBUG,
                          "SqliteResumeCache::clearOutdatedCache Delete outdated SqliteResumeCache for file : %s, "
                          "timeStampPresent: %" PRId64 ", timeUploadedRow: %" PRId64,
                          path.c_str(), present, uploaded);
                outdated.insert(path);
            }
        }
    }
    for (const auto& path : outdated)
        deleteFromCacheUpload(path, nullptr);
}

void SqliteResumeCache::_clearOutdatedUploadCacheRAPI() {
    if (!m_database) {
        PARVO_LOG(PARVO_LOG_ERROR, "Constraints not passed: isdatabasenotopened %d", 1);
        return;
    }
    std::vector<std::pair<std::string, std::string>> rows;
    {
        dbUtils::SqlStatement select(sqlOperationLog, "SELECT targetFilePath, expiredTime from ResponseTable_RAPI");
        StringPairDeserialiser consumer(rows);
        std::string message;
        // If the query fails, nothing is deleted: a partial list of rows is not acted on.
        if (!select.prepare(m_database, dbUtils::BindList(sqlOperationLog), message) ||
            !select.exec(consumer, message)) {
            return;
        }
    }
    const int64_t presentTicks = nowTicks();
    std::unordered_set<std::string> expired;
    for (const auto& [path, expiry] : rows) {
        int64_t ticks = 0;
        // An expiry that cannot be parsed counts as expired, since nothing shows that the link
        // still works. An expiry equal to the present moment is kept. Both sides are in ticks, not
        // in the seconds used for the other ages.
        if (!PARVOUtils::parseIso8601(expiry, ticks) || ticks < presentTicks) expired.insert(path);
    }
    for (const auto& path : expired)
        _deleteResponseRAPI(path, nullptr);
}

void SqliteResumeCache::_clearOutdatedDownloadCache() {
    if (!m_database) {
        PARVO_LOG(PARVO_LOG_ERROR, "Constraints not passed: isdatabasenotopened %d", 1);
        return;
    }
    const int64_t present = now();
    std::set<std::string> outdated;
    // Judges a path by its file on disk, not by a time in the database, so a download still being
    // written stays however old its first chunk is. A file whose time cannot be read is treated as
    // gone.
    const auto judge = [&](const std::string& path) {
        // The table has a row for each chunk, so a path comes up many times. This spares further
        // file lookups once the path is known to be outdated.
        if (outdated.contains(path)) return;
        uint64_t size = 0;
        ErrorPtr ignored;
        int64_t modified = 0;
        if (!PARVOUtils::getModificationTime(path, size, modified, ignored)) {
            PARVO_LOG(PARVO_LOG_DEBUG,
                      "SqliteResumeCache::clearOutdatedCache Delete outdated SqliteResumeCache for file : %s "
                      "because of failed to get modification time",
                      path.c_str());
            outdated.insert(path);
        } else if (present - modified >= int64_t{m_outdatedAgeHours} * 3600) {
            PARVO_LOG(PARVO_LOG_DEBUG,
                      "SqliteResumeCache::clearOutdatedCache Delete outdated SqliteResumeCache for file : %s, "
                      "timeStampPresent: %" PRId64 ", timeLastUsedRow: %" PRId64,
                      path.c_str(), present, modified);
            outdated.insert(path);
        }
    };
    {
        CacheStatement select(m_database, "SELECT filePath from DownloadChunkStatus");
        while (select.step() == SQLITE_ROW)
            judge(select.text(0));
    }
    {
        // A download that filed no chunk, from a server that names no entity tag, may still have left the digests
        // and the state of its file: they are judged by the file the same way.
        CacheStatement select(m_database,
                              "SELECT filePath from DownloadChunkDigest UNION SELECT filePath from "
                              "DownloadFileState");
        // UNION drops duplicates, so a path held in both tables comes up once in this query.
        while (select.step() == SQLITE_ROW)
            judge(select.text(0));
    }
    // Both queries are finalized by now, so the deletions do not disturb them.
    for (const auto& path : outdated)
        deleteFromCacheDownload(path);
}

void SqliteResumeCache::_clearUploadRecordsWithoutAnswer() {
    if (!m_database) return;
    // The chunk size and the sealed answer of an upload serve only beside its answer on record: an upload whose
    // answer named no provider or expiry kept none, and what it left goes now.
    for (const char* table : {"UploadChunkSize", "SealedResponse"}) {
        // A table name cannot be a bound parameter, so it is joined into the text from the two
        // literals above. The rapi column decides which answers count: a row with rapi = 1 goes if
        // its path is missing from ResponseTable_RAPI, even when ResponseTable has it. A NULL path
        // among the answers would make NOT IN true for no row, and nothing of that kind would be
        // deleted.
        const std::string sql = std::string("DELETE from ") + table +
                                " where (rapi = 0 and targetPath not in (SELECT filePath from ResponseTable)) or "
                                "(rapi = 1 and targetPath not in (SELECT targetFilePath from ResponseTable_RAPI))";
        CacheStatement remove(m_database, sql.c_str());
        // A failure is logged and the loop goes on, so trouble with one table does not keep the
        // other from being cleaned.
        if (!remove.run()) {
            PARVO_LOG(PARVO_LOG_ERROR, "%s",
                      buildErrMsg(std::string("Sql error in deleting the records without an answer from ") + table,
                                  remove.status())
                          .c_str());
        }
    }
}

} // namespace parvo
