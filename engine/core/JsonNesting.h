#pragma once

#include <string_view>

namespace morvane {

/// The deepest nesting of objects and arrays in a JSON text, strings skipped. Measured before parsing, it lets a reader
/// refuse a text whose values nest deeper than the JSON library may copy or write out by recursion.
int jsonNestingDepth(std::string_view text);

} // namespace morvane
