#pragma once

#include "engine/reflect/RTTIRegistry.h"
#include "engine/reflect/RTTITypedAttribute.h"

namespace morvane {

/// The options of an attribute that is being declared.
template <class T>
class AttributeOptions {
public:
    explicit AttributeOptions(RTTIAttribute& attribute) : m_attribute(attribute) {}

    /// Adds AttributeFlag bits.
    AttributeOptions& flags(uint32_t flags) {
        m_attribute.m_flags |= flags;
        return *this;
    }

    /// Archives leave the attribute out while it has this value.
    AttributeOptions& omitIfDefault(T value) {
        m_attribute.m_defaultValue = std::move(value);
        return flags(AttributeFlag::OmitIfDefault);
    }

    AttributeOptions& range(T min, T max) {
        m_attribute.m_minValue = std::move(min);
        m_attribute.m_maxValue = std::move(max);
        return *this;
    }

private:
    RTTIAttribute& m_attribute;
};

/// Collects the declarations in the body of MORVANE_REFLECT. All names are static text, and part of the stored formats.
template <class Class>
class RTTIBuilder {
public:
    static const RTTIClass& registerClass(std::string_view name) {
        RTTIBuilder builder;
        builder.m_description = {.name = name, .type = &typeid(Class), .parent = &Class::RTTIParent::rttiClass()};
        if constexpr (std::derived_from<Class, RTTIObject> && std::is_default_constructible_v<Class>)
            builder.m_description.factory = []() -> RTTIObject* { return new Class(); };
        Class::describeClass(builder);
        const RTTIClass& node = RTTIRegistry::instance().add(std::move(builder.m_description));
        for (const std::string_view alias : builder.m_aliases)
            RTTIRegistry::instance().addAlias(name, alias);
        return node;
    }

    template <class T, class Owner>
    AttributeOptions<T> value(std::string_view name, T Owner::* member) {
        return add<T>(new RTTI_TypedValueAttribute<Class, T>(name, member));
    }

    /// `getter` and `setter` are member functions, or callables that take the object first.
    template <class Getter, class Setter>
    auto accessor(std::string_view name, Getter getter, Setter setter) {
        using T = std::remove_cvref_t<std::invoke_result_t<Getter, const Class&>>;
        return add<T>(new RTTI_TypedAccessorAttribute<Class, T, Getter, Setter>(name, getter, setter));
    }

    template <class T, class Setter>
    AttributeOptions<T> setOnly(std::string_view name, Setter setter) {
        return add<T>(new RTTI_TypedAccessorAttribute<Class, T, std::nullptr_t, Setter>(name, nullptr, setter));
    }

    template <class T>
    void removed(std::string_view name) {
        add<T>(new RTTI_TypedRemovedAttribute<T>(name));
    }

    /// Another name under which archives may store the class.
    void alias(std::string_view name) { m_aliases.push_back(name); }
    void lenientRead() { m_description.lenientRead = true; }

    /// Keeps archives from creating an object that could be default-constructed.
    void noFactory() { m_description.factory = nullptr; }
    /// Makes instances with `make` in place of the default constructor; it may give null while none can be made.
    void factory(RTTIObject* (*make)()) { m_description.factory = make; }

private:
    template <class T>
    AttributeOptions<T> add(RTTIAttribute* attribute) {
        return AttributeOptions<T>(*m_description.ownAttributes.emplace_back(attribute));
    }

    RTTIClassDescription m_description;
    std::vector<std::string_view> m_aliases;
};

} // namespace morvane

#define MORVANE_REFLECT_PASTE(a, b) a##b
#define MORVANE_REFLECT_REGISTRATION(counter) MORVANE_REFLECT_PASTE(kRegisteredClass, counter)

/// Registers `Class` under `storedName` at start-up. A function body follows, in which `type` is its RTTIBuilder.
#define MORVANE_REFLECT(Class, storedName)                                                                  \
    const ::morvane::RTTIClass& Class::rttiClass() {                                                        \
        static const ::morvane::RTTIClass& node = ::morvane::RTTIBuilder<Class>::registerClass(storedName); \
        return node;                                                                                        \
    }                                                                                                       \
    [[maybe_unused]] static const ::morvane::RTTIClass& MORVANE_REFLECT_REGISTRATION(__COUNTER__) =         \
        Class::rttiClass();                                                                                 \
    void Class::describeClass([[maybe_unused]] ::morvane::RTTIBuilder<Class>& type)
