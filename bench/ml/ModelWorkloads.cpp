#include "bench/ml/ModelWorkloads.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include <malloc.h>

#include "libs/ml/core/testing/ScratchFolder.h"
#include "libs/ml/support/fs.h"

namespace OrvelQuorra::bench {

namespace {

template <typename T>
std::vector<T> elements(const std::string& bytes) {
    std::vector<T> values(bytes.size() / sizeof(T));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
}

/// A field of /proc/self/status in bytes, such as "VmHWM".
uint64_t statusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) {
            std::istringstream value(line.substr(field.size() + 1));
            uint64_t kilobytes = 0;
            value >> kilobytes;
            return kilobytes * 1024;
        }
    }
    return 0;
}

} // namespace

std::string packageFile(const std::string& name) {
    return test::readFile(nerisupport::get_executable_directory() / "ml_packages" / name);
}

std::filesystem::path digitPackage() {
    return nerisupport::get_executable_directory() / "assets" / "raw" / "ml" / "mnist";
}

const std::vector<float>& encodedClouds() {
    static const std::vector<float> clouds = [] {
        std::vector<float> all = elements<float>(packageFile("clouds.bin"));
        all.resize(kEncodedClouds * kEncodedPoints * 3);
        return all;
    }();
    return clouds;
}

const std::vector<float>& digitImages() {
    static const std::vector<float> images = elements<float>(packageFile("handwritten.bin"));
    return images;
}

uint64_t residentGrowth(const std::function<void()>& work) {
    // Large blocks mapped on their own and the heap's free top handed back, so that memory which an earlier call
    // left resident does not hide this call's; then writing 5 resets the peak to what is resident now.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const uint64_t before = statusBytes("VmRSS");
    work();
    const uint64_t peak = statusBytes("VmHWM");
    // A threshold once set stays for the process, and every later workload would map and unmap each large block
    // afresh: the page faults of that, slow when the machine is busy, are no cost of the program. The heap is left
    // as its own adjustment leaves it after the first large block is freed: mapped blocks from the ceiling up, and
    // the free top kept to twice that.
    constexpr int kDynamicThresholdCeiling = 32 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, kDynamicThresholdCeiling);
    mallopt(M_TRIM_THRESHOLD, 2 * kDynamicThresholdCeiling);
    return peak > before ? peak - before : 0;
}

} // namespace OrvelQuorra::bench
