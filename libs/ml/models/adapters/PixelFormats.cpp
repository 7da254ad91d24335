/*
 * Finds a pixel type's channel count in a fixed table and refuses a type without an entry.
 */
#include "libs/ml/models/adapters/PixelFormats.h"

#include <string>
#include <unordered_map>

#include "libs/ml/support/MLCondition.h"

namespace {

using OrvelQuorra::QuorraPixelType;

const std::unordered_map<QuorraPixelType, std::size_t>& pixel_formats_counts() {
    // Built once, on the first call, even if several threads arrive together.
    static const std::unordered_map<QuorraPixelType, std::size_t> counts = {
        {QuorraPixelType::One, 1},  {QuorraPixelType::BGR, 3},  {QuorraPixelType::RGB, 3},
        {QuorraPixelType::RGBA, 4}, {QuorraPixelType::BGRA, 4},
    };
    return counts;
}

} // namespace

namespace ml_engine {

std::size_t count_channels_in_quorra_pixeltype(QuorraPixelType type) {
    const auto iter = pixel_formats_counts().find(type);
    // Must precede the dereference below, because find returns the end iterator for an unlisted
    // type.
    ML_CONDITION(iter != pixel_formats_counts().end(),
                 "Unsupported Quorra Pixel Format enum (" + std::to_string(static_cast<int32_t>(type)) + ")");
    return iter->second;
}

} // namespace ml_engine
