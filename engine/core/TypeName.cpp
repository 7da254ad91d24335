/*
 * Passes the type's runtime name through the platform's demangler.
 */
#include "engine/core/TypeName.h"

#include "engine/platform/StackTrace.h"

namespace morvane {

std::string typeName(const std::type_info& type) {
    return platform::demangle(type.name());
}

} // namespace morvane
