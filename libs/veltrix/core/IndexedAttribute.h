#pragma once

#include <string_view>

#include "libs/veltrix/core/Attribute.h"

namespace veltrix {

/// Per-corner data stored once per distinct value: a table of value rows and, for every corner, the number of its
/// row. The owning mesh keeps the index table as long as its corner list; the value table has any length.
template <typename ValueType, typename Index>
class IndexedAttribute : public AttributeBase {
public:
    IndexedAttribute(AttributeUsage usage, size_t num_channels);
    IndexedAttribute(const IndexedAttribute& other);
    IndexedAttribute(IndexedAttribute&& other) noexcept;
    IndexedAttribute& operator=(const IndexedAttribute&) = delete;
    IndexedAttribute& operator=(IndexedAttribute&&) = delete;
    ~IndexedAttribute() override;

    AttributeValueType get_value_type() const override { return m_values.get_value_type(); }

    const Attribute<ValueType>& values() const { return m_values; }
    Attribute<ValueType>& values() { return m_values; }
    const Attribute<Index>& indices() const { return m_indices; }
    Attribute<Index>& indices() { return m_indices; }

private:
    Attribute<ValueType> m_values;
    Attribute<Index> m_indices;
};

#define VELTRIX_EXTERN_INDEXED_ATTRIBUTE(Type, Code) extern template class IndexedAttribute<Type, uint32_t>;
VELTRIX_ATTRIBUTE_VALUE_TYPES(VELTRIX_EXTERN_INDEXED_ATTRIBUTE)
#undef VELTRIX_EXTERN_INDEXED_ATTRIBUTE

/// True when `text` begins with `prefix`.
constexpr bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace veltrix
