#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "libs/veltrix/core/AttributeBase.h"
#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/SharedSpan.h"

namespace veltrix {

/// The values of one attribute: a fixed number of channels of `ValueType` per element. The values live in the
/// attribute's own vector, or in an external buffer that it wraps, writable or read-only; five policies decide what an
/// operation that would change external memory does. Not locked: concurrent reads are safe, anything else needs
/// exclusive access, and spans taken earlier die when the storage changes.
template <typename ValueType>
class Attribute : public AttributeBase {
public:
    Attribute(AttributeElement element, AttributeUsage usage, size_t num_channels);
    ~Attribute() override;

    Attribute(const Attribute& other);
    Attribute(Attribute&& other) noexcept;
    Attribute& operator=(const Attribute& other);
    Attribute& operator=(Attribute&& other) noexcept;

    AttributeValueType get_value_type() const override { return attribute_value_type_code<ValueType>; }

    size_t get_num_elements() const { return m_num_elements; }
    bool is_external() const { return m_is_external; }
    bool is_read_only() const { return m_is_read_only; }
    /// Number of values the storage can hold without growing: the external buffer's size, or the vector's capacity.
    size_t get_capacity() const { return m_is_external ? m_const_view.size() : m_data.capacity(); }

    /// Value `i` of a single-channel attribute.
    ValueType get(size_t i) const {
        VELTRIX_ASSERT(get_num_channels() == 1);
        check_value_index(i);
        return m_const_view[i];
    }
    ValueType get(size_t element, size_t channel) const {
        check_value_index(element * get_num_channels() + channel);
        return m_const_view[element * get_num_channels() + channel];
    }
    std::span<const ValueType> get_all() const { return m_const_view.first(m_num_elements * get_num_channels()); }
    std::span<const ValueType> get_row(size_t element) const {
        return get_all().subspan(checked_row_start(element), get_num_channels());
    }
    std::span<const ValueType> get_element_range(size_t first, size_t count) const {
        check_element_range(first, count);
        return get_all().subspan(first * get_num_channels(), count * get_num_channels());
    }

    /// The writable accessors first apply the write policy, which may replace read-only data by an internal copy.
    ValueType& ref(size_t i) {
        VELTRIX_ASSERT(get_num_channels() == 1);
        write_check();
        check_value_index(i);
        return m_view[i];
    }
    std::span<ValueType> ref_all() {
        write_check();
        return m_view.first(m_num_elements * get_num_channels());
    }
    std::span<ValueType> ref_row(size_t element) {
        const size_t start = checked_row_start(element);
        return ref_all().subspan(start, get_num_channels());
    }
    std::span<ValueType> ref_last(size_t count) {
        check_element_range(m_num_elements - std::min(count, m_num_elements), count);
        return ref_all().last(count * get_num_channels());
    }

    /// Appends whole elements; the count of values must be a multiple of the channel count.
    void insert_elements(std::span<const ValueType> values);
    /// Appends elements set to the default value.
    void insert_elements(size_t count);
    void resize_elements(size_t num_elements);
    void shrink_to_fit();

    /// Makes the attribute a writable view of caller memory, which must outlive it.
    void wrap(std::span<ValueType> buffer, size_t num_elements);
    /// Makes the attribute a read-only view of shared memory whose owner it keeps alive.
    void wrap_const(SharedSpan<const ValueType> buffer, size_t num_elements);
    /// Replaces external storage by an owned copy of the live values.
    void create_internal_copy();
    void apply_export_policy(AttributeExportPolicy policy);

    /// A new attribute of this value type holding the source's values converted, with the same element kind, usage
    /// and channels. The values convert plainly; a default value that does not survive the round trip throws
    /// `veltrix::BadCastError`. Exists for a `float` target from every value type, and for `uint32_t` from itself.
    template <typename Source>
    static Attribute cast_from(const Attribute<Source>& source);
    /// Replaces the contents by the cast of `source`; on failure the attribute is unchanged.
    template <typename Source>
    Attribute& assign_cast_from(const Attribute<Source>& source);

    ValueType get_default_value() const { return m_default_value; }
    void set_default_value(ValueType value) { m_default_value = value; }
    AttributeGrowthPolicy get_growth_policy() const { return m_growth_policy; }
    void set_growth_policy(AttributeGrowthPolicy policy) { m_growth_policy = policy; }
    AttributeShrinkPolicy get_shrink_policy() const { return m_shrink_policy; }
    void set_shrink_policy(AttributeShrinkPolicy policy) { m_shrink_policy = policy; }
    AttributeWritePolicy get_write_policy() const { return m_write_policy; }
    void set_write_policy(AttributeWritePolicy policy) { m_write_policy = policy; }
    AttributeCopyPolicy get_copy_policy() const { return m_copy_policy; }
    void set_copy_policy(AttributeCopyPolicy policy) { m_copy_policy = policy; }
    AttributeCastPolicy get_cast_policy() const { return m_cast_policy; }
    void set_cast_policy(AttributeCastPolicy policy) { m_cast_policy = policy; }

private:
    template <typename Other>
    friend class Attribute;

    void growth_check(size_t num_values);
    void write_check();
    void update_views();
    void copy_fields_from(const Attribute& other);
    /// The data, fields and owner of `other`, which is left empty, internal and writable.
    void take_from(Attribute& other);
    void check_value_index(size_t i) const;
    size_t checked_row_start(size_t element) const;
    void check_element_range(size_t first, size_t count) const;

    std::vector<ValueType> m_data;
    std::shared_ptr<const ValueType> m_owner;
    ValueType m_default_value{};
    std::span<ValueType> m_view;
    std::span<const ValueType> m_const_view;
    AttributeGrowthPolicy m_growth_policy = AttributeGrowthPolicy::ErrorIfExternal;
    AttributeShrinkPolicy m_shrink_policy = AttributeShrinkPolicy::ErrorIfExternal;
    AttributeWritePolicy m_write_policy = AttributeWritePolicy::ErrorIfReadOnly;
    AttributeCopyPolicy m_copy_policy = AttributeCopyPolicy::CopyIfExternal;
    AttributeCastPolicy m_cast_policy = AttributeCastPolicy::RemapInvalidIndices;
    bool m_is_external = false;
    bool m_is_read_only = false;
    size_t m_num_elements = 0;
};

#define VELTRIX_EXTERN_ATTRIBUTE(Type, Code) extern template class Attribute<Type>;
VELTRIX_ATTRIBUTE_VALUE_TYPES(VELTRIX_EXTERN_ATTRIBUTE)
#undef VELTRIX_EXTERN_ATTRIBUTE

} // namespace veltrix
