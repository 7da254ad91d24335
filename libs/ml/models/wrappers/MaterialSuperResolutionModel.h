#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "libs/ml/models/MLTiming.h"
#include "libs/ml/models/QuorraModel.h"
#include "libs/ml/models/adapters/MaterialMaps.h"

namespace ml_engine {

/// What `MaterialSuperResolutionModel::prepare` makes for the runs of one pair of materials: the tensors and their
/// binding, made once, the channel mapping and the tiles. The caller keeps both materials' pixels and the cancel flag
/// alive while it is used; it serves one run at a time.
struct PreparedModelRunState {
    explicit PreparedModelRunState(const std::atomic<bool>& cancel) : _cancel(cancel) {}

    Binding _binding;
    std::unique_ptr<MLTensorReadable> _output_tensor;
    std::unique_ptr<MLTensorWritable> _single_batch_input_tensor;
    chunky_to_planar_mapping_t _material_tensor_map;
    OrvelQuorra::ModelFeatureDescriptor _input_descriptor;
    TileWorklist _tile_worklist;
    MaterialAccessorWritable _target;
    MaterialAccessor _source;
    const std::atomic<bool>& _cancel;
};

/// Enlarges the five maps of a material ("basecolor", "roughness", "metallic", "normal", "height") by a whole factor
/// with a model of fixed size that reads and writes them as one planar tensor of nine channels, tile by tile.
class MaterialSuperResolutionModel : public QuorraModel {
public:
    explicit MaterialSuperResolutionModel(const QuorraModelSpec& spec);
    ~MaterialSuperResolutionModel() override;

    /// Base colour to planes 0-2, roughness 3, metallic 4, normal 5-7, height 8.
    static chunky_to_planar_mapping_t chunky_to_planar_mapping_for_material_superres();

    std::pair<Binding, std::unique_ptr<MLTensorReadable>> make_unary_model_tensor_output_and_bind(
        const MLTensorWritable& i_input_tensor, const OrvelQuorra::ModelFeatureDescriptor& i_descriptor) const;

    /// The target must be the source enlarged by one whole factor in both directions. Tiles are at most
    /// `max_tile_size` (width, height), by default the model's input, and read `tile_padding` pixels of context
    /// unless the source is exactly one input.
    PreparedModelRunState prepare(const MaterialAccessorWritable& target, const MaterialAccessor& source,
                                  const std::optional<std::pair<uint64_t, uint64_t>>& max_tile_size,
                                  uint64_t tile_padding, const std::atomic<bool>& cancel) const;
    /// Each tile in turn, until the cancel flag is seen before a tile.
    MLTiming run(const PreparedModelRunState& i_state) const;
    MLTiming run_arbitrary_size(const MaterialAccessorWritable& target, const MaterialAccessor& source,
                                const std::optional<std::pair<uint64_t, uint64_t>>& max_tile_size,
                                uint64_t tile_padding, const std::atomic<bool>& cancel) const;
    /// A source of exactly the model's input size, in one evaluation.
    void run_single_512x512_batch(const MaterialAccessorWritable& target, const MaterialAccessor& source) const;

private:
    bool _use_binding = true;
};

} // namespace ml_engine
