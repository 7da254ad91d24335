#pragma once

#include <cstddef>

namespace veltrix::subdivision::internal {

/// A view of one element's channel values, the buffer element that OpenSubdiv's primvar and patch templates fill. It
/// owns nothing; every element of one buffer has the same channel count.
template <typename T>
struct PrimvarElement {
    T* values = nullptr;
    size_t num_channels = 0;

    void Clear() {
        for (size_t k = 0; k < num_channels; ++k)
            values[k] = T(0);
    }
    template <typename Weight>
    void AddWithWeight(const PrimvarElement& source, Weight weight) {
        for (size_t k = 0; k < num_channels; ++k)
            values[k] += static_cast<T>(weight) * source.values[k];
    }
};

} // namespace veltrix::subdivision::internal
