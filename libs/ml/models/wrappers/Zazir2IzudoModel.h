#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "libs/ml/core/DataType.h"
#include "libs/ml/core/ModelMetadata.h"
#include "libs/ml/models/QuorraModel.h"

namespace ml_engine {

/// Embeds point clouds into vectors of fixed length with a model of one input [batch, points, 3] and one output
/// [batch, length], both Float or Float16. Everything about the model is read from the core at each call.
class Zazir2IzudoModel : public QuorraModel {
public:
    explicit Zazir2IzudoModel(const QuorraModelSpec& spec);
    ~Zazir2IzudoModel() override;

    /// In-memory metadata for the ONNX model in `size` bytes at `data`, which are copied: input "input" [24, 2048, 3],
    /// output "output" [24, 1024], both of `type`, named "SHS_" and the bytes' 64-bit FNV-1a hash in hexadecimal.
    static std::shared_ptr<OrvelQuorra::ModelMetadata> make_metadata(const uint8_t* data, uint64_t size,
                                                                     OrvelQuorra::DataType type);

    /// The length of one embedding: dimension 1 of the output.
    uint64_t get_output_vector_length() const;

    /// Writes one embedding per cloud of `i_row_major_data` (`num_batches` clouds of `num_particles` points x, y, z)
    /// into `o_output_vector`, in the clouds' order. With fixed batches the model's own batch is run as often as it
    /// takes, the last run padded with empty clouds; otherwise one run takes all the clouds, which the model's
    /// shape must allow. Nothing is written before the output's size is checked.
    void predict(const std::span<const float>& i_row_major_data, uint64_t num_particles,
                 std::span<float> o_output_vector, bool use_fixed_batches, uint64_t num_batches) const;
};

} // namespace ml_engine
