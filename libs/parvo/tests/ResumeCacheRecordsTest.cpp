/*
 * Drives a SQLite-backed resume cache through its public calls and checks each outcome by returned
 * values, by captured log lines or by SQL run directly on the database. Time in most tests is
 * `m_now`, which a test moves by hand; the expiry test within one second uses the real clock
 * instead. A response record has to be inserted before the chunks of its upload, since the chunk
 * rows hang on it, while download rows are judged against the partial file on disk. Reads are not
 * passive: several drop rows that can no longer serve, so the order of a read and the row count
 * after it matters.
 */
#include <chrono>
#include <thread>

#include "libs/parvo/core/Clock.h"
#include "libs/parvo/core/Error.h"
#include "libs/parvo/tests/ResumeCacheFixture.h"

namespace parvo::test {
namespace {

using std::chrono::seconds;

class ResumeCacheRecords : public ResumeCacheFixture {
protected:
    /// A partial file last written at `modified`, seconds since 1970.
    std::string partialFile(const std::string& name, int64_t modified, const std::string& content = "partial") {
        const std::string file = path(name);
        writeFile(file, content);
        // `last_write_time` takes a time of the file clock, whose epoch the standard leaves open,
        // so the seconds since 1970 are converted through `from_sys` and not passed as a raw
        // count.
        const auto time = std::chrono::sys_seconds(seconds(modified));
        std::filesystem::last_write_time(file, std::chrono::file_clock::from_sys(time));
        return file;
    }

    // The provider can be given as an empty string, which makes a record that is stored but reads
    // back as not valid.
    static UploadCacheDataPtr legacyRecord(const std::string& provider = "amazon") {
        auto record = std::make_shared<UploadCacheDataLegacy>();
        record->setResponse("{\"uploadId\":\"u\"}");
        record->setCloudProvider(provider);
        return record;
    }

