/*
 * Checks the CSG kernels against a plain scalar interpreter and against values worked out by hand.
 * `RandomProgram` writes a postfix program, the kernel evaluates it for a block or a
 * cross-section, and `interpret` runs the same elements one point at a time, with `combine` for
 * the binary operations. A change to what an element means must be made in both the kernels and
 * this interpreter.
 */
#include <algorithm>

#include "sculpt/kernels/tests/KernelTest.h"

namespace morvane {
namespace {

struct Sample {
    Vec3 color;
    float distance = 0;
};

// All operations reduce to a union of signed operands: negating a and the result gives max(a, -b),
// a difference, and negating b as well gives max(a, b), an intersection. Operands 0 to 2 blend
// smoothly and 3 to 5 cut a chamfer.
Sample combine(CsgElement element, Sample a, Sample b) {
    const float r = element.opRadius();
    const int operation = element.operandA % 3;
    const float x = operation == 0 ? a.distance : -a.distance, y = operation == 2 ? -b.distance : b.distance;
    // The blend reaches 4r: equal distances give h = 1 and lower the result by the full r, while
    // distances 4r or more apart give 0.
    const float h = r > 0 ? std::max(4 * r - std::abs(x - y), 0.0f) / (4 * r) : 0;
    const float united = element.operandA < 3 ? std::min(x, y) - r * h * h : std::min({x, y, (x + y) / 2 - r});
    const float lead = std::abs(a.distance) - std::abs(b.distance);
    // The colour follows the nearer surface, whatever the operation; without a radius, a tie keeps
    // a's.
    return {lerp(a.color, b.color, r > 0 ? smoothStep(-4 * r, 4 * r, lead) : lead > 0),
            operation == 0 ? united : -united};
}

Sample interpret(const CsgProgram& program, Vec3 point) {
    std::vector<Sample> stack;
    Sample slot;
    for (const CsgElement element : program.elements) {
        if (element.type == CsgElementType::Primitive) {
            const auto& [shape, color, pose] = program.primitives[element.primIndex()];
            stack.push_back({srgbToLinear(unpackColorRGBA8(color).rgb()).toVec(), shape.signedDistanceAt(pose, point)});
        } else if (element.type == CsgElementType::BinaryOp) {
            stack.end()[-2] = combine(element, stack.end()[-2], stack.back());
            stack.pop_back();
        } else if (element.type == CsgElementType::UnaryOp) {
            const float d = stack.back().distance, v = element.opRadius();
            // In order: grow by v, keep a shell of thickness v inside the surface, or keep one
            // reaching v to both sides of it.
            stack.back().distance = std::array{d - v, std::max(d, -d - v), std::abs(d) - v}[element.operandA];
        } else if (element.type == CsgElementType::Load) {
            stack.push_back(slot);
        }
        // The sign applies to whatever the element produced, which for a store is the slot and not
        // the new top of the stack.
        Sample* result = &slot;
        if (element.type == CsgElementType::Store) {
            slot = stack.back();
            stack.pop_back();
        } else {
            result = &stack.back();
        }
        if (element.sign) result->distance *= -1;
    }
    return stack.at(0);
}

struct RandomProgram {
    std::vector<CsgPrimitive> primitives;
    std::vector<CsgElement> elements;
    std::vector<CsgStackEntry> stack;

    // Four primitives between two loads make six entries, within the stack's 8, and the five
    // binary operations reduce them to one. The store and first load send a value through the
    // slot.
    explicit RandomProgram(RandomGeometry& random) : stack(8) {
        const auto append = [&](CsgElement element) {
            element.sign = random.word() % 5 == 0;
            elements.push_back(element);
        };
        const auto appendPrimitive = [&] {
            append(CsgElement::primitive(uint16_t(primitives.size())));
            const SdShape shape = random.word() % 2 ? SdFunction::makeSphere(1) : SdFunction::makeCuboid({1, 0.5f, 2});
            primitives.push_back({shape, random.word(), random.pose() * Pose::fromScale(random.word() % 2 ? 1 : -1)});
        };
        appendPrimitive();
        append(CsgElement::store(1));
        append(CsgElement::load(1));
        for (int i = 0; i < 4; ++i)
            appendPrimitive();
        append(CsgElement::load(1));
        for (int i = 0; i < 5; ++i) {
            // Negative draws become 0, so hard operations without a radius are covered too.
            append(CsgElement::binary(CsgBinaryOp(random.word() % 6), std::max(0.0f, random.between(-0.1f, 0.3f))));
            if (random.word() % 2) append(CsgElement::unary(CsgUnaryOp(random.word() % 3), random.between(0, 0.3f)));
        }
    }

