/*
 * Defines how a setting changes and who hears of it. Assignment ignores an equal value; otherwise
 * it stores the new one, notifies the subscribers and marks the store as changed. Reading from an
 * archive and replacing the default notify without marking, so neither causes a save by itself.
 * Both archive formats go through one reading routine.
 */
#pragma once

// The members of DeclaredProperty. Property.cpp instantiates them for the common types. For another type, include
// this header in one source file and write `template class morvane::DeclaredProperty<Type>;` there.

#include "engine/reflect/Property.h"
#include "engine/reflect/ValueCodec.h"

namespace morvane {

template <class T>
DeclaredProperty<T>::DeclaredProperty(PropertyKind kind, std::string_view name, const T& defaultValue, Check accepts)
    : BaseProperty(kind, name), m_value(defaultValue), m_default(defaultValue), m_accepts(accepts) {}

template <class T>
DeclaredProperty<T>::~DeclaredProperty() = default;

template <class T>
void DeclaredProperty<T>::set(const T& value) {
    // A float NaN never equals itself, so setting it again notifies again.
    if (value == m_value) return;
    m_value = value;
    notifyEdited();
}

template <class T>
void DeclaredProperty<T>::set(T&& value) {
    if (value == m_value) return;
    m_value = std::move(value);
    notifyEdited();
}

template <class T>
Subscription DeclaredProperty<T>::subscribe(std::function<void(const T&)> callback) {
    return m_subject.subscribe(std::move(callback));
}

template <class T>
void DeclaredProperty<T>::setDefault(const T& value) {
    // Replaces the current value too, so an earlier change is lost; subscribers hear of it even
    // when nothing differs.
    m_value = m_default = value;
    m_subject.notify(m_value);
}

template <class T>
void DeclaredProperty<T>::notifyEdited() {
    m_subject.notify(m_value);
    markStoreChanged();
}

template <class T>
void DeclaredProperty<T>::setFromAny(std::any value) {
    set(std::any_cast<T>(std::move(value)));
}

template <class T>
std::any DeclaredProperty<T>::getAsAny() const {
    return m_value;
}

template <class T>
std::any DeclaredProperty<T>::getDefaultAsAny() const {
    return m_default;
}

template <class T>
void DeclaredProperty<T>::writeYaml(YAMLArchiveWriter& writer) const {
    writer.write(m_value);
}

template <class T>
bool DeclaredProperty<T>::readYaml(YAMLArchiveReader& reader) {
    return read(reader);
}

template <class T>
bool DeclaredProperty<T>::readBinary(BinaryArchiveReader& reader) {
    return read(reader);
}

template <class T>
template <class Reader>
bool DeclaredProperty<T>::read(Reader& reader) {
    T value{};
    // Reads into a temporary, so a failed read or a refused value leaves the setting untouched and
    // notifies nobody. The check runs only after a successful read.
    if (!reader.read(value) || (m_accepts && !m_accepts(value))) return false;
    m_value = std::move(value);
    m_subject.notify(m_value);
    return true;
}

} // namespace morvane
