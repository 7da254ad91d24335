/*
 * Gives each benchmark a randomly named folder that lasts as long as its object, and sets the
 * shared timing options.
 */
#include "bench/transfer/BenchFolder.h"

#include <random>

namespace morvane::bench {

BenchFolder::BenchFolder() {
    const std::filesystem::path memory = "/dev/shm";
    const auto base = std::filesystem::is_directory(memory) ? memory : std::filesystem::temp_directory_path();
    m_path = base / ("formwell-bench-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(m_path);
}

BenchFolder::~BenchFolder() {
    // Takes the error code, so a failed removal does not throw from the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void inRealTime(benchmark::internal::Benchmark* entry) {
    entry->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
}

} // namespace morvane::bench
