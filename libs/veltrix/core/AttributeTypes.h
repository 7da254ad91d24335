#pragma once

#include <cstdint>
#include <type_traits>

namespace veltrix {

/// The kind of mesh element whose values an attribute holds. Each member is one bit.
enum class AttributeElement : uint32_t {
    Vertex = 1,
    Facet = 2,
    Edge = 4,
    Corner = 8,
    /// Not tied to the mesh: any number of rows.
    Value = 16,
    /// A table of values and one row index per corner.
    Indexed = 32,
};

/// What an attribute's channels mean. Each member is one bit; the index usages are 256 to 2048.
enum class AttributeUsage : uint16_t {
    Vector = 1,
    Scalar = 2,
    Position = 4,
    Normal = 8,
    Tangent = 16,
    Bitangent = 32,
    Color = 64,
    UV = 128,
    VertexIndex = 256,
    FacetIndex = 512,
    CornerIndex = 1024,
    EdgeIndex = 2048,
    Bytes = 4096,
};

/// What happens when an attribute that wraps an external buffer must hold a different number of values.
enum class AttributeGrowthPolicy : uint8_t {
    ErrorIfExternal = 0,
    AllowWithinCapacity = 1,
    WarnAndCopy = 2,
    SilentCopy = 3
};

/// What `shrink_to_fit` does to an external buffer larger than the attribute's values.
enum class AttributeShrinkPolicy : uint8_t {
    ErrorIfExternal = 0,
    IgnoreIfExternal = 1,
    WarnAndCopy = 2,
    SilentCopy = 3
};

/// What a request for write access does to an attribute that wraps read-only data.
enum class AttributeWritePolicy : uint8_t { ErrorIfReadOnly = 0, WarnAndCopy = 1, SilentCopy = 2 };

/// What copying or casting does to an attribute that wraps an external buffer.
enum class AttributeCopyPolicy : uint8_t { CopyIfExternal = 0, KeepExternal = 1, ErrorIfExternal = 2 };

/// Whether a cast turns the source type's invalid value into the target type's invalid value.
enum class AttributeCastPolicy : uint8_t { RemapInvalidIndices = 0, RemapInvalidAlways = 1, DoNotRemapInvalid = 2 };

/// What happens to an external buffer when the mesh hands an attribute out.
enum class AttributeExportPolicy : uint8_t {
    CopyIfExternal = 0,
    CopyIfUnmanaged = 1,
    KeepExternal = 2,
    ErrorIfExternal = 3
};

/// Whether flipping facets also turns their oriented attributes around.
enum class AttributeFlipPolicy : uint8_t { Keep = 0, Flip = 1 };

enum class AttributeCreatePolicy : uint8_t { ErrorIfReserved = 0, Force = 1 };
enum class AttributeDeletePolicy : uint8_t { ErrorIfReserved = 0, Force = 1 };
enum class AttributeRefPolicy : uint8_t { ErrorIfHasEdges = 0, Force = 1 };

/// The run-time code of an attribute's value type: signed, then unsigned, then floating point.
using AttributeValueType = uint8_t;

/// The ten value types an attribute may hold, each with its code. Every typed part of the library is instantiated once
/// for each row of this list.
#define VELTRIX_ATTRIBUTE_VALUE_TYPES(X) \
    X(int8_t, 0)                         \
    X(int16_t, 1)                        \
    X(int32_t, 2)                        \
    X(int64_t, 3)                        \
    X(uint8_t, 4)                        \
    X(uint16_t, 5)                       \
    X(uint32_t, 6)                       \
    X(uint64_t, 7)                       \
    X(float, 8)                          \
    X(double, 9)

template <typename T>
inline constexpr bool is_attribute_value_type_v = false;
template <typename T>
inline constexpr AttributeValueType attribute_value_type_code = 0xFF;

#define VELTRIX_VALUE_TYPE_TRAITS(Type, Code)                     \
    template <>                                                   \
    inline constexpr bool is_attribute_value_type_v<Type> = true; \
    template <>                                                   \
    inline constexpr AttributeValueType attribute_value_type_code<Type> = Code;
VELTRIX_ATTRIBUTE_VALUE_TYPES(VELTRIX_VALUE_TYPE_TRAITS)
#undef VELTRIX_VALUE_TYPE_TRAITS

/// True for the four usages whose values are indices of mesh elements.
constexpr bool is_index_usage(AttributeUsage usage) {
    const auto bits = static_cast<uint16_t>(usage);
    return bits != 0 && (bits & ~uint16_t{256 | 512 | 1024 | 2048}) == 0 && (bits & (bits - 1)) == 0;
}

} // namespace veltrix
