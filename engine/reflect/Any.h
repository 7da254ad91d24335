#pragma once

#include "engine/reflect/RTTIObject.h"
#include "engine/reflect/ValueTraits.h"

#include <exception>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

namespace morvane {

class bad_any_cast : public std::bad_cast {
public:
    bad_any_cast(const std::type_info& held, const std::type_info& requested);
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

class AnyCloneException : public std::exception {
public:
    explicit AnyCloneException(const std::type_info& type);
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

/// A copy of `value`, for generic code that must compile for types without one. Throws AnyCloneException for those.
template <class T>
T copyOrThrow(const T& value) {
    if constexpr (isCopyable<T>())
        return value;
    else
        throw AnyCloneException(typeid(T));
}

/// One value of any type. Unlike std::any it holds values that can only be moved, and knows their class node.
class Any {
public:
    Any() = default;

    template <class T>
        requires(!std::same_as<std::decay_t<T>, Any>)
    Any(T&& value) : m_holder(new holder<std::decay_t<T>>(std::forward<T>(value))) {}

    /// Throws AnyCloneException when the held value cannot be copied.
    Any(const Any& other) : m_holder(other.m_holder ? other.m_holder->clone() : nullptr) {}
    Any(Any&&) noexcept = default;
    Any& operator=(const Any& other) { return *this = Any(other); }
    Any& operator=(Any&&) noexcept = default;

    bool empty() const { return !m_holder; }

    /// `void` when empty.
    const std::type_info& type() const { return m_holder ? m_holder->type() : typeid(void); }

    /// Null unless the held type is reflected.
    const RTTIClass* valueClass() const { return m_holder ? m_holder->valueClass() : nullptr; }

    /// The held value when its type is exactly `T`, else null.
    template <class T>
    T* tryGet() {
        return type() == typeid(T) ? static_cast<T*>(m_holder->data()) : nullptr;
    }

    template <class T>
    const T* tryGet() const {
        return const_cast<Any*>(this)->tryGet<T>();
    }

private:
    struct placeholder {
        virtual ~placeholder() = default;
        virtual const std::type_info& type() const = 0;
        virtual placeholder* clone() const = 0;
        virtual const RTTIClass* valueClass() const = 0;
        virtual void* data() = 0;
    };

    template <class T>
    struct holder final : placeholder {
        explicit holder(T held) : value(std::move(held)) {}
        const std::type_info& type() const override { return typeid(T); }
        placeholder* clone() const override { return new holder(copyOrThrow(value)); }
        const RTTIClass* valueClass() const override { return rttiClassOf<T>(); }
        void* data() override { return std::addressof(value); }

        T value;
    };

    std::unique_ptr<placeholder> m_holder;
};

/// The held value. Throws bad_any_cast unless its type is exactly `T`.
template <class T>
T& any_cast(Any& any) {
    if (T* value = any.tryGet<T>()) return *value;
    throw bad_any_cast(any.type(), typeid(T));
}

template <class T>
const T& any_cast(const Any& any) {
    return any_cast<T>(const_cast<Any&>(any));
}

} // namespace morvane
