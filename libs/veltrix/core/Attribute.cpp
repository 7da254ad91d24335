/*
 * Implements an attribute whose values live either in its own vector or in a wrapped external
 * buffer, both reached through the same pair of views. The live element count may be smaller than
 * an external view, and the remainder is room to grow. Operations that resize or write first
 * consult the growth and write policies, which may refuse, allow the change in place, or call
 * create_internal_copy to switch to internal storage. Callers therefore look at m_is_external
 * again after a check, since the check itself may have changed it. Internal storage needs
 * update_views after each change to the vector, because the views and the count are derived from
 * it.
 */
#include "libs/veltrix/core/Attribute.h"

#include <algorithm>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Error.h"

namespace veltrix {

namespace {

constexpr const char* kCopyWarning =
    "Requested growth of an attribute pointing to external data. An internal copy will be created.";
constexpr const char* kWriteWarning =
    "Requested write access to an attribute pointing to read-only data. An internal copy will be created.";

} // namespace

// The usage restricts the value type: directions and positions need floating point, indices need
// integers, and raw bytes need uint8_t. The update at the end gives the new attribute empty views
// and a count of zero.
template <typename ValueType>
Attribute<ValueType>::Attribute(AttributeElement element, AttributeUsage usage, size_t num_channels)
    : AttributeBase(element, usage, num_channels) {
    switch (usage) {
        case AttributeUsage::Position:
        case AttributeUsage::Normal:
        case AttributeUsage::Tangent:
        case AttributeUsage::Bitangent: VELTRIX_ASSERT(std::is_floating_point_v<ValueType>); break;
        case AttributeUsage::VertexIndex:
        case AttributeUsage::FacetIndex:
        case AttributeUsage::CornerIndex:
        case AttributeUsage::EdgeIndex: VELTRIX_ASSERT(std::is_integral_v<ValueType>); break;
        // The extra parentheses keep the comma between the template arguments from splitting the
        // macro argument in two.
        case AttributeUsage::Bytes: VELTRIX_ASSERT((std::is_same_v<ValueType, uint8_t>)); break;
        case AttributeUsage::Vector:
        case AttributeUsage::Scalar:
        case AttributeUsage::Color:
        case AttributeUsage::UV: break;
        default: throw Error("Unsupported usage");
    }
    update_views();
}

template <typename ValueType>
Attribute<ValueType>::~Attribute() = default;

// Copies the views as they are, so for internal storage they still point into the other
// attribute's vector until update_views runs. Callers have to do that before the views are used.
template <typename ValueType>
void Attribute<ValueType>::copy_fields_from(const Attribute& other) {
    m_owner = other.m_owner;
    m_default_value = other.m_default_value;
    m_view = other.m_view;
    m_const_view = other.m_const_view;
    m_growth_policy = other.m_growth_policy;
    m_write_policy = other.m_write_policy;
    m_copy_policy = other.m_copy_policy;
    m_cast_policy = other.m_cast_policy;
    m_is_external = other.m_is_external;
    m_is_read_only = other.m_is_read_only;
    m_num_elements = other.m_num_elements;
}

template <typename ValueType>
Attribute<ValueType>::Attribute(const Attribute& other) : AttributeBase(other), m_data(other.m_data) {
    // The shrink policy belongs to the holder and is not copied.
    copy_fields_from(other);
    if (!m_is_external) {
        update_views();
        return;
    }
    // Under the remaining policy the copy goes on viewing the same external buffer and shares its
    // owner, if there is one.
    switch (m_copy_policy) {
        case AttributeCopyPolicy::CopyIfExternal: create_internal_copy(); break;
        case AttributeCopyPolicy::ErrorIfExternal:
            throw Error("Attribute copy policy prevents copying external buffer");
        default: break;
    }
}

template <typename ValueType>
Attribute<ValueType>& Attribute<ValueType>::operator=(const Attribute& other) {
    if (this == &other) return *this;
    // Refusing before the first assignment leaves the target unchanged when the policy forbids the
    // copy.
    if (other.m_is_external && other.m_copy_policy == AttributeCopyPolicy::ErrorIfExternal)
        throw Error("Attribute copy policy prevents copying external buffer");
    AttributeBase::operator=(other);
    m_data = other.m_data;
    copy_fields_from(other);
    if (!m_is_external)
        update_views();
    else if (m_copy_policy == AttributeCopyPolicy::CopyIfExternal)
        create_internal_copy();
    return *this;
}

// The base is moved first because take_from may call update_views, which divides by the channel
// count held there.
template <typename ValueType>
Attribute<ValueType>::Attribute(Attribute&& other) noexcept : AttributeBase(std::move(other)) {
    take_from(other);
}

template <typename ValueType>
Attribute<ValueType>& Attribute<ValueType>::operator=(Attribute&& other) noexcept {
    if (this == &other) return *this;
    AttributeBase::operator=(std::move(other));
    take_from(other);
    return *this;
}

// Takes over the storage and leaves the source as an empty internal attribute. Its views must be
// cleared, as they would otherwise still point at a buffer that now belongs to this attribute or
// to someone else.
template <typename ValueType>
void Attribute<ValueType>::take_from(Attribute& other) {
    m_data = std::move(other.m_data);
    copy_fields_from(other);
    m_owner = std::move(other.m_owner);
    // A moved internal vector keeps its buffer, so the views stay valid; reset them all the same.
    if (!m_is_external) update_views();
    other.m_data.clear();
    other.m_owner.reset();
    other.m_view = {};
    other.m_const_view = {};
    other.m_num_elements = 0;
    other.m_is_external = false;
    other.m_is_read_only = false;
}

template <typename ValueType>
void Attribute<ValueType>::check_value_index(size_t i) const {
    VELTRIX_ASSERT(i < m_const_view.size());
}

// Maps an element to the index of its first value, so with 3 channels element 2 starts at 6. The
// bound is the live count, not the size of the buffer.
template <typename ValueType>
size_t Attribute<ValueType>::checked_row_start(size_t element) const {
    VELTRIX_ASSERT(element < m_num_elements);
    return element * get_num_channels();
}

template <typename ValueType>
void Attribute<ValueType>::check_element_range(size_t first, size_t count) const {
    // Subtracting instead of adding avoids wraparound for a huge count. With 10 elements, first 8
    // and count 2 pass, count 3 fails, and the empty range at 10 is accepted.
    VELTRIX_ASSERT(first <= m_num_elements && count <= m_num_elements - first);
}

// Takes the total number of values wanted, not the number added. For an external buffer any change
// of size, down as well as up, goes through the policy; an unchanged size passes freely. After a
// copying policy the attribute is internal, and the caller must take the vector path.
template <typename ValueType>
void Attribute<ValueType>::growth_check(size_t num_values) {
    if (!m_is_external || num_values == m_num_elements * get_num_channels()) return;
    switch (m_growth_policy) {
        case AttributeGrowthPolicy::ErrorIfExternal: throw Error("Attribute policy prevents growing external buffer");
        // Capacity is the length of the wrapped view: a buffer of 30 values with 12 live can take
        // totals up to 30 without a copy.
        case AttributeGrowthPolicy::AllowWithinCapacity:
            if (num_values > m_const_view.size())
                throw Error(fmt::format("Attribute policy prevents growing external buffer beyond capacity ({} / {})",
                                        num_values, m_const_view.size()));
            return;
        case AttributeGrowthPolicy::WarnAndCopy:
            logger().warn(kCopyWarning);
            create_internal_copy();
            return;
        case AttributeGrowthPolicy::SilentCopy: create_internal_copy(); return;
    }
    throw Error("Unsupported case");
}

// Must run before writing through m_view, which is empty for a read-only buffer. On return the
// attribute is writable, either because it was already or because the copy made it internal.
template <typename ValueType>
void Attribute<ValueType>::write_check() {
    if (!m_is_read_only) return;
    switch (m_write_policy) {
        case AttributeWritePolicy::ErrorIfReadOnly:
            throw Error("Attribute policy prevents writing to a read-only buffer");
        case AttributeWritePolicy::WarnAndCopy:
            logger().warn(kWriteWarning);
            create_internal_copy();
            return;
        case AttributeWritePolicy::SilentCopy: create_internal_copy(); return;
    }
    throw Error("Unsupported case");
}

// Has to follow each change to m_data, since a reallocation leaves the old views dangling. The
// count comes from whole rows, so 12 values with 3 channels give 4 elements; the channel count
// must not be zero.
template <typename ValueType>
void Attribute<ValueType>::update_views() {
    m_view = std::span<ValueType>(m_data);
    m_const_view = std::span<const ValueType>(m_data);
    m_num_elements = m_data.size() / get_num_channels();
}

template <typename ValueType>
void Attribute<ValueType>::create_internal_copy() {
    VELTRIX_ASSERT(is_external());
    const auto live = get_all();
    std::vector<ValueType> copy;
    // Reserving the full external length keeps the former room to grow, so later appends within it
    // need no reallocation.
    copy.reserve(m_const_view.size());
    copy.assign(live.begin(), live.end());
    m_data = std::move(copy);
    m_is_external = false;
    m_is_read_only = false;
    // The owner is released only after the values are copied, as it may be what keeps the external
    // buffer alive.
    m_owner.reset();
    update_views();
}

template <typename ValueType>
void Attribute<ValueType>::insert_elements(std::span<const ValueType> values) {
    VELTRIX_ASSERT(values.size() % get_num_channels() == 0);
    const size_t live = m_num_elements * get_num_channels();
    growth_check(values.size() + live);
    // The growth check may already have made an internal, writable copy. Only a buffer that is
    // still external needs the write check, which can in turn make it internal, hence the second
    // test below.
    if (m_is_external) write_check();
    if (!m_is_external) {
        m_data.insert(m_data.end(), values.begin(), values.end());
        update_views();
        return;
    }
    std::copy(values.begin(), values.end(), m_view.begin() + static_cast<ptrdiff_t>(live));
    m_num_elements += values.size() / get_num_channels();
}

template <typename ValueType>
void Attribute<ValueType>::insert_elements(size_t count) {
    const size_t channels = get_num_channels();
    growth_check((count + m_num_elements) * channels);
    // Appending asks for write access, even for no elements, as appending values does.
    if (m_is_external) write_check();
    if (!m_is_external) {
        m_data.insert(m_data.end(), count * channels, m_default_value);
        update_views();
        return;
    }
    std::fill_n(m_view.begin() + static_cast<ptrdiff_t>(m_num_elements * channels), count * channels, m_default_value);
    m_num_elements += count;
}

template <typename ValueType>
void Attribute<ValueType>::resize_elements(size_t num_elements) {
    const size_t channels = get_num_channels();
    growth_check(num_elements * channels);
    // Shortening an external buffer only lowers the count and touches no values, so it needs no
    // write access. Growing fills the new rows with the default value and does.
    if (m_is_external && num_elements > m_num_elements) write_check();
    if (!m_is_external) {
        m_data.resize(num_elements * channels, m_default_value);
        update_views();
        return;
    }
    if (num_elements > m_num_elements)
        std::fill(m_view.begin() + static_cast<ptrdiff_t>(m_num_elements * channels),
                  m_view.begin() + static_cast<ptrdiff_t>(num_elements * channels), m_default_value);
    m_num_elements = num_elements;
}

template <typename ValueType>
void Attribute<ValueType>::shrink_to_fit() {
    if (!m_is_external) {
        m_data.shrink_to_fit();
        update_views();
        return;
    }
    const size_t live = m_num_elements * get_num_channels();
    if (live == m_const_view.size()) return;
    switch (m_shrink_policy) {
        case AttributeShrinkPolicy::ErrorIfExternal: throw Error("Attribute policy prevents shrinking external buffer");
        case AttributeShrinkPolicy::IgnoreIfExternal: return;
        case AttributeShrinkPolicy::WarnAndCopy: logger().warn(kCopyWarning); [[fallthrough]];
        case AttributeShrinkPolicy::SilentCopy:
            // Trimming the view first makes create_internal_copy reserve just the live values;
            // otherwise the copy would keep the spare room that this call is meant to drop.
            m_const_view = m_const_view.first(live);
            create_internal_copy();
            return;
    }
    throw Error("Unsupported case");
}

// The buffer may be longer than the elements need, and the rest serves as capacity. No owner is
// kept, so the caller must keep the memory alive while it is wrapped.
template <typename ValueType>
void Attribute<ValueType>::wrap(std::span<ValueType> buffer, size_t num_elements) {
    VELTRIX_ASSERT(num_elements * get_num_channels() <= buffer.size());
    m_view = buffer;
    m_const_view = buffer;
    m_num_elements = num_elements;
    m_data.clear();
    m_is_external = true;
    m_is_read_only = false;
    m_owner.reset();
}

template <typename ValueType>
void Attribute<ValueType>::wrap_const(SharedSpan<const ValueType> buffer, size_t num_elements) {
    // Callers guarantee the size; a short buffer must still never be read past its end.
    VELTRIX_ASSERT(num_elements * get_num_channels() <= buffer.size());
    // There is no mutable view of a const buffer, so a write must first go through write_check and
    // its copy.
    m_view = {};
    m_const_view = buffer.get();
    m_num_elements = num_elements;
    m_data.clear();
    m_owner = buffer.owner();
    m_is_external = true;
    m_is_read_only = true;
}

template <typename ValueType>
void Attribute<ValueType>::apply_export_policy(AttributeExportPolicy policy) {
    if (!m_is_external) return;
    switch (policy) {
        case AttributeExportPolicy::CopyIfExternal: create_internal_copy(); return;
        case AttributeExportPolicy::CopyIfUnmanaged:
            // A buffer with an owner stays shared, since the attribute itself keeps it alive; one
            // without is copied.
            if (!m_owner) create_internal_copy();
            return;
        case AttributeExportPolicy::KeepExternal:
            logger().warn(
                "Exporting an Attribute pointing to an external buffer. It is the user's responsibility to "
                "guarantee the lifetime of the pointed data in that situation.");
            return;
        case AttributeExportPolicy::ErrorIfExternal:
            throw Error("Cannot export an Attribute pointing to an external buffer");
    }
    throw Error("Unsupported policy");
}

#define VELTRIX_INSTANTIATE_ATTRIBUTE(Type, Code) template class Attribute<Type>;
// The member templates are defined in this source file, so a value type can be linked from
// elsewhere only if the list instantiates it here.
VELTRIX_ATTRIBUTE_VALUE_TYPES(VELTRIX_INSTANTIATE_ATTRIBUTE)
#undef VELTRIX_INSTANTIATE_ATTRIBUTE

} // namespace veltrix
