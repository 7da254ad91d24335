#pragma once

#include <string>
#include <unordered_map>

#include "engine/core/Hash.h"

namespace morvane {

/// A hash map keyed by names, in which `find` and `contains` take a `string_view`.
template <class Value>
using StringMap = std::unordered_map<std::string, Value, StringHash, std::equal_to<>>;

} // namespace morvane
