// The same rows through SQLite directly: one statement prepared once for the inserts and one for the read.
#include <sqlite3.h>

#include "bench/transfer/BenchFolder.h"

namespace morvane::bench {
namespace {

// Each iteration creates a database and its table with the clock stopped, then times the inserts
// and the select, including preparing and finalizing both statements. No transaction is opened, so
// SQLite commits each insert by itself.
void resumeCachePeer(benchmark::State& state) {
    int64_t read = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BenchFolder folder;
        sqlite3* database = nullptr;
        sqlite3_open((folder.path() / "peer.db").c_str(), &database);
        sqlite3_exec(database,
                     "CREATE TABLE DownloadChunkStatus (id integer primary key asc, filePath text NOT NULL, eTag text "
                     "DEFAULT \"\", firstByte integer)",
                     nullptr, nullptr, nullptr);
        const std::string file = (folder.path() / "download.bin").string();
        state.ResumeTiming();
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(database, "INSERT INTO DownloadChunkStatus(filePath, eTag, firstByte) VALUES (?, ?, ?)", -1,
                           &insert, nullptr);
        for (int chunk = 0; chunk < kRecordedChunks; ++chunk) {
            // SQLITE_STATIC makes SQLite keep the pointer instead of copying the text, so file
            // must outlive both statements.
            sqlite3_bind_text(insert, 1, file.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, "\"5f1b-2a\"", -1, SQLITE_STATIC);
            sqlite3_bind_int64(insert, 3, chunk * kChunkBytes);
            sqlite3_step(insert);
            // A statement that has been stepped must be reset before new values can be bound to
            // it.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(database, "SELECT id, firstByte from DownloadChunkStatus where filePath = ? and eTag = ?",
                           -1, &select, nullptr);
        sqlite3_bind_text(select, 1, file.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(select, 2, "\"5f1b-2a\"", -1, SQLITE_STATIC);
        read = 0;
        // Counts the rows whose firstByte is not negative; result columns are numbered from 0,
        // bound parameters from 1.
        while (sqlite3_step(select) == SQLITE_ROW)
            read += sqlite3_column_int64(select, 1) >= 0;
        // sqlite3_close refuses to close a database that still has unfinalized statements.
        sqlite3_finalize(select);
        state.PauseTiming();
        sqlite3_close(database);
        state.ResumeTiming();
    }
    if (read != kRecordedChunks) state.SkipWithError("the peer did not give back every chunk");
    state.counters["chunks"] = double(read);
}

BENCHMARK(resumeCachePeer)->Name("parvo_resume_cache/peer")->Apply(inRealTime);

} // namespace
} // namespace morvane::bench