    // The expiry is handed on as text, unparsed, so that tests can store times that are past,
    // malformed or out of range.
    static UploadCacheDataPtr rapiRecord(const std::string& expiry) {
        auto record = std::make_shared<UploadCacheDataRAPI>();
        record->setResponse("{\"_links\":{}}");
        record->setExpiredTime(expiry);
        return record;
    }
};

TEST_F(ResumeCacheRecords, DownloadOffsetsServeOnlyTheirEntityTagAndAnExistingFile) {
    auto& cache = open();
    // The file needs content: download rows of an empty or missing file are dropped when they are
    // read, which would hide what this test looks at.
    const std::string file = partialFile("download", m_now);
    cache.storeDownloadedChunkDetails(file, "\"A\"", 0);
    // 8 << 20 is 8388608, the offset of a second chunk that starts 8 MiB into the file.
    cache.storeDownloadedChunkDetails(file, "\"A\"", 8 << 20);
    cache.storeDownloadedChunkDetails(file, "\"A\"", 8 << 20);
    EXPECT_TRUE(cache.isFilePartiallyDownloaded(file));

    std::set<int64_t> offsets;
    EXPECT_TRUE(cache.getFirstBytesDownloadedChunks(file, "\"A\"", offsets));
    EXPECT_EQ(offsets, (std::set<int64_t>{0, 8 << 20})) << "a chunk recorded twice is one offset";

    offsets.clear();
    // A tag that differs is no failure: the call still answers true, gives no offsets and deletes
    // the rows stored under "A". A later read with "A" would therefore find nothing either.
    EXPECT_TRUE(cache.getFirstBytesDownloadedChunks(file, "\"B\"", offsets));
    EXPECT_TRUE(offsets.empty());
    EXPECT_TRUE(m_log.contains("File details missmatch for filepath: " + file));
    EXPECT_EQ(sqlite("SELECT count(*) FROM DownloadChunkStatus"), "0\n") << "rows of another tag are dropped";

    // An empty tag is refused before anything is stored. The line ends in 0 because the database
    // is open, so the tag is what failed the check.
    cache.storeDownloadedChunkDetails(file, "", 0);
    EXPECT_TRUE(m_log.contains("Constraints not passed: filepath " + file + ", etag , isdatabasenotopened 0"));
    m_log.clear();
    // Deleting a file that has no rows counts as success: 101 is SQLite's SQLITE_DONE, which a
    // DELETE statement returns whether or not it matched a row.
    cache.deleteFromCacheDownload(path("never"));
    EXPECT_TRUE(m_log.contains("Sql success in deleteing chunks for file " + path("never") + "::sqlite status 101"));
}

TEST_F(ResumeCacheRecords, ChunkDigestsKeepTheirFullSixtyFourBitsAndGoWithTheDownloadsRecords) {
    auto& cache = open();
    const std::string file = partialFile("digested", m_now);
    const std::string other = partialFile("other", m_now);
    // The top bit is set, so the value is beyond the largest signed 64-bit integer, and that is
    // the widest integer SQLite stores. It comes back equal only if the cache keeps the bit
    // pattern through the signed column.
    constexpr uint64_t kHighBitDigest = 0xF00D'0000'0000'BEEFull;
    cache.storeDownloadedChunkDigest(file, 0, {.length = 4096, .digest = kHighBitDigest});
    cache.storeDownloadedChunkDigest(file, 4096, {.length = 100, .digest = 7});
    cache.storeDownloadedChunkDigest(file, 4096, {.length = 100, .digest = 8});
    // A second file with a digest at the same offset 0 shows that reads and deletes go by file and
    // not by offset alone.
    cache.storeDownloadedChunkDigest(other, 0, {.length = 1, .digest = 1});
    const auto digests = cache.getDownloadedChunkDigests(file);
    ASSERT_EQ(digests.size(), 2u);
    EXPECT_EQ(digests.at(0).length, 4096u);
    EXPECT_EQ(digests.at(0).digest, kHighBitDigest);
    EXPECT_EQ(digests.at(4096).digest, 8u) << "a chunk recorded again keeps its latest digest";

    cache.storeDownloadedChunkDetails(file, "\"A\"", 0);
    cache.storeDownloadedChunkDetails(file, "\"A\"", 4096);
    // 4196 is the end of the last chunk: offset 4096 plus its length of 100.
    cache.storeDownloadedFileState(file, 4196, 1);
    // Forgetting one offset removes that chunk's row and its digest, and also the state of the
    // whole file. Offset 0 keeps both its row and its digest.
    cache.forgetDownloadedChunks(file, {4096});
    std::set<int64_t> offsets;
    EXPECT_TRUE(cache.getFirstBytesDownloadedChunks(file, "\"A\"", offsets));
    EXPECT_EQ(offsets, std::set<int64_t>{0});
    EXPECT_EQ(cache.getDownloadedChunkDigests(file).size(), 1u);
    uint64_t size = 0;
    int64_t modified = 0;
    EXPECT_FALSE(cache.getDownloadedFileState(file, size, modified)) << "the file no longer matches its records";

    cache.deleteFromCacheDownload(file);
    EXPECT_TRUE(cache.getDownloadedChunkDigests(file).empty());
    EXPECT_EQ(cache.getDownloadedChunkDigests(other).size(), 1u);
}

// Rows can be stored for a file that is empty or absent; the check against the disk comes with the
// next query. The count at the end covers both files, so each query must have removed its own row.
TEST_F(ResumeCacheRecords, DownloadRowsOfAnEmptyOrMissingFileAreDropped) {
    auto& cache = open();
    const std::string empty = partialFile("empty", m_now, "");
    cache.storeDownloadedChunkDetails(empty, "\"A\"", 0);
    EXPECT_FALSE(cache.isFilePartiallyDownloaded(empty));
    EXPECT_TRUE(m_log.contains("File size is zero forg filepath: " + empty));

    const std::string missing = path("missing");
    cache.storeDownloadedChunkDetails(missing, "\"A\"", 0);
    std::set<int64_t> offsets;
    // As with a foreign tag, a missing file answers true with no offsets, so a caller has to look
    // at the set and not at the result alone.
    EXPECT_TRUE(cache.getFirstBytesDownloadedChunks(missing, "\"A\"", offsets));
    EXPECT_TRUE(offsets.empty());
    EXPECT_EQ(sqlite("SELECT count(*) FROM DownloadChunkStatus"), "0\n");
}

TEST_F(ResumeCacheRecords, LegacyRecordIsOutdatedFromFourteenHoursOn) {
    // The two ages lie on either side of the limit: one second short of it the record still
    // serves, exactly at it the record is outdated.
    for (const int64_t age : {SqliteResumeCache::kOutdatedAgeSeconds - 1, SqliteResumeCache::kOutdatedAgeSeconds}) {
        auto& cache = open();
        cache.insertResponse(path("file"), legacyRecord(), "md5", nullptr);
        ASSERT_TRUE(cache.insertUploadedChunkEtag(path("file"), 3, "\"p3\"", nullptr));
        // The clock is moved on after both inserts, so record and chunk have the same age when
        // they are read. It is not set back between the passes, which does no harm because an age
        // is a difference.
        m_now += age;
        UploadCacheDataPtr record;
        // This read is what removes the chunk of an outdated record, so the count of chunk rows
        // below has to come after it. An outdated record is still handed back as an object, only
        // one that is not valid.
        cache.getResponse(path("file"), record);
        ASSERT_TRUE(record);
        const bool outdated = age >= SqliteResumeCache::kOutdatedAgeSeconds;
        EXPECT_EQ(record->isValid(), !outdated) << age;
        EXPECT_EQ(sqlite("SELECT count(*) FROM UploadChunkStatus"), outdated ? "0\n" : "1\n") << age;
        if (!outdated) {
            // The cast to a reference throws `std::bad_cast` if the cache hands back another kind
            // of record, which fails the test instead of reading a wrong type.
            EXPECT_EQ(dynamic_cast<UploadCacheDataLegacy&>(*record).cloudProvider(), "amazon");
            std::vector<std::pair<int32_t, std::string>> parts;
            cache.getUploadedChunksEtags(path("file"), parts);
            EXPECT_EQ(parts, (std::vector<std::pair<int32_t, std::string>>{{3, "\"p3\""}}));
            std::string md5;
            cache.getMd5Sum(path("file"), md5);
            EXPECT_EQ(md5, "md5");
        }
        // The cache is closed before its database file is removed, so the next pass opens an empty
        // database. Otherwise the record and part 3 of this pass would still be there.
        m_cache.reset();
        std::filesystem::remove(databasePath());
    }
}

TEST_F(ResumeCacheRecords, LegacyReadsAddToWhatTheyAreGivenAndARecordNeedsNoCloudProvider) {
    auto& cache = open();
    cache.insertResponse(path("file"), legacyRecord(""), "md5", nullptr);
    EXPECT_EQ(sqlite("SELECT count(*) FROM ResponseTable"), "1\n");
    ASSERT_TRUE(cache.insertUploadedChunkEtag(path("file"), 2, "\"p2\"", nullptr));
    ASSERT_TRUE(cache.insertUploadedChunkEtag(path("file"), 1, "\"p1\"", nullptr));

    // The set starts with a chunk the cache does not know. 99 is still there after the read, so
    // legacy reads merge into the container, unlike the RAPI read, which replaces its content.
    std::set<int32_t> chunks{99};
    cache.getChunksUploaded(path("file"), chunks);
    EXPECT_EQ(chunks, (std::set<int32_t>{1, 2, 99}));
    std::vector<std::pair<int32_t, std::string>> parts{{7, "\"p7\""}};
    cache.getUploadedChunksEtags(path("file"), parts);
    ASSERT_EQ(parts.size(), 3u);
    // Only the pair that was passed in is checked for its place: it stays in front, and the two
    // stored parts follow it.
    EXPECT_EQ(parts.front(), (std::pair<int32_t, std::string>{7, "\"p7\""}));

    UploadCacheDataPtr record;
    cache.getResponse(path("file"), record);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->getResponse(), legacyRecord()->getResponse());
    EXPECT_FALSE(record->isValid()) << "a record without its provider serves no upload";
}

// The first two cases need `m_now` to lie between 2020 and 2030. The last two are not readable as
// times, the fourth because its year has eleven digits, and are refused just like a past expiry.
TEST_F(ResumeCacheRecords, RapiRecordServesUntilItsLinksExpire) {
    const struct {
        const char* expiry;
        bool served;
        // Null where the record serves and no log line is looked for.
        const char* line;
    } cases[] = {
        {"2030-01-01T00:00:00Z", true, nullptr},
        {"2020-01-01T00:00:00Z", false, "Links are expired: expiredTime, 2020-01-01T00:00:00Z"},
        {"tomorrow", false, "Invalid expiredTime: expiredTime, tomorrow"},
        {"99999999999-01-01T00:00:00Z", false, "Invalid expiredTime: expiredTime, 99999999999-01-01T00:00:00Z"},
    };
    auto& cache = open();
    for (const auto& [expiry, served, line] : cases) {
        // Each case has a target of its own, since all of them share one cache and a chunk is
        // unique per destination.
        const std::string target = std::string("/remote/") + expiry;
        cache.insertResponseRAPI(target, rapiRecord(expiry), "md5", nullptr);
        // Without a stored chunk, the empty set expected for an unserved record would prove
        // nothing.
        ASSERT_TRUE(cache.insertUploadedChunkRAPI(target, 1, nullptr)) << expiry;
        UploadCacheDataPtr record;
        cache.getResponseRAPI(target, record);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->isValid(), served) << expiry;
        if (line) EXPECT_TRUE(m_log.contains(line)) << expiry;
        // 99 is gone in both outcomes: {1} for a record that serves, {} for one that does not. The
        // RAPI read clears the set it is given.
        std::set<int32_t> chunks{99};
        cache.getChunksUploadedRAPI(target, chunks);
        EXPECT_EQ(chunks, served ? std::set<int32_t>{1} : std::set<int32_t>{}) << expiry;
    }
    // A service's expiry that is no time must not keep the cache, and the engine with it, from opening again.
    open().insertResponseRAPI("/remote/far", rapiRecord("99999999999-01-01T00:00:00Z"), "md5", nullptr);
    open();
    EXPECT_TRUE(m_cache && m_cache->isOpen());
}

