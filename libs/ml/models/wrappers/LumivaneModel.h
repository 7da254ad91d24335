#pragma once

#include <vector>

#include "libs/ml/models/MLTiming.h"
#include "libs/ml/models/QuorraModel.h"
#include "libs/ml/models/adapters/ImageAccessor.h"

namespace ml_engine {

/// Runs a lighting model: 512 parameters and one input per caller image in, two images out.
class LumivaneModel : public QuorraModel {
public:
    /// The values that the parameter input holds.
    static constexpr std::size_t kParameterCount = 512;

    explicit LumivaneModel(const QuorraModelSpec& spec);
    ~LumivaneModel() override;

    /// At most 512 parameters, the rest of the input being 0. Each output is written into the target image of its
    /// position once all the outputs have come back.
    MLTiming run(std::vector<ImageAccessorWritable>& o_output_images, const std::vector<float>& i_parameters,
                 std::vector<ImageAccessor>& i_input_images) const;
};

} // namespace ml_engine
