/*
 * Defines the special members of the indexed attribute and instantiates the class for each listed
 * value type with uint32_t indices.
 */
#include "libs/veltrix/core/IndexedAttribute.h"

namespace veltrix {

template <typename ValueType, typename Index>
IndexedAttribute<ValueType, Index>::IndexedAttribute(AttributeUsage usage, size_t num_channels)
    : AttributeBase(AttributeElement::Indexed, usage, num_channels),
      m_values(AttributeElement::Value, usage, num_channels),
      m_indices(AttributeElement::Corner, AttributeUsage::Scalar, 1) {}

template <typename ValueType, typename Index>
IndexedAttribute<ValueType, Index>::IndexedAttribute(const IndexedAttribute& other)
    : AttributeBase(other), m_values(other.m_values), m_indices(other.m_indices) {}

// The named parameter is an lvalue, so the base part is copied while both tables are moved.
template <typename ValueType, typename Index>
IndexedAttribute<ValueType, Index>::IndexedAttribute(IndexedAttribute&& other) noexcept
    : AttributeBase(other), m_values(std::move(other.m_values)), m_indices(std::move(other.m_indices)) {}

template <typename ValueType, typename Index>
IndexedAttribute<ValueType, Index>::~IndexedAttribute() = default;

// The header declares these instantiations extern, so other units rely on the ones emitted here;
// Code is unused.
#define VELTRIX_INSTANTIATE_INDEXED_ATTRIBUTE(Type, Code) template class IndexedAttribute<Type, uint32_t>;
VELTRIX_ATTRIBUTE_VALUE_TYPES(VELTRIX_INSTANTIATE_INDEXED_ATTRIBUTE)
#undef VELTRIX_INSTANTIATE_INDEXED_ATTRIBUTE

} // namespace veltrix
