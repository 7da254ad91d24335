/*
 * Samples a field that is defined by a function into a narrow-band level set grid. `sample_field`
 * first matches the field to a `Sampling`, which says how a worker gets its evaluator and whether
 * the work must stay on the calling thread. The box is then cut into blocks of voxels; each worker
 * evaluates its blocks into a private grid and keeps only values inside the band. Once all blocks
 * are done, the private trees are merged, and the flood fill gives the rest of the space its sign.
 * `sample_function_field` is the stricter entry for contouring, with checks on the box and edge
 * length.
 */
#include "libs/veltrix/contouring/detail/SampleField.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <tbb/blocked_range3d.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include "libs/veltrix/contouring/VeskField.h"
#include "libs/veltrix/contouring/detail/LevelSets.h"
#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Logger.h"

namespace veltrix::contouring::detail {

namespace {

/// Blocks are split along an axis only while they are longer than this many voxels.
constexpr int kGrain = 16;
/// Index coordinates beyond this would leave OpenVDB's 32-bit coordinates once the band and the blocks are added.
constexpr double kLargestIndex = double(std::numeric_limits<int32_t>::max() / 2);
/// Half width of the narrow band that contouring samples a function field into, in voxels.
constexpr float kContourHalfWidth = 3;

/// Evaluates a block of packed positions into values.
using Evaluate = std::function<void(std::span<const float>, std::span<float>)>;

struct Sampling {
    /// Makes one worker's evaluation state; each worker calls it once, on first use.
    std::function<Evaluate()> make_payload;
    /// Samples the whole box as one block on the calling thread.
    bool on_calling_thread;
};

// The three `*_sampling` functions share a contract: on a type mismatch they return false and
// leave `out` untouched, so they can be tried in a chain. The evaluators hold a plain pointer to
// the field, which must outlive the sampling.
template <typename T, int F>
bool point_sampling(const ScalarField& field, Sampling& out) {
    const auto* f = dynamic_cast<const ScalarFunctionField<ScalarFunction<T>, F>*>(&field);
    if (!f) return false;
    // `F` of 1 keeps evaluation on the calling thread. With 0, several workers call the function
    // at the same time.
    out.on_calling_thread = F == 1;
    out.make_payload = [f] {
        return Evaluate([f](std::span<const float> positions, std::span<float> values) {
            // Point `i` occupies positions `3 * i` to `3 * i + 2`, so there are three times as
            // many positions as values.
            for (size_t i = 0; i < values.size(); ++i)
                values[i] = float(f->function()(T(positions[3 * i]), T(positions[3 * i + 1]), T(positions[3 * i + 2])));
        });
    };
    return true;
}

template <int F>
bool batched_sampling(const ScalarField& field, Sampling& out) {
    const auto* f = dynamic_cast<const BatchedFunctionField<BatchedFunction<float>, F>*>(&field);
    if (!f) return false;
    out.on_calling_thread = F == 1;
    out.make_payload = [f] {
        return Evaluate(
            [f](std::span<const float> positions, std::span<float> values) { f->function()(positions, values); });
    };
    return true;
}

bool vesk_sampling(const ScalarField& field, Sampling& out) {
    const auto* f = dynamic_cast<const VeskField*>(&field);
    if (!f) return false;
    out.on_calling_thread = false;
    // Each worker evaluates the tree with its own sampler.
    out.make_payload = [f] {
        // Held by `shared_ptr` because `std::function` needs a copyable callable; copies of one
        // evaluator share the sampler.
        auto sampler = std::make_shared<VeskField::BatchedSampler>(*f);
        return Evaluate([sampler](std::span<const float> positions, std::span<float> values) {
            sampler->eval_values(positions, values);
        });
    };
    return true;
}

template <typename Field>
const BoundingBox* box_of(const ScalarField& field) {
    const auto* f = dynamic_cast<const Field*>(&field);
    return f ? &f->bounding_box() : nullptr;
}

} // namespace

// The candidates mirror the function types that `sample_field` accepts, Vesk fields aside. A new
// function type has to be added in both places, or its fields would be sampled but never find
// their box.
const BoundingBox* function_field_box(const ScalarField& field) {
    for (const BoundingBox* box : {box_of<ScalarFunctionField<ScalarFunction<float>, 0>>(field),
                                   box_of<ScalarFunctionField<ScalarFunction<double>, 0>>(field),
                                   box_of<ScalarFunctionField<ScalarFunction<float>, 1>>(field),
                                   box_of<ScalarFunctionField<ScalarFunction<double>, 1>>(field),
                                   box_of<BatchedFunctionField<BatchedFunction<float>, 0>>(field),
                                   box_of<BatchedFunctionField<BatchedFunction<float>, 1>>(field)})
        if (box) return box;
    return nullptr;
}

void check_contour_box(const BoundingBox& bbox) {
    // Strict comparison rejects flat and inverted boxes, and also NaN bounds, since any comparison
    // with NaN is false.
    VELTRIX_ASSERT(std::get<0>(std::get<0>(bbox)) < std::get<0>(std::get<1>(bbox)));
    VELTRIX_ASSERT(std::get<1>(std::get<0>(bbox)) < std::get<1>(std::get<1>(bbox)));
    VELTRIX_ASSERT(std::get<2>(std::get<0>(bbox)) < std::get<2>(std::get<1>(bbox)));
}

openvdb::FloatGrid::Ptr sample_function_field(const ScalarField& field, const BoundingBox& bbox, float edge_length) {
    check_contour_box(bbox);
    // False for zero, NaN and the default of -1 in `MarchingCubeOptions`.
    const bool has_valid_edge_length = edge_length > 0;
    VELTRIX_ASSERT(has_valid_edge_length);
    openvdb::FloatGrid::Ptr maybe_grid = sample_field(field, bbox, edge_length, kContourHalfWidth);
    VELTRIX_ASSERT(maybe_grid);
    return maybe_grid;
}

openvdb::FloatGrid::Ptr sample_field(const ScalarField& field, const BoundingBox& box, float voxel_size,
                                     float half_width) {
    logger().debug("batched naive field sampling");
    logger().debug("voxel_size {} half_width {}", voxel_size, half_width);
    Sampling sampling;
    // The chain stops at the first match, which has then filled `sampling`; the error is reached
    // only when every attempt fails.
    if (!point_sampling<float, 0>(field, sampling) && !point_sampling<double, 0>(field, sampling) &&
        !point_sampling<float, 1>(field, sampling) && !point_sampling<double, 1>(field, sampling) &&
        !batched_sampling<0>(field, sampling) && !batched_sampling<1>(field, sampling) &&
        !vesk_sampling(field, sampling))
        throw Error("The field cannot be sampled at points");
    openvdb::FloatGrid::Ptr grid = create_level_set<openvdb::FloatGrid>(double(voxel_size), double(half_width));
    if (!grid) return nullptr;
    const auto& [lo, hi] = box;
    openvdb::Coord coord_low, coord_high;
    for (int k = 0; k < 3; ++k) {
        // Divided in single precision, as the box and the voxel size are given.
        const double low = std::floor(lo[k] / voxel_size), high = std::ceil(hi[k] / voxel_size);
        // The negated form also catches NaN and infinity, for instance from a zero voxel size. It
        // has to precede the casts, as converting an out-of-range double to `int32_t` is
        // undefined. The limit also keeps `coord_delta` within 32 bits.
        if (!(std::abs(low) < kLargestIndex && std::abs(high) < kLargestIndex))
            throw Error(fmt::format("The box [{}, {}] is too large for voxels of {}", lo[k], hi[k], voxel_size));
        coord_low[k] = int32_t(low);
        // One past the last index, as the loops exclude the upper end. A box from 0 to 1 with
        // voxels of 0.25 gives low 0 and high 5, so indices 0 to 4 are sampled and both faces are
        // included.
        coord_high[k] = int32_t(high) + 1;
    }
    const openvdb::Coord coord_delta = coord_high - coord_low;
    // In 64 bits: a fine sampling of a large box passes the range of a 32-bit count.
    const int64_t num_coords = int64_t(coord_delta.x()) * coord_delta.y() * coord_delta.z();
    logger().debug("coord_low [{}, {}, {}]", coord_low.x(), coord_low.y(), coord_low.z());
    logger().debug("coord_high [{}, {}, {}]", coord_high.x(), coord_high.y(), coord_high.z());
    logger().debug("coords [{}, {}, {}] prod {}", coord_delta.x(), coord_delta.y(), coord_delta.z(), num_coords);
    VELTRIX_ASSERT(coord_delta.x() > 0);
    VELTRIX_ASSERT(coord_delta.y() > 0);
    VELTRIX_ASSERT(coord_delta.z() > 0);
    VELTRIX_ASSERT(num_coords > 0);

    const openvdb::math::Transform transform = grid->transform();
    const float background = grid->background();
    // Each part is created with the same voxel size and half width as `grid`, so the backgrounds
    // agree when the trees are merged.
    tbb::enumerable_thread_specific<openvdb::FloatGrid::Ptr> parts(
        [&] { return create_level_set<openvdb::FloatGrid>(double(voxel_size), double(half_width)); });
    tbb::enumerable_thread_specific<Evaluate> payloads(sampling.make_payload);
    const auto sample_box = [&](const openvdb::Coord& low, const openvdb::Coord& high) {
        openvdb::FloatTree& tree = parts.local()->tree();
        bool made = false;
        // `local` sets the flag to true when this worker already had a payload, so the trace line
        // appears only when one has just been created.
        const Evaluate& payload = payloads.local(made);
        if (!made) logger().trace("payload {}", fmt::ptr(&payload));
        // Unregistered: the tree is this worker's alone until the merge.
        openvdb::tree::ValueAccessor<openvdb::FloatTree, false> accessor(tree);
        std::vector<float> positions;
        // The positions of the whole block are held at once, 12 bytes per voxel. A block of 16 x
        // 16 x 16 takes about 49 KB, but on the calling thread the block is the entire box.
        positions.reserve(size_t(high.x() - low.x()) * size_t(high.y() - low.y()) * size_t(high.z() - low.z()) * 3);
        for (int i = low.x(); i < high.x(); ++i)
            for (int j = low.y(); j < high.y(); ++j)
                for (int k = low.z(); k < high.z(); ++k) {
                    const openvdb::Vec3d p = transform.indexToWorld(openvdb::Coord(i, j, k));
                    positions.insert(positions.end(), {float(p.x()), float(p.y()), float(p.z())});
                }
        std::vector<float> values(positions.size() / 3, 0.0f);
        // Values come back in the order the positions were written, z fastest. The loop below must
        // visit voxels in that same order, because `n` is its only link between a value and its
        // voxel.
        payload(positions, values);
        size_t n = 0;
        float min_dist = 0, max_dist = 0;
        for (int i = low.x(); i < high.x(); ++i)
            for (int j = low.y(); j < high.y(); ++j)
                for (int k = low.z(); k < high.z(); ++k) {
                    const float v = values[n++];
                    // Voxels outside the band, or without a finite value, stay inactive at the
                    // background. With voxels of 0.1 and a half width of 3 the background is 0.3:
                    // a value of -0.25 is stored, one of 0.4 is skipped.
                    if (!std::isfinite(v) || !(std::abs(v) < background)) continue;
                    min_dist = std::min(min_dist, v);
                    max_dist = std::max(max_dist, v);
                    accessor.setValue(openvdb::Coord(i, j, k), v);
                }
        logger().debug("min_dist {} max_dist {} background {}", min_dist, max_dist, background);
    };
    if (sampling.on_calling_thread) {
        sample_box(coord_low, coord_high);
    } else {
        // x outermost, z innermost.
        tbb::parallel_for(tbb::blocked_range3d<int>(coord_low.x(), coord_high.x(), kGrain, coord_low.y(),
                                                    coord_high.y(), kGrain, coord_low.z(), coord_high.z(), kGrain),
                          [&](const tbb::blocked_range3d<int>& block) {
                              sample_box(
                                  openvdb::Coord(block.pages().begin(), block.rows().begin(), block.cols().begin()),
                                  openvdb::Coord(block.pages().end(), block.rows().end(), block.cols().end()));
                          });
    }
    logger().debug("merging");
    // Only workers that ran a block have a part. Their order is arbitrary, which does not matter
    // because no voxel is active in two parts. The parts keep ownership, and the merge takes their
    // nodes.
    std::vector<openvdb::FloatTree*> trees;
    for (openvdb::FloatGrid::Ptr& part : parts)
        trees.push_back(&part->tree());
    merge_trees(grid->tree(), trees);
    logger().debug("flood fill");
    // Must wait for the merge: a single part holds only scattered pieces of the band, too little
    // to settle which side of the surface the inactive space is on.
    flood_fill_and_prune(*grid);
    grid->setName("distance");
    return grid;
}

} // namespace veltrix::contouring::detail
