#pragma once

#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

namespace morvane::bench {

/// A fresh folder for one benchmark's files, in memory where the system offers it, so that a database's timings show
/// the code and not the disk's syncs. Removed with the object.
class BenchFolder {
public:
    BenchFolder();
    ~BenchFolder();
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

/// Wall-clock timing for workloads that wait on other threads or the disk.
void inRealTime(benchmark::internal::Benchmark* entry);

/// Finished chunks that the resume-cache workload records: one per 8 MiB of an 80 GB file.
inline constexpr int kRecordedChunks = 10'000;
inline constexpr int64_t kChunkBytes = int64_t{8} << 20;

} // namespace morvane::bench
