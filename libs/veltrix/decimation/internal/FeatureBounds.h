#pragma once

#include <cstdint>

#include "libs/veltrix/core/Views.h"
#include "libs/veltrix/decimation/FeatureBox.h"

namespace veltrix::decimation {

/// Fills entries `offset` … `offset + count − 1` of the box with the range of each of the view's first `count`
/// columns over its rows. The first row starts each range and only a strictly smaller or larger value replaces it, so
/// a value that is not a number in the first row stays and one in a later row is passed over. A view without rows
/// writes nothing.
void set_feature_bounds(FeatureBox& box, const RowMatrixView<float>& view, int32_t offset, int32_t count);

} // namespace veltrix::decimation
