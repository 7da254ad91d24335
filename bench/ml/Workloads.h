#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace ml_engine {
class MLEngineContext;
}

namespace OrvelQuorra::bench {

/// The model library's context for one workload's run, with the library's log silenced. The process holds one runtime
/// client at a time, so each workload that uses the library makes its own and ends it before the next starts.
class QuietEngine {
public:
    QuietEngine();
    ~QuietEngine();
    QuietEngine(const QuietEngine&) = delete;
    QuietEngine& operator=(const QuietEngine&) = delete;

private:
    std::unique_ptr<ml_engine::MLEngineContext> m_context;
};

/// The key of the secured component.
inline constexpr unsigned char kKey[16] = {7, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
inline constexpr size_t kComponentBytes = size_t{64} << 20;
inline constexpr int kArchiveFiles = 64;
inline constexpr size_t kArchiveFileBytes = size_t{4} << 20;
inline constexpr int kManifestFeatures = 2000;

/// Random plain bytes, encrypted with the vector in front and PKCS #7 padding.
const std::vector<unsigned char>& securedComponent();
/// The plain bytes of that component.
const std::vector<unsigned char>& plainComponent();

/// The contents of the archive's files, in order, and the ustar archive that holds them in the folder "model".
const std::vector<std::string>& archiveFiles();
const std::vector<uint8_t>& archive();

/// A manifest of about 256 KiB with `kManifestFeatures` inputs and outputs; written to `manifestPath`.
const std::string& manifestText();
const std::filesystem::path& manifestPath();

/// A fresh folder for one extraction, empty each time it is asked for.
std::filesystem::path emptyFolder(const char* name);

void inRealTime(benchmark::internal::Benchmark* entry);

} // namespace OrvelQuorra::bench
