#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

namespace meshio {

/// `name`, or when `used` holds it, the first free "base_N": a name that ends in "_" and a number counts on from that
/// number. The result is added to `used`.
std::string uniquifyName(std::string_view name, std::unordered_set<std::string>& used);

} // namespace meshio
