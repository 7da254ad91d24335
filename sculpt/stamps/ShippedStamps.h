#pragma once

#include <span>

#include "sculpt/kernels/SdFunction.h"

namespace morvane {

/// A stamp that ships with the program: a solid about the origin, about two units across.
struct ShippedStamp {
    /// The stamp browser's name, and its file's.
    const char* name;
    SdFunction shape;
};

/// In the browser's order.
std::span<const ShippedStamp> shippedStamps();

} // namespace morvane
