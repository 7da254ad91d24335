#pragma once

#include "libs/veltrix/core/AttributeTypes.h"

namespace veltrix::internal {

[[noreturn]] void unsupported_value_type(AttributeValueType code);

/// Calls `function` with a value-initialised object of the value type whose code is `code`.
template <typename Function>
void visit_value_type(AttributeValueType code, Function&& function) {
    switch (code) {
#define VELTRIX_VISIT_CASE(Type, Code) \
    case Code: function(Type{}); return;
        VELTRIX_ATTRIBUTE_VALUE_TYPES(VELTRIX_VISIT_CASE)
#undef VELTRIX_VISIT_CASE
    }
    unsupported_value_type(code);
}

} // namespace veltrix::internal
