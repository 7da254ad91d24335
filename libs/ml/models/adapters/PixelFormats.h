#pragma once

#include <cstddef>

#include "libs/ml/core/FeatureDescriptor.h"

namespace ml_engine {

/// The channel count of a pixel type; `Undefined` and values outside the enumeration are refused.
std::size_t count_channels_in_quorra_pixeltype(OrvelQuorra::QuorraPixelType type);

} // namespace ml_engine
