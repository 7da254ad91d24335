#include <gmock/gmock.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

#include "engine/platform/SystemInfo.h"

namespace morvane::test {
namespace {

/// The resident set from the kernel's other account of it: pages in /proc/self/statm.
uint64_t statmResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    uint64_t sizePages = 0, residentPages = 0;
    statm >> sizePages >> residentPages;
    return residentPages * uint64_t(::sysconf(_SC_PAGESIZE));
}

TEST(ProcessMemory, TheResidentSetAgreesWithTheKernelAndGrowsWithTouchedPages) {
    constexpr uint64_t kTouched = 64 << 20;
    const auto before = platform::processMemory();
    ASSERT_TRUE(before);
    EXPECT_NEAR(double(before->resident), double(statmResidentBytes()), 0.05 * double(before->resident));

    std::vector<char> block(kTouched);
    std::memset(block.data(), 1, block.size());
    const auto after = platform::processMemory();
    ASSERT_TRUE(after);
    EXPECT_GE(after->resident, before->resident + kTouched * 9 / 10);
    EXPECT_GE(after->peakResident, after->resident);
    EXPECT_NEAR(double(after->resident), double(statmResidentBytes()), 0.05 * double(after->resident));
    EXPECT_EQ(block[kTouched / 2], 1);

    const auto machine = platform::memoryInfo();
    ASSERT_TRUE(machine);
    EXPECT_GT(machine->physicalTotal, after->resident);
}

TEST(ProcessMemory, ThePeakStartsAfreshFromWhatIsResidentNow) {
    constexpr uint64_t kTouched = 64 << 20;
    {
        // Large enough to be mapped on its own, and so given back when freed.
        std::vector<char> block(kTouched);
        std::memset(block.data(), 1, block.size());
        // Read through a volatile, so that the compiler keeps the block and its pages are touched.
        const volatile char* const read = block.data();
        ASSERT_EQ(read[kTouched / 2], 1);
    }
    const auto touched = platform::processMemory();
    ASSERT_TRUE(touched);
    ASSERT_GE(touched->peakResident, touched->resident + kTouched * 9 / 10);
    ASSERT_TRUE(platform::resetPeakResident());
    const auto reset = platform::processMemory();
    ASSERT_TRUE(reset);
    EXPECT_LT(reset->peakResident, touched->peakResident - kTouched / 2);
    EXPECT_GE(reset->peakResident, reset->resident);
}

TEST(SystemInfo, WhatAThreadFreedGoesBackToTheSystem) {
    constexpr size_t kBlockBytes = 64 << 10, kBlocks = 2048;
    // The last block stays, so that the heap cannot give the rest back by shrinking from its top.
    std::unique_ptr<char[]> last;
    std::thread([&] {
        std::vector<std::unique_ptr<char[]>> blocks;
        for (size_t index = 0; index < kBlocks; ++index) {
            blocks.push_back(std::make_unique<char[]>(kBlockBytes));
            std::memset(blocks.back().get(), 1, kBlockBytes);
        }
        last = std::move(blocks.back());
    }).join();
    const uint64_t held = statmResidentBytes();
    platform::releaseFreeHeap();
    EXPECT_LT(statmResidentBytes() + kBlocks * kBlockBytes / 2, held);
}

} // namespace
} // namespace morvane::test
