#pragma once

#include <cstddef>

#include "libs/usd/Array.h"

namespace usd {

/// The bytes of a file or package member, shared: crate readers view arrays inside them without copying.
using Bytes = Array<std::byte>;

} // namespace usd