TEST_F(ResumeCacheRecords, LinksThatExpiredEarlierInThisSecondServeNoMore) {
    using namespace std::chrono;
    // Made directly and not through `open()`, because the millisecond between expiry and now can
    // only be seen on the real clock.
    m_cache = SqliteResumeCache::CreateSqliteResumeCache(m_folder.c_str(), true);
    ASSERT_TRUE(m_cache);
    // An expiry a millisecond into the current second, which the clock has passed: the real clock, as whole seconds
    // cannot tell it from the future.
    const sys_seconds second = floor<seconds>(system_clock::now());
    const auto expiry = second + milliseconds(1);
    // Spins for at most about a millisecond, until the clock is strictly past the expiry; with `<`
    // the two could still be equal.
    while (system_clock::now() <= expiry)
        std::this_thread::yield();
    // The time is formatted in whole seconds and the millisecond added by hand. For 12:00:05 the
    // text ends in 12:00:05.001Z, and a reader that cut it to 12:00:05 could not tell it from a
    // current second of 05.
    const std::string text =
        PARVOUtils::formatUtcTime(second.time_since_epoch().count(), "%Y-%m-%dT%H:%M:%S") + ".001Z";

    m_cache->insertResponseRAPI("/remote/read", rapiRecord(text), "md5", nullptr);
    UploadCacheDataPtr record;
    m_cache->getResponseRAPI("/remote/read", record);
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->isValid()) << text;

    m_cache->insertResponseRAPI("/remote/cleared", rapiRecord(text), "md5", nullptr);
    // The clean-up has to judge the fraction of a second as the read does. The count spans the
    // whole table, so neither this record nor the one read before may be left.
    m_cache->clearOutdatedCache();
    EXPECT_EQ(sqlite("SELECT count(*) FROM ResponseTable_RAPI"), "0\n") << text;
}

