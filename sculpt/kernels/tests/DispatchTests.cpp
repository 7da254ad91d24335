/*
 * Checks how processor features select a kernel build, and then what the array kernels compute on
 * each build. The first tests pass hand-made register words to the classifying functions, so their
 * tables give the same results on any machine, and then compare the detected values with the real
 * processor. A death test covers the detected level that each group of kernels caches for the
 * whole process, which needs a process where nothing has run. The parameterized tests take their
 * kernels from the KernelTest fixture and mostly compare results bit for bit, since each build has
 * its own rounding order.
 */
#include <cpuid.h>

#include <bit>
#include <cmath>
#include <memory>
#include <numeric>
#include <random>

#include "sculpt/kernels/StampGrid.h"
#include "sculpt/kernels/tests/KernelTest.h"

namespace morvane {
namespace {

TEST(InstructionSets, NeedTheProcessorAndTheOperatingSystem) {
    using enum InstructionSetLevel;
    // OSXSAVE belongs here because without it the system has not enabled XGETBV, and AVX does not
    // count, as the case that clears only this bit shows.
    constexpr uint32_t kAvx = bit_SSE4_1 | bit_SSE4_2 | bit_OSXSAVE | bit_AVX;
    constexpr uint32_t kModern = kAvx | bit_FMA | bit_F16C | bit_RDRND;
    constexpr uint32_t kAvx512 = bit_AVX2 | bit_AVX512F | bit_AVX512CD | bit_AVX512DQ | bit_AVX512BW | bit_AVX512VL;
    constexpr uint32_t kPhi = bit_AVX2 | bit_AVX512F | bit_AVX512CD | bit_AVX512PF | bit_AVX512ER;
    // The AVX-512 mask is the AVX one plus bits 5 to 7: 0x7 | 0xE0 = 0xE7.
    constexpr uint64_t kAvxState = 0x7, kAvx512State = 0xE7;
    const CpuFeatures full{.leaf1Ecx = kModern,
                           .leaf7Eax = 1,
                           .leaf7Ebx = kAvx512,
                           .leaf7Ecx = bit_AVX512VBMI2 | bit_GFNI | bit_VAES | bit_VPCLMULQDQ | bit_AVX512VNNI |
                                       bit_AVX512BITALG | bit_AVX512VPOPCNTDQ,
                           .leaf7Edx = bit_AMXBF16 | bit_AVX512FP16 | bit_AMXTILE | bit_AMXINT8,
                           .leaf7Sub1Eax = bit_AVXVNNI | bit_AVX512BF16,
                           .xcr0 = kAvx512State};
    // Takes the features by value, so each case clears bits in its own copy and `full` stays
    // complete for the next.
    const auto without = [](CpuFeatures features, uint32_t CpuFeatures::* word, uint32_t bits) {
        features.*word &= ~bits;
        return features;
    };
    // Each case names both the level the features reach and the build that level maps to. The two
    // differ: Sse41 still maps to Unsupported, and the levels above Avx2 all run the Avx2 build.
    const struct {
        CpuFeatures features;
        InstructionSetLevel level;
        InstructionSet build;
    } cases[] = {
        {{}, Sse2, InstructionSet::Unsupported},
        {{.leaf1Ecx = bit_SSE4_1}, Sse41, InstructionSet::Unsupported},
        {{.leaf1Ecx = bit_SSE4_1 | bit_SSE4_2}, Sse42, InstructionSet::Sse4},
        // The operating system saves no AVX state, whatever the processor has.
        {{.leaf1Ecx = kModern, .leaf7Ebx = kAvx512, .xcr0 = 0x3}, Sse42, InstructionSet::Sse4},
        {{.leaf1Ecx = kAvx, .xcr0 = kAvxState}, Avx, InstructionSet::Avx},
        {{.leaf1Ecx = kModern, .leaf7Ebx = bit_AVX2, .xcr0 = kAvxState}, Avx2, InstructionSet::Avx2},
        {{.leaf1Ecx = kModern & ~bit_F16C, .leaf7Ebx = bit_AVX2, .xcr0 = kAvxState}, Avx, InstructionSet::Avx},
        {{.leaf1Ecx = kModern & ~bit_RDRND, .leaf7Ebx = bit_AVX2, .xcr0 = kAvxState}, Avx, InstructionSet::Avx},
        // The AVX2 build fuses multiply-adds.
        {{.leaf1Ecx = kModern & ~bit_FMA, .leaf7Ebx = bit_AVX2, .xcr0 = kAvxState}, Avx, InstructionSet::Avx},
        {{.leaf1Ecx = kModern & ~bit_RDRND, .leaf7Ebx = kAvx512, .xcr0 = kAvx512State}, Avx512, InstructionSet::Avx2},
        // Without the opmask and ZMM state only the AVX tests count.
        {{.leaf1Ecx = kModern & ~bit_RDRND, .leaf7Ebx = kAvx512, .xcr0 = kAvxState}, Avx, InstructionSet::Avx},
        {{.leaf1Ecx = kModern, .leaf7Ebx = kAvx512, .xcr0 = kAvxState}, Avx2, InstructionSet::Avx2},
        {{.leaf1Ecx = kModern & ~bit_OSXSAVE, .leaf7Ebx = kAvx512, .xcr0 = kAvx512State}, Sse42, InstructionSet::Sse4},
        {{.leaf1Ecx = kModern & ~bit_F16C, .leaf7Ebx = kPhi, .xcr0 = kAvx512State}, Avx512PfEr, InstructionSet::Avx2},
        {full, Avx512Full, InstructionSet::Avx2},
        {without(full, &CpuFeatures::leaf7Ecx, bit_GFNI), Avx512, InstructionSet::Avx2},
        {without(full, &CpuFeatures::leaf7Edx, bit_AMXINT8), Avx512, InstructionSet::Avx2},
        {without(full, &CpuFeatures::leaf7Sub1Eax, bit_AVX512BF16), Avx512, InstructionSet::Avx2},
    };
    for (const auto& test : cases) {
        const InstructionSetLevel level = instructionSetLevel(test.features);
        EXPECT_EQ(level, test.level) << "case " << &test - cases;
        EXPECT_EQ(instructionSetFor(level), test.build) << "case " << &test - cases;
    }
    // The comparison relies on the enumerators being ordered from the weakest build to the
    // strongest.
    EXPECT_EQ(detectInstructionSet() >= InstructionSet::Avx, __builtin_cpu_supports("avx") != 0);
    // Calls the dispatching entry point instead of a build's table: 2 × 4 + 3 × 5 = 23.
    EXPECT_EQ(simdUpresDotProduct(std::array{2.0f, 3.0f}, std::array{4.0f, 5.0f}), 23);
}

TEST(InstructionSets, TheAnnouncedExtensionsAreTheProcessorsBitsWhateverTheOperatingSystemSaves) {
    const struct {
        CpuFeatures features;
        bool avx, avx2;
    } cases[] = {
        {{}, false, false},
        // AVX counts only with OSXSAVE beside it.
        {{.leaf1Ecx = bit_AVX}, false, false},
        {{.leaf1Ecx = bit_OSXSAVE}, false, false},
        {{.leaf1Ecx = bit_OSXSAVE | bit_AVX}, true, false},
        // No register state saved by the system, and AVX2 with no AVX at all: the bits alone speak.
        {{.leaf1Ecx = bit_OSXSAVE | bit_AVX, .leaf7Ebx = bit_AVX2, .xcr0 = 0x3}, true, true},
        {{.leaf7Ebx = bit_AVX2}, false, true},
        {{.leaf1Ecx = bit_OSXSAVE | bit_AVX, .leaf7Ebx = bit_AVX512F}, true, false},
    };
    for (const auto& test : cases) {
        // The saved state plays no part here: xcr0 = 0x3 holds the level at Sse42 in the test
        // above, yet AVX and AVX2 are still announced.
        const AnnouncedVectorExtensions announced = announcedVectorExtensions(test.features);
        EXPECT_EQ(announced.avx, test.avx) << "case " << &test - cases;
        EXPECT_EQ(announced.avx2, test.avx2) << "case " << &test - cases;
    }
    // This processor's own words, as read for the report; without the extended ones its AVX2 would go unreported and
    // unused.
    const CpuFeatures own = readCpuFeatures();
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __get_cpuid(1, &eax, &ebx, &ecx, &edx);
    // Has to come before the next query, which overwrites ecx with the word of leaf 7.
    EXPECT_EQ(own.leaf1Ecx, ecx);
    ASSERT_TRUE(__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) << "a processor with the extended feature leaf";
    EXPECT_EQ(own.leaf7Ebx, ebx);
}

// In a process of its own, where no kernel has run yet.
TEST(InstructionSetsDeathTest, EachGroupOfKernelsDetectsOnItsOwnFirstCall) {
    // The threadsafe style starts the test binary anew for the child, so levels cached by earlier
    // tests in this process are not inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in the child, where only the exit code gets back: 1 means a level was cached before any
    // call, 2 a wrong sampled colour, 3 a wrong cache afterwards.
    const auto firstCalls = [] {
        for (int module = 0; module < int(KernelModule::Count); ++module)
            if (cachedInstructionSetLevel(KernelModule(module)) != kUndetectedLevel) std::exit(1);
        ColorBlock colors;
        const StampDenseGrid stamp = StampDenseGrid::fromLinear(1, std::array{1.0f}, std::array{0xFF0000FFu});
        simdSampleStampColorBlock(colors, {}, stamp, Mat4::identity(), {1, 1, 1});
        if (colors[0] != 0xFF0000FF) std::exit(2);
        for (int module = 0; module < int(KernelModule::Count); ++module) {
            // One sampling call may fill the StampSampling entry alone; a level in any other entry
            // would mean that groups share their detection.
            const bool sampled = KernelModule(module) == KernelModule::StampSampling;
            const int32_t level = cachedInstructionSetLevel(KernelModule(module));
            if (level != (sampled ? int32_t(detectInstructionSetLevel()) : kUndetectedLevel)) std::exit(3);
        }
        // EXPECT_EXIT fails if the statement returns, so success also has to exit.
        std::exit(0);
    };
    EXPECT_EXIT(firstCalls(), ::testing::ExitedWithCode(0), "");
}

KERNEL_TEST_SUITE(ArrayKernels);

TEST_P(ArrayKernels, DotProductsOfEveryLengthUseEachElementOnce) {
    for (int count = 0; count < 130; ++count) {
        std::vector<float> values(count);
        std::iota(values.begin(), values.end(), 1.0f);
        // The sum of the squares 1 to n, for n = 3: 3 × 4 × 7 / 6 = 14 = 1 + 4 + 9. The largest,
        // 723905 for n = 129, is below 2^24, so every partial sum is exact in a float and the
        // order of adding cannot matter. A skipped or repeated element changes the result.
        ASSERT_EQ(kernels.upresDotProduct(values, values), count * (count + 1) * (2 * count + 1) / 6);
    }
}

/// Eight running sums, fused only in the AVX2 build, with the tail's products rounded before they are added.
float referenceDotProduct(std::span<const float> a, std::span<const float> b, InstructionSet build) {
    // For 125 elements, 120 go through the groups of eight and the last five are added to the sums
    // 0 to 4.
    const size_t whole = a.size() / 8 * 8;
    std::array<float, 8> s{};
    for (size_t i = 0; i < whole; i += 8)
        for (size_t k = 0; k < 8; ++k) {
            if (build == InstructionSet::Avx2) {
                // std::fma rounds once where a separate product and sum round twice, so the last
                // bits depend on the build.
                s[k] = std::fma(a[i + k], b[i + k], s[k]);
            } else {
                const float product = a[i + k] * b[i + k];
                s[k] += product;
            }
        }
    for (size_t k = 0; whole + k < a.size(); ++k) {
        const float product = a[whole + k] * b[whole + k];
        s[k] += product;
    }
    // Float addition is not associative, so the folding order is part of the expected result: the
    // Sse4 build first adds sums four apart, the others add neighbours.
    if (build == InstructionSet::Sse4) return ((s[0] + s[4]) + (s[1] + s[5])) + ((s[2] + s[6]) + (s[3] + s[7]));
    return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

TEST_P(ArrayKernels, DotProductsAddInTheirFixedOrder) {
    std::mt19937 draw(11);
    std::uniform_real_distribution<float> value(-3, 3);
    for (const size_t count : {0, 1, 7, 8, 9, 64, 125, 381, 637, 1024}) {
        std::vector<float> a(count), b(count);
        for (size_t i = 0; i < count; ++i) {
            a[i] = value(draw);
            b[i] = value(draw);
        }
        // Spans that end where the allocation does.
        const auto ownA = std::make_unique_for_overwrite<float[]>(count),
                   ownB = std::make_unique_for_overwrite<float[]>(count);
        std::ranges::copy(a, ownA.get());
        std::ranges::copy(b, ownB.get());
        const float sum = kernels.upresDotProduct({ownA.get(), count}, {ownB.get(), count});
        // Comparing the bits also tells 0 from -0, which compare equal as floats.
        EXPECT_EQ(std::bit_cast<uint32_t>(sum), std::bit_cast<uint32_t>(referenceDotProduct(a, b, GetParam())))
            << count;
    }
    // 2^24 is the end of the range in which a float holds every whole number, so the expected
    // count is still exact.
    for (const size_t count : {1u, 9u, 1000u, 1u << 24}) {
        const std::vector<float> ones(count, 1.0f);
        EXPECT_EQ(kernels.upresDotProduct(ones, ones), float(count));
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
        // The arguments are swapped against the pair's, which is harmless because a product does
        // not depend on the order of its factors.
        const float alone[2] = {kernels.upresDotProduct(first, row), kernels.upresDotProduct(second, row)};
        EXPECT_EQ(std::bit_cast<uint32_t>(pair[0]), std::bit_cast<uint32_t>(alone[0])) << count;
        EXPECT_EQ(std::bit_cast<uint32_t>(pair[1]), std::bit_cast<uint32_t>(alone[1])) << count;
    }
}

TEST_P(ArrayKernels, PointsMoveAndTakeTheColourBitForBit) {
    // Arithmetic on this value as a float would set its quiet bit and give 0xFFC00001, so an
    // unchanged colour shows that it travels as plain bits.
    constexpr uint32_t kSignallingNan = 0xFF800001;
    const Pose pose = random.pose();
    Mat4 transform = pose.toMatrix();
    // The bottom row is never read.
    transform(3, 0) = 2;
    transform(3, 1) = 7;
    transform(3, 2) = -4;
    transform(3, 3) = 9;
    std::vector<Vec3> positions;
    for (int i = 0; i < 10; ++i)
        positions.push_back(random.point(5));
    // The tenth entry is a sentinel that the kernel must leave alone.
    std::vector<ColoredVertex> source, separate(10, {{}, 5});
    for (const Vec3& position : positions)
        source.push_back({position, 0xFFFFFFFF});
    std::vector<ColoredVertex> inPlace = source;

    // Nine points: one whole group of eight and one lane of the next.
    kernels.instanceKernel(separate.data(), source.data(), kSignallingNan, transform, 9);
    // Source and destination may be the same array, so a group has to be read before it is
    // overwritten.
    kernels.instanceKernel(inPlace.data(), inPlace.data(), kSignallingNan, transform, 9);
    for (int i = 0; i < 9; ++i) {
        // The expected point comes from the pose, not from the altered matrix, so a kernel that
        // used the bottom row would miss it.
        EXPECT_TRUE(isNear(separate[i].position, pose.transformPoint(positions[i]))) << i;
        EXPECT_EQ(separate[i].color, kSignallingNan) << i;
        EXPECT_EQ(inPlace[i], separate[i]) << i;
    }
    // The second group has one counted lane, and a full-width store would overwrite this entry.
    EXPECT_EQ(separate[9], (ColoredVertex{{}, 5}));
    EXPECT_EQ(inPlace[9], source[9]);
    EXPECT_EQ(source[0].color, 0xFFFFFFFF);
}

TEST_P(ArrayKernels, PointsWithoutACountStayAsTheyAre) {
    const std::vector<ColoredVertex> before(3, {{1, 2, 3}, 4});
    // The count is signed, and a negative one must do nothing; read as unsigned, -5 would be
    // 4294967291 points.
    for (const int32_t count : {0, -5}) {
        std::vector<ColoredVertex> points = before;
        kernels.instanceKernel(points.data(), points.data(), 9, Mat4::fromTranslation({5, 0, -1}), count);
        EXPECT_EQ(points, before) << count;
    }
    std::vector<ColoredVertex> moved(1, {{1, 1, 1}, 0});
    // The same call with a count of 1 does move its point, (1, 1, 1) + (5, 0, -1) = (6, 1, 0), so
    // the unchanged points above are due to the count.
    kernels.instanceKernel(moved.data(), moved.data(), 9, Mat4::fromTranslation({5, 0, -1}), 1);
    EXPECT_EQ(moved[0], (ColoredVertex{{6, 1, 0}, 9}));
}

} // namespace
} // namespace morvane
