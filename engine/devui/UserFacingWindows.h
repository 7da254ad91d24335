#pragma once

#include <string_view>

namespace morvane {

/// Whether the developer window with this id is also offered to users who switch the developer interface on.
bool isUserFacingWindow(std::string_view id);

} // namespace morvane
