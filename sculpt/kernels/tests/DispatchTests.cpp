#include <cpuid.h>

#include <bit>
#include <numeric>
#include <random>

#include "sculpt/kernels/tests/KernelTest.h"

namespace morvane {
namespace {

TEST(InstructionSets, NeedTheProcessorAndTheOperatingSystem) {
    constexpr uint32_t kAvx = bit_SSE4_2 | bit_OSXSAVE | bit_AVX;
    constexpr uint32_t kModern = kAvx | bit_FMA | bit_F16C | bit_RDRND;
    constexpr uint32_t kAvx512 = bit_AVX2 | bit_AVX512F | bit_AVX512CD | bit_AVX512DQ | bit_AVX512BW | bit_AVX512VL;
    const struct {
        CpuFeatures features;
        InstructionSet expected;
    } cases[] = {
        {{bit_SSE4_1, 0, 0}, InstructionSet::Unsupported},
        {{bit_SSE4_2, 0, 0}, InstructionSet::Sse4},
        {{kModern, bit_AVX2, 0x3}, InstructionSet::Sse4},
        {{kAvx, 0, 0x7}, InstructionSet::Avx},
        {{kModern & ~bit_FMA, bit_AVX2, 0x7}, InstructionSet::Avx},
        {{kModern & ~bit_RDRND, kAvx512, 0x7}, InstructionSet::Avx},
        {{kModern & ~bit_RDRND, kAvx512, 0xE7}, InstructionSet::Avx2},
        {{kModern, bit_AVX2, 0x7}, InstructionSet::Avx2},
    };
    for (const auto& test : cases)
        EXPECT_EQ(widestInstructionSet(test.features), test.expected) << "case " << &test - cases;
    EXPECT_EQ(detectInstructionSet() >= InstructionSet::Avx, __builtin_cpu_supports("avx") != 0);
    EXPECT_EQ(simdUpresDotProduct(std::array{2.0f, 3.0f}, std::array{4.0f, 5.0f}), 23);
}

KERNEL_TEST_SUITE(ArrayKernels);

TEST_P(ArrayKernels, DotProductsOfEveryLengthUseEachElementOnce) {
    for (int count = 0; count < 130; ++count) {
        std::vector<float> values(count);
        std::iota(values.begin(), values.end(), 1.0f);
        ASSERT_EQ(kernels.upresDotProduct(values, values), count * (count + 1) * (2 * count + 1) / 6);
    }
}

TEST_P(ArrayKernels, APairOfDotProductsGivesEachSumAsItsOwnDotProductDoes) {
    std::mt19937 draw(5);
    std::uniform_real_distribution<float> value(-3, 3);
    for (const int count : {0, 1, 7, 8, 31, 32, 33, 216, 344}) {
        const auto length = static_cast<size_t>(count);
        std::vector<float> row(length), first(length), second(length);
        for (std::vector<float>* values : {&row, &first, &second})
            for (float& v : *values)
                v = value(draw);
        const std::array<float, 2> pair = kernels.upresDotProductPair(row, first, second);
        const float alone[2] = {kernels.upresDotProduct(first, row), kernels.upresDotProduct(second, row)};
        EXPECT_EQ(std::bit_cast<uint32_t>(pair[0]), std::bit_cast<uint32_t>(alone[0])) << count;
        EXPECT_EQ(std::bit_cast<uint32_t>(pair[1]), std::bit_cast<uint32_t>(alone[1])) << count;
    }
}

TEST_P(ArrayKernels, PointsMoveAndTakeTheColourBitForBit) {
    constexpr uint32_t kSignallingNan = 0xFF800001;
    const Pose pose = random.pose();
    Mat4 transform = pose.toMatrix();
    transform(3, 1) = 7;
    std::vector<ColoredVertex> points(10, {{1, 2, 3}, 5});
    kernels.instanceKernel(std::span(points).first(9), kSignallingNan, transform);
    EXPECT_TRUE(isNear(points[8].position, pose.transformPoint({1, 2, 3})));
    EXPECT_EQ(points[8].color, kSignallingNan);
    EXPECT_EQ(points[9].color, 5u);
}

} // namespace
} // namespace morvane
