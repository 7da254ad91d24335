// Writes the windows that the learned resampling methods read, with what they should predict there: seeded random
// solids of analytic shapes, turned at random and joined by unions, differences and smooth unions, are evaluated by
// the layers' own CSG at one resolution and at the method's higher one, with the same origin. Each place where the
// method would run its network gives its input, gathered as the method gathers it, and the finer layer's distances of
// the new voxels that the network predicts there.
//
// usage: upres_sampler METHOD FIRST_SEED COUNT OUTPUT_PREFIX
//   METHOD is a learned method's number; writes OUTPUT_PREFIX_inputs.npy and OUTPUT_PREFIX_targets.npy, float32.

#include <charconv>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/async/ProcessExecutors.h"
#include "sculpt/ops/csg/CsgTree.h"
#include "sculpt/ops/csg/CsgTreeDiff.h"
#include "sculpt/ops/resolution/ResolutionChange.h"
#include "sculpt/ops/resolution/UpresNetwork.h"
#include "sculpt/volume/SculptLevelSet.h"

namespace {

using namespace morvane;

/// A rotation drawn evenly from all rotations.
Quat randomRotation(std::mt19937& random) {
    std::normal_distribution<float> normal;
    const Quat q(normal(random), normal(random), normal(random), normal(random));
    const float norm = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    return Quat(q.w / norm, q.x / norm, q.y / norm, q.z / norm);
}

/// One analytic shape of a random kind and size, in voxels of the coarser resolution, turned at random about a point
/// near the origin.
CsgTree randomShape(std::mt19937& random) {
    std::uniform_real_distribution<float> unit(0, 1);
    const auto between = [&](float low, float high) { return low + (high - low) * unit(random); };
    const auto size = [&] { return Vec3(between(3, 15), between(3, 15), between(3, 15)); };
    const auto edges = [&] {
        PrismFeatures features;
        switch (random() % 4) {
            case 0: break;
            case 1: features.round = between(0, 0.5f); break;
            case 2: features.fillet = between(0, 0.4f); break;
            default: features.chamfer = between(0, 0.4f); break;
        }
        return features;
    };
    SdFunction shape;
    switch (random() % 9) {
        case 0:
        case 1:
        case 2: shape = SdFunction::makeCuboid(size(), edges()); break;
        case 3: shape = SdFunction::makeSphere(between(3, 15)); break;
        case 4: shape = SdFunction::makeCylinder(size(), edges()); break;
        case 5: shape = SdFunction::makeCapsule(between(2, 10), between(2, 8), between(2, 8)); break;
        case 6: shape = SdFunction::makeTorus(Vec2(between(6, 14), between(6, 14)), between(2, 5)); break;
        case 7: shape = SdFunction::makeTrianglePrism(size(), unit(random), edges()); break;
        default: shape = SdFunction::makeNgonPrism(between(3, 12), between(4, 14), 3 + int(random() % 6), edges());
    }
    const Vec3 centre(between(-8, 8), between(-8, 8), between(-8, 8));
    const Pose placed{randomRotation(random), centre, 1};
    return CsgTree::ofPrimitive({shape, 0xff808080, placed.inverse()});
}

/// One to four shapes, each joined to those before by a union, a difference or a smooth union.
CsgTree randomSolid(uint32_t seed) {
    std::mt19937 random(seed);
    CsgTree tree = randomShape(random);
    const int count = 1 + int(random() % 4);
    std::uniform_real_distribution<float> radius(1, 4);
    for (int i = 1; i < count; ++i) {
        const CsgTree other = randomShape(random);
        switch (random() % 3) {
            case 0: tree.combine(other, CsgBinaryOp::SmoothUnion, 0, false); break;
            case 1: tree.combine(other, CsgBinaryOp::SmoothSubtract, 0, false); break;
            default: tree.combine(other, CsgBinaryOp::SmoothUnion, radius(random), false);
        }
    }
    return tree;
}

std::unique_ptr<SculptLevelSet> evaluated(const CsgTree& tree, float resolution) {
    auto levelSet =
        std::make_unique<SculptLevelSet>(cow<SculptState>::make(std::make_shared<SculptAllocator>(), resolution));
    CsgTreeDiff diff;
    if (!applyCsgTree(*levelSet, diff, tree)) return nullptr;
    return levelSet;
}

/// A two-dimensional float32 array in NumPy's format.
bool writeNpy(const std::string& path, const std::vector<float>& values, size_t columns) {
    std::string header = "{'descr': '<f4', 'fortran_order': False, 'shape': (" +
                         std::to_string(columns ? values.size() / columns : 0) + ", " + std::to_string(columns) +
                         "), }";
    // Magic, version and length take ten bytes; the data starts on a multiple of 64.
    header.append(63 - (10 + header.size()) % 64, ' ');
    header.push_back('\n');
    std::ofstream file(path, std::ios::binary);
    const uint16_t length = uint16_t(header.size());
    file.write("\x93NUMPY\x01\x00", 8);
    file.write(reinterpret_cast<const char*>(&length), 2);
    file << header;
    file.write(reinterpret_cast<const char*>(values.data()), std::streamsize(values.size() * sizeof(float)));
    return bool(file);
}

std::optional<uint32_t> number(std::string_view text) {
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<uint32_t> method = argc == 5 ? number(argv[1]) : std::nullopt;
    const std::optional<uint32_t> firstSeed = argc == 5 ? number(argv[2]) : std::nullopt;
    const std::optional<uint32_t> count = argc == 5 ? number(argv[3]) : std::nullopt;
    if (!method || !firstSeed || !count || *method <= uint32_t(UpresMethod::Cubic) ||
        *method > uint32_t(UpresMethod::HalfBetterMLP)) {
        std::fprintf(stderr, "usage: %s METHOD FIRST_SEED COUNT OUTPUT_PREFIX\n", argv[0]);
        return 2;
    }
    const RealtimePoolScope workers(2);
    const UpresMethod learned = UpresMethod(*method);
    const bool grows = learned == UpresMethod::HalfTinyMLP || learned == UpresMethod::HalfBetterMLP;
    const int side = grows ? 3 : 2;
    const UpresNetworkShape& shape = upresNetworkShapes()[*method - uint32_t(UpresMethod::TinyMLP)];

    std::vector<float> inputs, targets;
    for (uint32_t seed = *firstSeed; seed < *firstSeed + *count; ++seed) {
        const CsgTree solid = randomSolid(seed);
        const auto coarse = evaluated(solid, 1), fine = evaluated(solid, grows ? 1.5f : 2.0f);
        if (!coarse || !fine) {
            std::fprintf(stderr, "solid %u did not evaluate\n", seed);
            return 1;
        }
        const SculptState& source = *coarse->state();
        forEachUpresNetworkInput(source, learned, [&](const Vec3i& first, std::span<const float> input) {
            inputs.insert(inputs.end(), input.begin(), input.end());
            for (int i = 0; i < side; ++i)
                for (int j = 0; j < side; ++j)
                    for (int k = 0; k < side; ++k)
                        targets.push_back(fine->getDistance(first + Vec3i(i, j, k)));
        });
    }
    const std::string prefix = argv[4];
    if (!writeNpy(prefix + "_inputs.npy", inputs, size_t(shape.inputs)) ||
        !writeNpy(prefix + "_targets.npy", targets, size_t(shape.outputs))) {
        std::fprintf(stderr, "cannot write %s\n", prefix.c_str());
        return 1;
    }
    std::printf("%zu windows\n", inputs.size() / size_t(shape.inputs));
    return 0;
}
