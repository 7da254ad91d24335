#pragma once

#include <future>

#include "libs/ml/models/QuorraModel.h"
#include "libs/ml/models/adapters/ImageAccessor.h"

namespace ml_engine {

/// Scores a three-channel image with a model whose one output holds two Float scores in two dimensions.
class PhotoClassifierModel : public QuorraModel {
public:
    explicit PhotoClassifierModel(const QuorraModelSpec& spec);
    ~PhotoClassifierModel() override;

    /// The first of the two scores.
    float predict(const ImageAccessor& i_image) const;
    /// `predict` on a task of its own, with a copy of the accessor; the pixels must live until the future is ready.
    std::future<float> predict_async(const ImageAccessor& i_image) const;
};

} // namespace ml_engine
