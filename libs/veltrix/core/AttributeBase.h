#pragma once

#include <cstddef>

#include "libs/veltrix/core/AttributeTypes.h"

namespace veltrix {

/// What every attribute records: the element kind its rows belong to, what the channels mean and how many there are.
/// The mesh holds attributes through this base and destroys them through it.
class AttributeBase {
public:
    /// Checks the channel count against the usage; the element is not checked here.
    AttributeBase(AttributeElement element, AttributeUsage usage, size_t num_channels);
    virtual ~AttributeBase();

    AttributeBase(const AttributeBase&) = default;
    AttributeBase(AttributeBase&&) = default;
    AttributeBase& operator=(const AttributeBase&) = default;
    AttributeBase& operator=(AttributeBase&&) = default;

    virtual AttributeValueType get_value_type() const = 0;

    AttributeElement get_element_type() const { return m_element; }
    AttributeUsage get_usage() const { return m_usage; }
    size_t get_num_channels() const { return m_num_channels; }

private:
    AttributeElement m_element;
    AttributeUsage m_usage;
    size_t m_num_channels;
};

} // namespace veltrix
