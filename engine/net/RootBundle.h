#pragma once

#include <string_view>

namespace morvane::net {

/// The PEM text of the carried root certificates, as the build bundled it.
std::string_view rootBundle();

} // namespace morvane::net
