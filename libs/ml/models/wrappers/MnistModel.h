#pragma once

#include <cstdint>
#include <future>

#include "libs/ml/models/QuorraModel.h"
#include "libs/ml/models/adapters/ImageAccessor.h"

namespace ml_engine {

/// Classifies an image of one handwritten digit with a ten-class model from a package: one input of Float or Double
/// elements, as many as the image has pixels, and one output of ten scores.
class MnistModel : public QuorraModel {
public:
    explicit MnistModel(const QuorraModelSpec& spec);
    ~MnistModel() override;

    /// The digit whose score is highest, the first of equal ones. The image has one channel of 32-bit or 16-bit
    /// floats, which enter the model unchanged; every score must be finite.
    int32_t predict(const ImageAccessor& i_input_image) const;
    /// `predict` on a thread of the task pool. The caller keeps the model and the pixels alive until the future is
    /// ready; dropping the future waits for the prediction.
    std::future<int32_t> predict_async(const ImageAccessor& i_input_image) const;
};

} // namespace ml_engine
