#pragma once

#include "engine/core/async/Unit.h"
#include "engine/core/observable/SubscriberList.h"

namespace morvane {

template <class T>
class IObservable {
public:
    using Callback = std::function<void(const T&)>;

    virtual ~IObservable() = default;
    /// Any thread. The callback runs on the thread that notifies.
    virtual Subscription subscribe(Callback callback) = 0;
};

template <class T>
class IObservableValue : public IObservable<T> {
public:
    virtual const T& get() const = 0;
};

template <class T>
class IEditableValue : public IObservableValue<T> {
public:
    virtual void set(const T& value) = 0;
    virtual void set(T&& value) = 0;
};

template <class T>
class ISubject {
public:
    virtual ~ISubject() = default;
    virtual void notify(const T& value) = 0;
};

/// Calls its subscribers, for one thread at a time. A notification reaches exactly those that were subscribed when it
/// began, so a callback may subscribe, unsubscribe, notify again or destroy the subject.
template <class T>
class Subject final : public IObservable<T>, public ISubject<T> {
public:
    Subscription subscribe(typename IObservable<T>::Callback callback) override {
        return m_subscribers.add(
            [callback = std::move(callback)](const void* value) { callback(*static_cast<const T*>(value)); });
    }
    void notify(const T& value) override { m_subscribers.notify(&value); }

private:
    detail::SubscriberList m_subscribers;
};

/// A stored value that notifies on every `set`, also of an equal value.
template <class T>
class EditableValue : public IEditableValue<T> {
public:
    EditableValue() = default;
    explicit EditableValue(T value) : m_value(std::move(value)) {}

    const T& get() const override { return m_value; }
    void set(const T& value) override { EditableValue::set(T(value)); }
    void set(T&& value) override {
        m_value = std::move(value);
        m_subject.notify(m_value);
    }
    Subscription subscribe(typename IObservable<T>::Callback callback) override {
        return m_subject.subscribe(std::move(callback));
    }

private:
    Subject<T> m_subject;
    T m_value{};
};

} // namespace morvane
