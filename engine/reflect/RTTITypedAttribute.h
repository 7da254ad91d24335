#pragma once

#include "engine/reflect/RTTIAttribute.h"
#include "engine/reflect/ValueCodec.h"

#include <functional>

namespace morvane {

/// An attribute whose value is a `T`. All that does not depend on the owner class is here, so that it is compiled once
/// for each value type.
template <class T>
class RTTI_TypedAttribute : public RTTIAttribute {
public:
    virtual T getValue(const RTTIStruct& object) const = 0;
    virtual void setValue(RTTIStruct& object, T value) const = 0;

    /// Only a data member has an address: an accessor throws.
    virtual T* getMutableValue(RTTIStruct& object) const = 0;

    const std::type_info& valueType() const final { return typeid(T); }
    const RTTIClass* valueClass() const final { return rttiClassOf<T>(); }

    bool valuesEqual(const RTTIStruct& a, const RTTIStruct& b) const final {
        std::optional<T> copyA, copyB;
        return equal(peek(a, copyA), peek(b, copyB));
    }

    bool readYaml(YAMLArchiveReader& reader, RTTIStruct& object) const final { return read(reader, object); }
    bool readBinary(BinaryArchiveReader& reader, RTTIStruct& object) const final { return read(reader, object); }

    void writeYamlValue(YAMLArchiveWriter& writer, const RTTIStruct& object) const final {
        std::optional<T> copy;
        writer.write(peek(object, copy));
    }

    void writeBinaryValue(BinaryArchiveWriter& writer, const RTTIStruct& object) const final {
        std::optional<T> copy;
        writer.write(peek(object, copy));
    }

    void setFromAny(RTTIStruct& object, const Any& value) const final {
        if constexpr (isCopyable<T>())
            setValue(object, any_cast<T>(value));
        else
            this->throwNotCopyable("setValueAny", typeid(T));
    }

    Any getAsAny(const RTTIStruct& object) const final {
        if constexpr (isCopyable<T>())
            return getValue(object);
        else
            this->throwNotCopyable("getValueAny", typeid(T));
    }

protected:
    using RTTIAttribute::RTTIAttribute;

private:
    void assign(const RTTIStruct& from, RTTIStruct& to) const final { setValue(to, getValue(from)); }

    bool holdsDefault(const RTTIStruct& object) const final {
        const T* declared = defaultValue().template tryGet<T>();
        std::optional<T> copy;
        return declared && equal(*declared, peek(object, copy));
    }

    static bool equal(const T& a, const T& b) {
        if constexpr (isComparable<T>())
            return a == b;
        else
            return false;
    }

    /// The value in place when it is a data member, else a copy kept in `copy`.
    const T& peek(const RTTIStruct& object, std::optional<T>& copy) const {
        if (hasAnyFlag(AttributeFlag::Value)) return *getMutableValue(const_cast<RTTIStruct&>(object));
        return copy.emplace(getValue(object));
    }

    template <class Reader>
    bool read(Reader& reader, RTTIStruct& object) const {
        if (hasAnyFlag(AttributeFlag::Value)) return reader.read(*getMutableValue(object));
        T value{};
        if (!reader.read(value)) return false;
        setValue(object, std::move(value));
        return true;
    }
};

/// A data member of `Class`.
template <class Class, class T>
class RTTI_TypedValueAttribute final : public RTTI_TypedAttribute<T> {
public:
    RTTI_TypedValueAttribute(std::string_view name, T Class::* member)
        : RTTI_TypedAttribute<T>(name, AttributeFlag::Value), m_member(member) {}

    T getValue(const RTTIStruct& object) const override {
        return copyOrThrow(static_cast<const Class&>(object).*m_member);
    }
    void setValue(RTTIStruct& object, T value) const override { *getMutableValue(object) = std::move(value); }
    T* getMutableValue(RTTIStruct& object) const override { return &(static_cast<Class&>(object).*m_member); }

private:
    T Class::* m_member;
};

/// A value reached through a getter and a setter, either of which may be `nullptr`.
template <class Class, class T, class Getter, class Setter>
class RTTI_TypedAccessorAttribute final : public RTTI_TypedAttribute<T> {
public:
    RTTI_TypedAccessorAttribute(std::string_view name, Getter getter, Setter setter)
        : RTTI_TypedAttribute<T>(
              name, (kHasGetter ? 0u : AttributeFlag::SetOnly) | (kHasSetter ? 0u : AttributeFlag::ReadOnly)),
          m_getter(getter),
          m_setter(setter) {}

    T getValue(const RTTIStruct& object) const override {
        if constexpr (kHasGetter)
            return std::invoke(m_getter, static_cast<const Class&>(object));
        else
            return T{};
    }

    void setValue(RTTIStruct& object, T value) const override {
        if constexpr (kHasSetter) std::invoke(m_setter, static_cast<Class&>(object), std::move(value));
    }

    T* getMutableValue(RTTIStruct&) const override { this->throwImmutable(); }

private:
    static constexpr bool kHasGetter = !std::is_null_pointer_v<Getter>;
    static constexpr bool kHasSetter = !std::is_null_pointer_v<Setter>;

    Getter m_getter;
    Setter m_setter;
};

/// An attribute that only stored data still has: its value is read and dropped.
template <class T>
class RTTI_TypedRemovedAttribute final : public RTTI_TypedAttribute<T> {
public:
    explicit RTTI_TypedRemovedAttribute(std::string_view name) : RTTI_TypedAttribute<T>(name, AttributeFlag::Removed) {}

    T getValue(const RTTIStruct&) const override {
        this->reportRemoved();
        return T{};
    }

    void setValue(RTTIStruct&, T) const override {}

    T* getMutableValue(RTTIStruct&) const override {
        this->reportRemoved();
        return nullptr;
    }
};

} // namespace morvane
