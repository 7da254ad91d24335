#pragma once

#include <cstdint>

#include "engine/core/EnumTable.h"

namespace morvane {

/// The element type of vertex attributes, indices and texels. Older mesh files store the values, newer ones the names.
enum class DataType : int32_t {
    kByte,
    kUnsignedByte,
    kShort,
    kUnsignedShort,
    kInt,
    kUnsignedInt,
    kHalfFloat,
    kFloat,
    kDouble,
    kNone,
    kInvalid,
};

MORVANE_ENUM_NAMES(DataType, "kByte", "kUnsignedByte", "kShort", "kUnsignedShort", "kInt", "kUnsignedInt", "kHalfFloat",
                   "kFloat", "kDouble", "kNone", "kInvalid");

/// Bytes per element; 0 for `kNone` and `kInvalid`.
constexpr uint32_t dataTypeSize(DataType type) {
    switch (type) {
        case DataType::kByte:
        case DataType::kUnsignedByte: return 1;
        case DataType::kShort:
        case DataType::kUnsignedShort:
        case DataType::kHalfFloat: return 2;
        case DataType::kInt:
        case DataType::kUnsignedInt:
        case DataType::kFloat: return 4;
        case DataType::kDouble: return 8;
        default: return 0;
    }
}

} // namespace morvane
