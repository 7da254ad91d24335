#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "libs/usd/Array.h"
#include "libs/usd/ListOp.h"
#include "libs/usd/ScenePath.h"
#include "libs/usd/Token.h"
#include "libs/usd/Types.h"

namespace usd {

class Value;
struct Reference;
struct Payload;

/// Keys in order; what `.usda` writes as `dictionary` and crate files as a dictionary value.
using Dictionary = std::map<std::string, Value>;
/// A variant set's name to its selected variant.
using VariantSelectionMap = std::map<std::string, std::string>;
/// Values by time code, in time order.
using TimeSamples = std::map<double, Value>;

// The types that a value holds: its kind, the C++ type, and the scalar's name in `.usda` (empty for the types that
// only metadata and fields hold). Up to ValueBlock the order is that of the crate format's type enumeration (Empty
// is its invalid type 0); the kinds after it need a table.
#define USD_VALUE_KINDS(X)                                    \
    X(Bool, bool, "bool")                                     \
    X(UChar, std::uint8_t, "uchar")                           \
    X(Int, std::int32_t, "int")                               \
    X(UInt, std::uint32_t, "uint")                            \
    X(Int64, std::int64_t, "int64")                           \
    X(UInt64, std::uint64_t, "uint64")                        \
    X(Half, ::usd::Half, "half")                              \
    X(Float, float, "float")                                  \
    X(Double, double, "double")                               \
    X(String, std::string, "string")                          \
    X(Token, ::usd::Token, "token")                           \
    X(Asset, ::usd::AssetPath, "asset")                       \
    X(Matrix2d, ::usd::Matrix2d, "matrix2d")                  \
    X(Matrix3d, ::usd::Matrix3d, "matrix3d")                  \
    X(Matrix4d, ::usd::Matrix4d, "matrix4d")                  \
    X(Quatd, ::usd::Quatd, "quatd")                           \
    X(Quatf, ::usd::Quatf, "quatf")                           \
    X(Quath, ::usd::Quath, "quath")                           \
    X(Vec2d, ::usd::Vec2d, "double2")                         \
    X(Vec2f, ::usd::Vec2f, "float2")                          \
    X(Vec2h, ::usd::Vec2h, "half2")                           \
    X(Vec2i, ::usd::Vec2i, "int2")                            \
    X(Vec3d, ::usd::Vec3d, "double3")                         \
    X(Vec3f, ::usd::Vec3f, "float3")                          \
    X(Vec3h, ::usd::Vec3h, "half3")                           \
    X(Vec3i, ::usd::Vec3i, "int3")                            \
    X(Vec4d, ::usd::Vec4d, "double4")                         \
    X(Vec4f, ::usd::Vec4f, "float4")                          \
    X(Vec4h, ::usd::Vec4h, "half4")                           \
    X(Vec4i, ::usd::Vec4i, "int4")                            \
    X(Dictionary, ::usd::Dictionary, "dictionary")            \
    X(TokenListOp, ::usd::ListOp<::usd::Token>, "")           \
    X(StringListOp, ::usd::ListOp<std::string>, "")           \
    X(PathListOp, ::usd::ListOp<::usd::ScenePath>, "")        \
    X(ReferenceListOp, ::usd::ListOp<::usd::Reference>, "")   \
    X(IntListOp, ::usd::ListOp<std::int32_t>, "")             \
    X(Int64ListOp, ::usd::ListOp<std::int64_t>, "")           \
    X(UIntListOp, ::usd::ListOp<std::uint32_t>, "")           \
    X(UInt64ListOp, ::usd::ListOp<std::uint64_t>, "")         \
    X(PathVector, std::vector<::usd::ScenePath>, "")          \
    X(TokenVector, std::vector<::usd::Token>, "")             \
    X(Specifier, ::usd::Specifier, "")                        \
    X(Permission, ::usd::Permission, "")                      \
    X(Variability, ::usd::Variability, "")                    \
    X(VariantSelectionMap, ::usd::VariantSelectionMap, "")    \
    X(TimeSamples, ::usd::TimeSamples, "")                    \
    X(Payload, ::usd::Payload, "")                            \
    X(DoubleVector, std::vector<double>, "")                  \
    X(LayerOffsetVector, std::vector<::usd::LayerOffset>, "") \
    X(StringVector, std::vector<std::string>, "")             \
    X(ValueBlock, ::usd::ValueBlock, "")                      \
    X(PayloadListOp, ::usd::ListOp<::usd::Payload>, "")       \
    X(TimeCode, ::usd::TimeCode, "timecode")                  \
    X(Path, ::usd::ScenePath, "")

enum class ValueKind : std::uint8_t {
    Empty,
#define USD_VALUE_KIND_ENUM(kind, type, name) kind,
    USD_VALUE_KINDS(USD_VALUE_KIND_ENUM)
#undef USD_VALUE_KIND_ENUM
};

/// The `.usda` scalar name of a kind ("float3"), empty for kinds that only fields hold.
std::string_view valueKindName(ValueKind kind);
/// True for the kinds that attributes may hold as arrays: numbers, vectors, matrices, quaternions, strings, tokens,
/// asset paths and time codes.
bool isArrayableKind(ValueKind kind);

template <class T>
struct ValueTraits {
    static constexpr bool isValueType = false;
};
#define USD_VALUE_TRAITS(kindName, type, name)                 \
    template <>                                                \
    struct ValueTraits<type> {                                 \
        static constexpr bool isValueType = true;              \
        static constexpr ValueKind kind = ValueKind::kindName; \
    };
USD_VALUE_KINDS(USD_VALUE_TRAITS)
#undef USD_VALUE_TRAITS

template <class T>
concept ValueType = ValueTraits<T>::isValueType;

/// The role that a type name gives its values: point3f and color3f hold the same floats.
enum class Role : std::uint8_t { None, Point, Normal, Vector, Color, TexCoord, Frame };

/// The declared type of an attribute, such as "point3f[]": a kind, a role and whether it is an array.
struct ValueTypeName {
    ValueKind kind = ValueKind::Empty;
    Role role = Role::None;
    bool isArray = false;