    CsgProgram view() const { return {primitives, elements}; }
};

KERNEL_TEST_SUITE(CsgKernels);

TEST_P(CsgKernels, RandomProgramsMatchAScalarInterpreter) {
    const Vec3i origin(-4, -3, -5);
    constexpr float kResolution = 3;
    for (int i = 0; i < 40; ++i) {
        RandomProgram program(random);
        IsoBlock distances;
        ColorBlock colors;
        const DistanceRange range =
            kernels.evalCsgBlock(distances, colors, origin, kResolution, program.view(), program.stack);
        EXPECT_EQ(range, DistanceRange::of(distances));
        for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
            const Sample expected = interpret(program.view(), Vec3(origin + voxelOffset(voxel)) / kResolution);
            ASSERT_NEAR(distances[voxel], std::clamp(expected.distance * kResolution, -2.0f, 2.0f), 1e-4);
            const Vec3 encoded = mapComponents(expected.color, [](float c) { return std::pow(c, 1 / 2.2f) * 255; });
            // Bytes are truncated, so byte b stands for b to b + 1. Comparing from the middle
            // allows half a step plus 0.02 for rounding.
            ASSERT_TRUE(isNear(unpackColorRGBA8(colors[voxel]).rgb().toVec() * 255 + 0.5f, encoded, 0.52));
        }
    }
}

TEST_P(CsgKernels, BlendingKeepsSharedColoursExact) {
    // sRGB 128 is 0.216 in linear light, and its 1 / 2.2 power is 0.498, or 127.04 of 255, stored
    // as 127. White must stay exact, as a blend just below 1 would be truncated to 254.
    const std::pair<uint32_t, uint32_t> cases[] = {{0xFF800100, 0x007F0600}, {0xFFFFFFFF, 0x00FFFFFF}};
    for (const auto& [color, stored] : cases) {
        const CsgPrimitive balls[] = {{SdFunction::makeSphere(3), color, {}},
                                      {SdFunction::makeSphere(3), color, Pose::fromPosition({-8, 0, 0})}};
        const CsgElement elements[] = {CsgElement::primitive(0), CsgElement::primitive(1),
                                       CsgElement::binary(CsgBinaryOp::SmoothUnion, 0.75f)};
        CsgStackEntry stack[2];
        IsoBlock distances;
        ColorBlock colors;
        kernels.evalCsgBlock(distances, colors, {}, 1, {balls, elements}, stack);
        // The point is 1 from both balls, the second being centred at x = 8, so the blend takes
        // off the full 0.75.
        EXPECT_EQ(distances[voxelIndex({4, 0, 0})], 0.25f);
        EXPECT_EQ(std::ranges::count(colors, stored), kVoxelsPerBlock);
    }
}

TEST_P(CsgKernels, CrossSectionsSpanTheMiddlePlanesOfABox) {
    const Aabb3f box{{-2, -1, 0}, {1, 2, 3}};
    const Vec2i size(10, 7);
    RandomProgram program(random);
    for (int axis = 0; axis < 3; ++axis) {
        // The extra sample must keep its 42, which shows that the kernel stops at the last point.
        std::vector<float> samples(size.x * size.y + 1, 42);
        kernels.evalCsgPoints(samples, size, axis, box, program.view(), program.stack);
        for (int i = 0; i < size.x * size.y; ++i) {
            Vec3 share(0.5f);
            // Columns follow the next axis and rows the one after, with the end samples on the
            // box's faces. For axis 0, sample 13 is column 3 of row 1, at (-0.5, 0, 0.5).
            share[(axis + 1) % 3] = float(i % size.x) / float(size.x - 1);
            share[(axis + 2) % 3] = float(i / size.x) / float(size.y - 1);
            ASSERT_NEAR(samples[i], interpret(program.view(), box.min + box.size() * share).distance, 1e-4);
        }
        EXPECT_EQ(samples.back(), 42);
    }
}

TEST_P(CsgKernels, AnIntervalSpansTheSamplesAndTheMargin) {
    std::array<Vec3, 8> points;
    for (int i = 0; i < 8; ++i)
        points[i] = {0, float((i + 3) % 8), 0};
    const CsgPrimitive ball{SdFunction::makeSphere(2), 0, Pose::fromScale(2)};
    // The pose halves the ball to radius 1, so y from 0 to 7 gives distances from -1 to 6, widened
    // by 0.5 at each end.
    EXPECT_EQ(kernels.evalCsgIntervals(ball, points, 0.5f), (DistanceRange{-1.5f, 6.5f}));
}

} // namespace
} // namespace morvane
