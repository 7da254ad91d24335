#pragma once

#include <string>
#include <string_view>

#include "libs/veltrix/core/AttributeTypes.h"
#include "libs/veltrix/core/BitField.h"

namespace veltrix {

/// "int8_t" ... "double": the spelling of a value type in messages.
template <typename T>
std::string_view value_type_name();

/// "Vertex", "Facet", ...; empty for a value that is not one member.
std::string_view to_string(AttributeElement element);
/// "Vector", "Scalar", ...; empty for `Bytes` and any value that is not one of the other members.
std::string_view to_string(AttributeUsage usage);
/// The names of the elements in the mask, each followed by ';', in bit order.
std::string to_string(BitField<AttributeElement> elements);

} // namespace veltrix