    /// Empty for a name that `.usda` does not define, or a role the kind cannot take.
    static std::optional<ValueTypeName> parse(std::string_view text);
    /// "point3f[]", "token", "color3f".
    std::string text() const;
    Token token() const { return Token(text()); }
    /// The same type without its array.
    ValueTypeName scalar() const { return {kind, role, false}; }
    ValueTypeName array() const { return {kind, role, true}; }
    friend bool operator==(const ValueTypeName&, const ValueTypeName&) = default;
};

/// Any value of a layer: a scalar or array of an attribute, or a field such as a list op or a dictionary. Values share
/// what they hold and never change it, so copying one and taking an `Array` of it copy nothing. Empty by default.
class Value {
public:
    Value() = default;
    template <ValueType T>
    Value(T scalar) {
        auto owned = std::make_shared<const T>(std::move(scalar));
        m_data = owned.get();
        m_owner = std::move(owned);
        m_kind = ValueTraits<T>::kind;
    }
    template <ValueType T>
    Value(Array<T> array)
        : m_owner(array.owner()),
          m_data(array.data()),
          m_size(array.size()),
          m_kind(ValueTraits<T>::kind),
          m_isArray(true) {}
    Value(const char* text) : Value(std::string(text)) {}

    template <ValueType T>
    static Value array(std::vector<T> values) {
        return Value(Array<T>(std::move(values)));
    }
    static Value block() { return Value(ValueBlock{}); }

    ValueKind kind() const { return m_kind; }
    bool isArray() const { return m_isArray; }
    bool empty() const { return m_kind == ValueKind::Empty; }
    bool isBlock() const { return m_kind == ValueKind::ValueBlock; }
    /// The number of elements of an array; 1 for a scalar, 0 when empty.
    std::size_t size() const { return m_isArray ? m_size : (empty() ? 0 : 1); }

    template <ValueType T>
    bool is() const {
        return m_kind == ValueTraits<T>::kind && !m_isArray;
    }
    template <ValueType T>
    bool isArrayOf() const {
        return m_kind == ValueTraits<T>::kind && m_isArray;
    }

    /// The scalar, or null when the value holds something else.
    template <ValueType T>
    const T* get() const {
        return is<T>() ? static_cast<const T*>(m_data) : nullptr;
    }
    /// The array, sharing this value's storage; nothing when the value holds something else.
    template <ValueType T>
    std::optional<Array<T>> getArray() const {
        if (!isArrayOf<T>()) return std::nullopt;
        return Array<T>(m_owner, static_cast<const T*>(m_data), m_size);
    }

    /// The scalar or the first element.
    const void* data() const { return m_data; }
    const std::shared_ptr<const void>& owner() const { return m_owner; }

    /// Same kind, shape and content; floating-point numbers compare bit for bit, so that a read of a written file
    /// equals what was written, NaN and negative zero included.
    friend bool operator==(const Value& a, const Value& b);

private:
    std::shared_ptr<const void> m_owner;
    const void* m_data = nullptr;
    std::size_t m_size = 0;
    ValueKind m_kind = ValueKind::Empty;
    bool m_isArray = false;
};

/// A reference arc: the default prim or `primPath` of the layer at `assetPath`, or of this layer when the asset path is
/// empty (an internal reference).
struct Reference {
    std::string assetPath;
    ScenePath primPath;
    LayerOffset layerOffset;
    Dictionary customData;
    friend bool operator==(const Reference&, const Reference&) = default;
};

/// A payload arc; composed like a reference and always loaded here.
struct Payload {
    std::string assetPath;
    ScenePath primPath;
    LayerOffset layerOffset;
    friend bool operator==(const Payload&, const Payload&) = default;
};

extern template struct ListOp<Token>;
extern template struct ListOp<std::string>;
extern template struct ListOp<ScenePath>;
extern template struct ListOp<Reference>;
extern template struct ListOp<Payload>;
extern template struct ListOp<std::int32_t>;
extern template struct ListOp<std::int64_t>;
extern template struct ListOp<std::uint32_t>;
extern template struct ListOp<std::uint64_t>;

} // namespace usd
