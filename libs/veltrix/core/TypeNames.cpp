/*
 * Turns value types, attribute elements and usages into text, by stringizing type names at compile
 * time and by scanning constant tables for the enums. The returned views point at string literals,
 * so they stay valid for the whole run and callers need not copy them.
 */
#include "libs/veltrix/core/TypeNames.h"

#include <array>
#include <utility>

namespace veltrix {

// `#Type` yields the spelling used in the type list, and `Code` is ignored.
#define VELTRIX_VALUE_TYPE_NAME(Type, Code)    \
    template <>                                \
    std::string_view value_type_name<Type>() { \
        return #Type;                          \
    }
VELTRIX_ATTRIBUTE_VALUE_TYPES(VELTRIX_VALUE_TYPE_NAME)
#undef VELTRIX_VALUE_TYPE_NAME

namespace {

// Row order also fixes the order of names in the bit field overload below.
constexpr std::array<std::pair<AttributeElement, std::string_view>, 6> kElementNames{{
    {AttributeElement::Vertex, "Vertex"},
    {AttributeElement::Facet, "Facet"},
    {AttributeElement::Edge, "Edge"},
    {AttributeElement::Corner, "Corner"},
    {AttributeElement::Value, "Value"},
    {AttributeElement::Indexed, "Indexed"},
}};

constexpr std::array<std::pair<AttributeUsage, std::string_view>, 12> kUsageNames{{
    {AttributeUsage::Vector, "Vector"},
    {AttributeUsage::Scalar, "Scalar"},
    {AttributeUsage::Position, "Position"},
    {AttributeUsage::Normal, "Normal"},
    {AttributeUsage::Tangent, "Tangent"},
    {AttributeUsage::Bitangent, "Bitangent"},
    {AttributeUsage::Color, "Color"},
    {AttributeUsage::UV, "UV"},
    {AttributeUsage::VertexIndex, "VertexIndex"},
    {AttributeUsage::FacetIndex, "FacetIndex"},
    {AttributeUsage::CornerIndex, "CornerIndex"},
    {AttributeUsage::EdgeIndex, "EdgeIndex"},
}};

} // namespace

std::string_view to_string(AttributeElement element) {
    for (const auto& [member, name] : kElementNames)
        if (member == element) return name;
    // A value without a row gives an empty view whose data() is null.
    return {};
}

std::string_view to_string(AttributeUsage usage) {
    for (const auto& [member, name] : kUsageNames)
        if (member == usage) return name;
    return {};
}

// Each name is followed by a semicolon, the last included: Corner and Vertex set give
// "Vertex;Corner;", and no set bits give an empty string.
std::string to_string(BitField<AttributeElement> elements) {
    std::string text;
    for (const auto& [member, name] : kElementNames) {
        if (!elements.test(member)) continue;
        text += name;
        text += ';';
    }
    return text;
}

} // namespace veltrix
