#pragma once

#include <cstdint>

namespace OrvelQuorra {

/// Tensor element types. The manifest spells them as lower-case words.
enum class DataType : int32_t {
    Undefined = 0,
    Bool = 1,
    Int8 = 2,
    UInt8 = 3,
    Int16 = 4,
    UInt16 = 5,
    Int32 = 6,
    UInt32 = 7,
    Int64 = 8,
    UInt64 = 9,
    Float16 = 10,
    Float = 11,
    Double = 12,
};

/// Bytes of one element; 0 for `Undefined` and for any value outside the enumeration.
uint32_t SizeOfDataType(DataType type);

} // namespace OrvelQuorra
