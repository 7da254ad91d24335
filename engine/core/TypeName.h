#pragma once

#include <string>
#include <typeinfo>

namespace morvane {

/// The type's name as it is written in source, for messages.
std::string typeName(const std::type_info& type);

} // namespace morvane
