/*
 * Formats both exceptions' messages on construction, while the type names are at hand, so that
 * what() merely returns a stored string and cannot throw.
 */
#include "engine/reflect/Any.h"

#include "engine/core/TypeName.h"

#include <fmt/core.h>

namespace morvane {

bad_any_cast::bad_any_cast(const std::type_info& held, const std::type_info& requested)
    : m_message(fmt::format("Attempted to any_cast from {} to {}", typeName(held), typeName(requested))) {}

AnyCloneException::AnyCloneException(const std::type_info& type)
    : m_message(fmt::format("Cloned an Any holding a type without a copy constructor: {}", typeName(type))) {}

} // namespace morvane
