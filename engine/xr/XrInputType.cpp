/*
 * Names a controller kind by handing the value to fmt's "{}".
 */
#include "engine/xr/XrInputType.h"

#include <fmt/format.h>

namespace morvane {

std::string formatXrInputType(XrInputType type) {
    return fmt::format("{}", type);
}

} // namespace morvane