TEST_F(ResumeCacheRecords, RapiRecordsRefuseWhatTheyCannotKeep) {
    auto& cache = open();
    // A record without an expiry is refused with a log line and leaves no row, so the same target
    // can be inserted properly further down.
    cache.insertResponseRAPI("/remote/a", rapiRecord(""), "md5", nullptr);
    EXPECT_TRUE(m_log.contains("Constraints not passed: targetFilepath /remote/a"));
    EXPECT_EQ(sqlite("SELECT count(*) FROM ResponseTable_RAPI"), "0\n");

    cache.insertResponseRAPI("/remote/a", rapiRecord("2030-01-01T00:00:00Z"), "md5", nullptr);
    EXPECT_FALSE(cache.insertUploadedChunkRAPI("/remote/a", 0, nullptr));
    // Chunk numbers start at 1 and end below 2^31: 2147483648 is one more than an `int32_t` holds,
    // the type in which `getChunksUploadedRAPI` returns them.
    EXPECT_FALSE(cache.insertUploadedChunkRAPI("/remote/a", uint32_t{1} << 31, nullptr));
    ErrorPtr error;
    // No response was stored for this target, so the foreign key rejects the chunk and the SQLite
    // failure is passed out through `error`.
    EXPECT_FALSE(cache.insertUploadedChunkRAPI("/remote/none", 1, &error)) << "foreign key";
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), PARVO_ERROR_SQLITE);

    // With no chunk stored the answer depends on the priority asked about: true for a user
    // request, false for the highest. A stored chunk turns the user request's answer to false too.
    EXPECT_TRUE(cache.isHighPriorityWithoutChunksRAPI("/remote/a", PARVO_PRIORITY_USER_REQUEST));
    EXPECT_FALSE(cache.isHighPriorityWithoutChunksRAPI("/remote/a", PARVO_PRIORITY_HIGHEST));
    ASSERT_TRUE(cache.insertUploadedChunkRAPI("/remote/a", 2, nullptr));
    EXPECT_FALSE(cache.isHighPriorityWithoutChunksRAPI("/remote/a", PARVO_PRIORITY_USER_REQUEST));
    EXPECT_FALSE(cache.insertUploadedChunkRAPI("/remote/a", 2, nullptr)) << "unique per destination and chunk";

    // Chunk 2 is stored at this point, so the zero shows that deleting a response takes its chunks
    // along.
    cache.deleteResponseRAPI("/remote/a", nullptr);
    EXPECT_EQ(sqlite("SELECT count(*) FROM UploadChunkStatus_RAPI"), "0\n");
}

