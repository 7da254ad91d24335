#pragma once

#include "engine/core/observable/Observable.h"

#include <any>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace morvane {

class BinaryArchiveReader;
class YAMLArchiveReader;
class YAMLArchiveWriter;

enum class PropertyKind {
    Config, ///< read from the configuration files; a change lasts for the run
    User,   ///< kept in the user's property file
};

/// A setting, whatever its type. Settings are global objects, used on the main thread.
class BaseProperty {
public:
    BaseProperty(const BaseProperty&) = delete;
    BaseProperty& operator=(const BaseProperty&) = delete;
    virtual ~BaseProperty();

    PropertyKind kind() const { return m_kind; }
    const std::string& name() const { return m_name; }

    /// Like `set`. Throws std::bad_any_cast unless `value` holds exactly the setting's type.
    virtual void setFromAny(std::any value) = 0;
    virtual std::any getAsAny() const = 0;
    virtual std::any getDefaultAsAny() const = 0;

    virtual void writeYaml(YAMLArchiveWriter& writer) const = 0;

    /// Reading notifies the subscribers, but does not mark the store as changed. A failure changes nothing.
    virtual bool readYaml(YAMLArchiveReader& reader) = 0;
    virtual bool readBinary(BinaryArchiveReader& reader) = 0;

protected:
    /// Registers the setting, in place of an earlier one of the same kind and name.
    BaseProperty(PropertyKind kind, std::string_view name);

    void markStoreChanged() const;

private:
    PropertyKind m_kind;
    std::string m_name;
};

using PropertyMap = std::map<std::string, BaseProperty*, std::less<>>;

/// The settings of one kind, in the byte order of their names.
const PropertyMap& propertyRegistry(PropertyKind kind);

/// A named, observable setting with a default. Its members are compiled once for each type: see PropertyDefinition.h.
template <class T>
class DeclaredProperty : public BaseProperty, public IEditableValue<T> {
public:
    /// Whether the program can use a value. A file's value that it cannot is refused, as one of the wrong type is.
    using Check = bool (*)(const T& value);

    ~DeclaredProperty() override;

    const T& get() const final { return m_value; }
    const T& defaultValue() const { return m_default; }

    /// Stores the value, notifies and marks the store as changed, unless it equals the current one.
    void set(const T& value) final;
    void set(T&& value) final;

    Subscription subscribe(std::function<void(const T&)> callback) final;

    /// Behaves from now on as if declared with this default. For the program's entry, before the files are read.
    void setDefault(const T& value);

    /// The stored value, for a widget to edit. Call notifyEdited() when it has changed.
    T& editInPlace() { return m_value; }
    void notifyEdited();

    void setFromAny(std::any value) final;
    std::any getAsAny() const final;
    std::any getDefaultAsAny() const final;
    void writeYaml(YAMLArchiveWriter& writer) const final;
    bool readYaml(YAMLArchiveReader& reader) final;
    bool readBinary(BinaryArchiveReader& reader) final;

protected:
    DeclaredProperty(PropertyKind kind, std::string_view name, const T& defaultValue, Check accepts);

private:
    template <class Reader>
    bool read(Reader& reader);

    Subject<T> m_subject;
    T m_value;
    T m_default;
    /// Null when every value of the type will do.
    Check m_accepts;
};

template <class T>
class ConfigProperty final : public DeclaredProperty<T> {
public:
    ConfigProperty(std::string_view name, const T& defaultValue, typename DeclaredProperty<T>::Check accepts = nullptr)
        : DeclaredProperty<T>(PropertyKind::Config, name, defaultValue, accepts) {}
};

template <class T>
class UserProperty final : public DeclaredProperty<T> {
public:
    UserProperty(std::string_view name, const T& defaultValue, typename DeclaredProperty<T>::Check accepts = nullptr)
        : DeclaredProperty<T>(PropertyKind::User, name, defaultValue, accepts) {}
};

} // namespace morvane
