// The download operations of the resume cache: one DownloadChunkStatus row for each chunk written completely.
#include "libs/parvo/cache/CacheStatement.h"
#include "libs/parvo/cache/SqliteResumeCache.h"
#include "libs/parvo/core/Log.h"
#include "libs/parvo/files/PlatformFileStream.h"

namespace parvo {

namespace {

constexpr const char* kExistenceQuery = "SELECT id from DownloadChunkStatus where filePath = ?";

// The caller holds the lock. The statement is finalized on return, so no read is open when the
// caller goes on to delete. A failed query looks the same as no rows.
bool hasRows(sqlite3* database, const std::string& filePath) {
    CacheStatement exists(database, kExistenceQuery);
    return exists.bind(1, filePath).step() == SQLITE_ROW;
}

} // namespace

// Answers true only if there are chunk rows for the path and the file exists with some content.
// Rows without such a file are of no use for resuming, so they are deleted on the way and the
// answer is false.
bool SqliteResumeCache::isFilePartiallyDownloaded(const std::string& filePath) {
    if (filePath.empty() || !m_database) {
        PARVO_LOG(PARVO_LOG_ERROR, "Constraints not passed: filepath %s, isdatabasenotopened %d", filePath.c_str(),
                  m_database ? 0 : 1);
        return false;
    }
    Lock lock(m_lock);
    if (!hasRows(m_database, filePath)) return false;
    uint64_t size = 0;
    ErrorPtr ignored;
    int64_t modified = 0;
    if (PARVOUtils::getModificationTime(filePath, size, modified, ignored)) {
        if (size != 0) {
            PARVO_LOG(PARVO_LOG_DEBUG, "File %s partially downloaded", filePath.c_str());
            return true;
        }
        PARVO_LOG(PARVO_LOG_DEBUG, "File size is zero forg filepath: %s. Delete cache for filepath", filePath.c_str());
    } else {
        PARVO_LOG(PARVO_LOG_DEBUG, "File missing at filepath: %s. Delete cache for filepath", filePath.c_str());
    }
    // deleteFromCacheDownload takes m_lock again while it is held here, so the lock has to let its
    // own thread enter a second time. The other methods that call one another depend on this too.
    deleteFromCacheDownload(filePath);
    return false;
}

// False means that the arguments or the database were missing. A lost or empty file gives true
// with nothing added, which tells the caller to start from the beginning. The offsets are added to
// firstBytes without clearing it, so it should be passed in empty.
bool SqliteResumeCache::getFirstBytesDownloadedChunks(const std::string& filePath, const std::string& eTag,
                                                      std::set<int64_t>& firstBytes) {
    if (filePath.empty() || eTag.empty() || !m_database) {
        PARVO_LOG(PARVO_LOG_ERROR, "Constraints not passed: filepath %s, etag %s, isdatabasenotopened %d",
                  filePath.c_str(), eTag.c_str(), m_database ? 0 : 1);
        return false;
    }
    uint64_t size = 0;
    ErrorPtr ignored;
    int64_t modified = 0;
    // This check runs before the lock is taken; the deletion takes the lock itself.
    if (!PARVOUtils::getModificationTime(filePath, size, modified, ignored) || size == 0) {
        PARVO_LOG(PARVO_LOG_INFO, "File missing at filepath: %s. Delete cache for filepath", filePath.c_str());
        deleteFromCacheDownload(filePath);
        return true;
    }
    Lock lock(m_lock);
    {
        // The inner block finalizes the SELECT before the deletion below may touch the same table.
        CacheStatement offsets(m_database,
                               "SELECT id, firstByte from DownloadChunkStatus where filePath = ? and eTag = ?");
        offsets.bind(1, filePath).bind(2, eTag);
        // Column 0 is the id and column 1 the offset. A failed bind or step ends the loop just as
        // the last row does.
        while (offsets.step() == SQLITE_ROW)
            firstBytes.insert(offsets.integer(1));
    }
    // Rows for the path but none for this tag mean that the chunks belong to other content. If
    // they were stored under tag A and the caller now asks for B, joining them with new chunks
    // would mix two versions, so the path's records go.
    if (firstBytes.empty() && hasRows(m_database, filePath)) {
        PARVO_LOG(PARVO_LOG_DEBUG, "File details missmatch for filepath: %s. Delete cache for filepath",
                  filePath.c_str());
        deleteFromCacheDownload(filePath);
    }
    return true;
}

// Without an entity tag no row is written, because a later resume could not tell whether the
// content is still the same. A failed insert is logged and not reported to the caller.
void SqliteResumeCache::storeDownloadedChunkDetails(const std::string& filePath, const std::string& eTag,
                                                    int64_t firstByte) {
    if (filePath.empty() || eTag.empty() || !m_database) {
        PARVO_LOG(PARVO_LOG_ERROR, "Constraints not passed: filepath %s, etag %s, isdatabasenotopened %d",
                  filePath.c_str(), eTag.c_str(), m_database ? 0 : 1);
        return;
    }
    Lock lock(m_lock);
    CacheStatement insert(m_database, "INSERT INTO DownloadChunkStatus(filePath, eTag, firstByte) VALUES (?, ?, ?)");
    if (!insert.bind(1, filePath).bind(2, eTag).bind(3, firstByte).run()) {
        // The finished message is passed through "%s", so a percent sign in a file path is not
        // read as a format.
        PARVO_LOG(PARVO_LOG_ERROR, "%s",
                  (buildErrMsg("SQL error in storeData downloadChunkStatus.", insert.status()) + " file: " + filePath)
                      .c_str());
        return;
    }
    PARVO_LOG(PARVO_LOG_DEBUG, "SQL success in storeData downloadChunkStatus for file %s: status %d", filePath.c_str(),
              insert.status());
}

void SqliteResumeCache::storeDownloadedChunkDigest(const std::string& filePath, int64_t firstByte,
                                                   const ChunkDigest& digest) {
    if (filePath.empty() || !m_database) return;
    Lock lock(m_lock);
    CacheStatement store(m_database,
                         "INSERT OR REPLACE INTO DownloadChunkDigest(filePath, firstByte, length, digest) "
                         "VALUES (?, ?, ?, ?)");
    // SQLite's integers are signed: the digest is stored as its bit pattern.
    store.bind(1, filePath)
        .bind(2, firstByte)
        .bind(3, static_cast<int64_t>(digest.length))
        .bind(4, static_cast<int64_t>(digest.digest));
    // The row may replace one with the same unique key, so storing a chunk's digest again is no
    // error where the table has such a key.
    if (!store.run()) {
        PARVO_LOG(PARVO_LOG_ERROR, "%s",
                  (buildErrMsg("SQL error in storeData downloadChunkDigest.", store.status()) + " file: " + filePath)
                      .c_str());
    }
}

// Puts the digest and the chunk row into one transaction, so that a crash between the two leaves
// neither. Both helpers lock again and log their own failures, which do not stop the commit. With
// an empty tag the digest is stored alone.
void SqliteResumeCache::storeDownloadedChunk(const std::string& filePath, const std::string& eTag, int64_t firstByte,
                                             const ChunkDigest& digest) {
    if (filePath.empty() || !m_database) return;
    Lock lock(m_lock);
    // The digest goes first: without a transaction, a chunk on record without one is taken for an earlier version's.
    const bool transaction = transactionStep("BEGIN IMMEDIATE TRANSACTION");
    storeDownloadedChunkDigest(filePath, firstByte, digest);
    storeDownloadedChunkDetails(filePath, eTag, firstByte);
    // A failed COMMIT can leave the transaction open, and the next BEGIN would then be refused,
    // hence the rollback. If BEGIN itself failed, there is nothing to finish here, and the writes
    // went ahead without it.
    if (transaction && !transactionStep("COMMIT")) transactionStep("ROLLBACK");
}

// Removes chosen chunks and leaves the rest of the path's chunks on record. The stored file state
// goes in any case, even for an empty set.
void SqliteResumeCache::forgetDownloadedChunks(const std::string& filePath, const std::set<int64_t>& firstBytes) {
    if (filePath.empty() || !m_database) return;
    Lock lock(m_lock);
    const bool transaction = transactionStep("BEGIN IMMEDIATE TRANSACTION");
    forgetDownloadedFileState(filePath);
    for (const int64_t firstByte : firstBytes) {
        for (const char* sql : {"DELETE from DownloadChunkStatus where filePath = ? and firstByte = ?",
                                "DELETE from DownloadChunkDigest where filePath = ? and firstByte = ?"}) {
            // A statement cannot be rebound after its step, so a new one is prepared for each
            // chunk and table: three chunks take six deletions. A chunk without a row still counts
            // as deleted, and a failure does not stop the remaining ones.
            CacheStatement remove(m_database, sql);
            if (!remove.bind(1, filePath).bind(2, firstByte).run()) {
                PARVO_LOG(PARVO_LOG_ERROR, "Sql error in forgetting the chunk at %lld of %s::sqlite status %d",
                          static_cast<long long>(firstByte), filePath.c_str(), remove.status());
            }
        }
    }
    if (transaction && !transactionStep("COMMIT")) transactionStep("ROLLBACK");
}

// The map is keyed by the first byte of the chunk. An empty map may mean no digests, a missing
// argument or a failed query, which the caller cannot tell apart.
std::map<int64_t, SqliteResumeCache::ChunkDigest> SqliteResumeCache::getDownloadedChunkDigests(
    const std::string& filePath) {
    std::map<int64_t, ChunkDigest> digests;
    if (filePath.empty() || !m_database) return digests;
    Lock lock(m_lock);
    CacheStatement select(m_database, "SELECT firstByte, length, digest from DownloadChunkDigest where filePath = ?");
    select.bind(1, filePath);
    while (select.step() == SQLITE_ROW) {
        // The casts undo those made when storing: a digest of 2^64 - 1 is held as -1 and comes
        // back as 2^64 - 1.
        digests[select.integer(0)] = {.length = static_cast<uint64_t>(select.integer(1)),
                                      .digest = static_cast<uint64_t>(select.integer(2))};
    }
    return digests;
}

// Clears the path from three tables, the chunk rows last. No transaction is opened here, so unless
// one is already open each deletion takes effect by itself, and a failure in one does not hold
// back the next.
void SqliteResumeCache::deleteFromCacheDownload(const std::string& filePath) {
    PARVO_LOG(PARVO_LOG_DEBUG, "Delete from cache download for file %s", filePath.c_str());
    if (filePath.empty() || !m_database) {
        PARVO_LOG(PARVO_LOG_ERROR, "Constraints not passed: filepath %s, isdatabasenotopened %d", filePath.c_str(),
                  m_database ? 0 : 1);
        return;
    }
    Lock lock(m_lock);
    forgetDownloadedFileState(filePath);
    {
        CacheStatement digests(m_database, "DELETE from DownloadChunkDigest where filePath = ?");
        if (!digests.bind(1, filePath).run()) {
            PARVO_LOG(PARVO_LOG_ERROR, "Sql error in deleting chunk digests for file %s::sqlite status %d",
                      filePath.c_str(), digests.status());
        }
    }
    CacheStatement remove(m_database, "DELETE from DownloadChunkStatus where filePath = ?");
    remove.bind(1, filePath);
    // A failed prepare or bind ends here without a log entry. The messages below are about the
    // deletion itself.
    if (!remove.ready()) return;
    const int status = remove.step();
    // A deletion that matches no row also ends with SQLITE_DONE, so an unknown path is logged as a
    // success.
    if (status != SQLITE_OK && status != SQLITE_DONE) {
        PARVO_LOG(PARVO_LOG_ERROR, "Sql error in deleteing chunks for file %s::sqlite status %d", filePath.c_str(),
                  status);
    } else {
        PARVO_LOG(PARVO_LOG_DEBUG, "Sql success in deleteing chunks for file %s::sqlite status %d", filePath.c_str(),
                  status);
    }
}

void SqliteResumeCache::storeDownloadedFileState(const std::string& filePath, uint64_t size, int64_t modified) {
    if (filePath.empty() || !m_database) return;
    Lock lock(m_lock);
    CacheStatement store(m_database,
                         "INSERT OR REPLACE INTO DownloadFileState(filePath, size, modified) VALUES (?, ?, ?)");
    // The size is unsigned while SQLite's integers are signed, so it is cast here and cast back in
    // getDownloadedFileState.
    if (!store.bind(1, filePath).bind(2, static_cast<int64_t>(size)).bind(3, modified).run()) {
        PARVO_LOG(
            PARVO_LOG_ERROR, "%s",
            (buildErrMsg("SQL error in storeData downloadFileState.", store.status()) + " file: " + filePath).c_str());
    }
}

// Called by deleteFromCacheDownload and by forgetDownloadedChunks, in the latter case after its
// BEGIN, so this method must not open a transaction of its own.
void SqliteResumeCache::forgetDownloadedFileState(const std::string& filePath) {
    if (filePath.empty() || !m_database) return;
    Lock lock(m_lock);
    CacheStatement remove(m_database, "DELETE from DownloadFileState where filePath = ?");
    if (!remove.bind(1, filePath).run()) {
        PARVO_LOG(
            PARVO_LOG_ERROR, "%s",
            (buildErrMsg("SQL error in deleting downloadFileState.", remove.status()) + " file: " + filePath).c_str());
    }
}

// The two outputs are written only when a row was found. On false they keep what the caller put
// there, and a failed query gives false as well.
bool SqliteResumeCache::getDownloadedFileState(const std::string& filePath, uint64_t& size, int64_t& modified) {
    if (filePath.empty() || !m_database) return false;
    Lock lock(m_lock);
    CacheStatement state(m_database, "SELECT size, modified from DownloadFileState where filePath = ?");
    if (state.bind(1, filePath).step() != SQLITE_ROW) return false;
    size = static_cast<uint64_t>(state.integer(0));
    modified = state.integer(1);
    return true;
}

} // namespace parvo