TEST_F(ResumeCacheRecords, TheLogNamesUploadTargetsWithoutTheirQueries) {
    // A target's query may sign it: the records of both kinds of upload name the target in their lines, refused,
    // kept, read and deleted, without it.
    auto& cache = open();
    const std::string signature = "X-Amz-Signature=f00dfeed";
    const std::string content = "https://content.example/remote/a";
    const std::string store = "https://store.example/bucket/a.bin";
    // An empty expiry, chunk 0 and an empty part tag are passed on purpose: the lines logged on
    // refusal have to leave the query out as well.
    cache.insertResponseRAPI(content + "?" + signature, rapiRecord(""), "md5", nullptr);
    cache.insertResponseRAPI(content + "?" + signature, rapiRecord("2030-01-01T00:00:00Z"), "md5", nullptr);
    ASSERT_TRUE(cache.insertUploadedChunkRAPI(content + "?" + signature, 1, nullptr));
    EXPECT_FALSE(cache.insertUploadedChunkRAPI(content + "?" + signature, 0, nullptr));
    UploadCacheDataPtr record;
    cache.getResponseRAPI(content + "?" + signature, record);
    cache.deleteResponseRAPI(content + "?" + signature, nullptr);
    cache.insertResponse(store + "?" + signature, legacyRecord(), "md5", nullptr);
    ASSERT_TRUE(cache.insertUploadedChunkEtag(store + "?" + signature, 1, "\"a\"", nullptr));
    EXPECT_FALSE(cache.insertUploadedChunkEtag(store + "?" + signature, 2, "", nullptr));
    cache.getResponse(store + "?" + signature, record);
    cache.deleteFromCacheUpload(store + "?" + signature, nullptr);

    EXPECT_TRUE(m_log.contains("Constraints not passed: targetFilepath " + content + ","));
    EXPECT_TRUE(m_log.contains("Delete from cache upload for targetFilepath " + content));
    EXPECT_TRUE(m_log.contains("Delete from cache upload for file " + store));
    // The search is for the signature's value and not for the parameter's name, so it would be
    // found however a line had cut the query.
    for (const std::string& line : m_log.lines())
        EXPECT_EQ(line.find("f00dfeed"), std::string::npos) << line;
}

TEST_F(ResumeCacheRecords, RapiUploadTimeBeyondThirtyTwoBitsReadsWhole) {
    // 2^33 seconds is 8589934592, a moment in the year 2242, and the expiry of 2400 lies beyond
    // it. Its low 32 bits are all zero, so a read cut to 32 bits would give 0.
    m_now = int64_t{1} << 33;
    auto& cache = open();
    cache.insertResponseRAPI("/remote/a", rapiRecord("2400-01-01T00:00:00Z"), "md5", nullptr);
    int64_t uploaded = 0;
    cache.getUploadedDateRAPI("/remote/a", uploaded);
    EXPECT_EQ(uploaded, int64_t{1} << 33);
}

