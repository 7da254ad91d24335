// Recording a large download's finished chunks in the resume cache and reading them back, as a download that resumes
// does.
#include <fstream>

#include "bench/transfer/BenchFolder.h"
#include "libs/parvo/cache/SqliteResumeCache.h"
#include "libs/parvo/core/Log.h"

namespace morvane::bench {
namespace {

// Each iteration sets up a new folder and cache with the clock stopped, then times kRecordedChunks
// stores and one query for their first bytes. The query fills a set, so a lost chunk or two chunks
// with the same first byte would make the count checked after the loop too small.
void resumeCache(benchmark::State& state) {
    parvo::setLogLevel(PARVO_LOG_ERROR);
    size_t read = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BenchFolder folder;
        const std::string file = (folder.path() / "download.bin").string();
        std::ofstream(file) << "partial";
        auto cache = parvo::SqliteResumeCache::CreateSqliteResumeCache(folder.path().c_str(), true);
        state.ResumeTiming();
        for (int chunk = 0; chunk < kRecordedChunks; ++chunk) {
            cache->storeDownloadedChunkDetails(file, "\"5f1b-2a\"", chunk * kChunkBytes);
        }
        std::set<int64_t> firstBytes;
        cache->getFirstBytesDownloadedChunks(file, "\"5f1b-2a\"", firstBytes);
        read = firstBytes.size();
        state.PauseTiming();
        // Destroying the cache is kept out of the measured time, as creating it is.
        cache.reset();
        state.ResumeTiming();
    }
    if (read != kRecordedChunks) state.SkipWithError("the cache did not give back every chunk");
    state.counters["chunks"] = double(read);
}

BENCHMARK(resumeCache)->Name("parvo_resume_cache/formwell")->Apply(inRealTime);

} // namespace
} // namespace morvane::bench