TEST_F(ResumeCacheRecords, TimedCleanUpRunsOncePerFourteenHoursAndRemovesWhatCannotServe) {
    auto& cache = open();
    // Opening the cache sets the time of the last clean-up, so the interval runs from here.
    const int64_t opened = m_now;
    EXPECT_EQ(cache.lastClearedTime(), opened);

    cache.insertResponse(path("legacy-old"), legacyRecord(), "md5", nullptr);
    cache.insertUploadedChunkEtag(path("legacy-old"), 1, "\"a\"", nullptr);
    // This one second splits the two legacy records: at `later` the old one is exactly at the age
    // limit and goes, the new one is a second short of it and stays.
    m_now += 1;
    cache.insertResponse(path("legacy-new"), legacyRecord(), "md5", nullptr);
    cache.insertResponseRAPI("/remote/expired", rapiRecord("2020-01-01T00:00:00Z"), "md5", nullptr);
    cache.insertUploadedChunkRAPI("/remote/expired", 1, nullptr);
    cache.insertResponseRAPI("/remote/later", rapiRecord("2099-01-01T00:00:00Z"), "md5", nullptr);
    cache.insertResponseRAPI("/remote/unreadable", rapiRecord("soon"), "md5", nullptr);

    const int64_t later = opened + SqliteResumeCache::kOutdatedAgeSeconds;
    // The stale file's time equals `opened`, exactly at the limit, and the fresh one's is a second
    // later. The times are set explicitly because a newly written file would carry the real
    // clock's time.
    const std::string stale = partialFile("stale", later - SqliteResumeCache::kOutdatedAgeSeconds);
    const std::string fresh = partialFile("fresh", later - SqliteResumeCache::kOutdatedAgeSeconds + 1);
    for (int64_t offset = 0; offset < 4; ++offset)
        cache.storeDownloadedChunkDetails(stale, "\"s\"", offset);
    cache.storeDownloadedChunkDetails(fresh, "\"f\"", 0);
    cache.storeDownloadedChunkDetails(path("vanished"), "\"v\"", 0);
    // What a download that filed no chunk leaves, and the chunk sizes and sealed answers of uploads with and without
    // their answer.
    cache.storeDownloadedChunkDigest(path("vanished-untagged"), 0, {.length = 7, .digest = 1});
    cache.storeDownloadedFileState(path("vanished-untagged"), 7, 0);
    cache.storeDownloadedFileState(fresh, 7, 0);
    cache.recordUploadChunkSize(path("legacy-new"), false, 1024);
    // Same target, but recorded as RAPI, where "legacy-new" has no response. Only its legacy row
    // may outlive the clean-up.
    cache.recordUploadChunkSize(path("legacy-new"), true, 1024);
    cache.recordUploadChunkSize("/remote/later", true, 1024);
    cache.recordUploadChunkSize("/remote/never-answered", true, 1024);
    sqlite("INSERT INTO SealedResponse VALUES ('/remote/later', 1, x'00'), ('/remote/never-answered', 0, x'00')");

    // One second before the interval is over the timer call must do nothing. The log is emptied
    // first so that it can only show what this call writes.
    m_now = later - 1;
    m_log.clear();
    cache.clearOutdatedCacheTimer();
    EXPECT_EQ(cache.lastClearedTime(), opened);
    EXPECT_FALSE(m_log.contains("deleting outdated cache"));

    m_now = later;
    cache.clearOutdatedCacheTimer();
    EXPECT_EQ(cache.lastClearedTime(), later);
    // Records that outlive the clean-up keep their place without their neighbours: the old legacy
    // record takes its chunk along, and the expired and the unreadable RAPI records go while
    // "later" stays.
    EXPECT_EQ(sqlite("SELECT filePath FROM ResponseTable"), path("legacy-new") + "\n");
    EXPECT_EQ(sqlite("SELECT count(*) FROM UploadChunkStatus"), "0\n");
    EXPECT_EQ(sqlite("SELECT targetFilePath FROM ResponseTable_RAPI"), "/remote/later\n");
    EXPECT_EQ(sqlite("SELECT count(*) FROM UploadChunkStatus_RAPI"), "0\n");
    EXPECT_EQ(sqlite("SELECT DISTINCT filePath FROM DownloadChunkStatus"), fresh + "\n");
    EXPECT_EQ(sqlite("SELECT count(*) FROM DownloadChunkDigest"), "0\n");
    EXPECT_EQ(sqlite("SELECT filePath FROM DownloadFileState"), fresh + "\n");
    EXPECT_EQ(sqlite("SELECT targetPath, rapi FROM UploadChunkSize ORDER BY targetPath"),
              "/remote/later|1\n" + path("legacy-new") + "|0\n");
    EXPECT_EQ(sqlite("SELECT targetPath FROM SealedResponse"), "/remote/later\n");
    // Four chunk rows were stored for the stale file, so a delete per row would log this line four
    // times.
    EXPECT_EQ(m_log.count("Delete from cache download for file " + stale), 1) << "one delete for many rows";
}

} // namespace
} // namespace parvo::test
