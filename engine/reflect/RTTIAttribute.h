#pragma once

#include "engine/reflect/Any.h"

#include <cstdint>
#include <string_view>

namespace morvane {

class BinaryArchiveReader;
class BinaryArchiveWriter;
class YAMLArchiveReader;
class YAMLArchiveWriter;

struct AttributeFlag {
    enum : uint32_t {
        ReadOnly = 0x1,      ///< an accessor without a setter
        Value = 0x4,         ///< a data member
        OmitIfDefault = 0x8, ///< not written while it equals its default
        NotSaved = 0x10,     ///< read and copied, but never written
        Component = 0x20,    ///< marks a component's attribute; no effect on archives
        EntityPose = 0x40,   ///< marks an entity's pose; no effect on archives
        SetOnly = 0x80,      ///< an accessor without a getter
        Removed = 0x100,     ///< gone from the class, but still accepted in stored data
        NotCopied = 0x200,
    };
};

/// A named, typed accessor of one member of a reflected class. `object` must be an instance of the owner class.
class RTTIAttribute {
public:
    virtual ~RTTIAttribute() = default;

    /// The key under which archives store the value.
    std::string_view name() const { return m_name; }
    uint32_t flags() const { return m_flags; }
    bool hasAnyFlag(uint32_t flags) const { return (m_flags & flags) != 0; }

    /// Each is empty unless declared. The bounds serve editing interfaces; archives do not enforce them.
    const Any& defaultValue() const { return m_defaultValue; }
    const Any& minValue() const { return m_minValue; }
    const Any& maxValue() const { return m_maxValue; }

    /// The class that declared the attribute, also when it is reached through a subclass.
    const RTTIClass& ownerClass() const { return *m_owner; }

    virtual const std::type_info& valueType() const = 0;

    /// Null unless the value type is reflected.
    virtual const RTTIClass* valueClass() const = 0;

    /// Does nothing for attributes that are set-only, removed or not copied.
    void copyValue(const RTTIStruct& from, RTTIStruct& to) const;

    /// Values of a type without a comparison count as different.
    virtual bool valuesEqual(const RTTIStruct& a, const RTTIStruct& b) const = 0;

    virtual bool readYaml(YAMLArchiveReader& reader, RTTIStruct& object) const = 0;
    virtual bool readBinary(BinaryArchiveReader& reader, RTTIStruct& object) const = 0;
    virtual void writeYamlValue(YAMLArchiveWriter& writer, const RTTIStruct& object) const = 0;
    virtual void writeBinaryValue(BinaryArchiveWriter& writer, const RTTIStruct& object) const = 0;

    /// Write the name and the value, or nothing for a value that is omitted as the default.
    void writeYamlNamed(YAMLArchiveWriter& writer, const RTTIStruct& object) const;
    void writeBinaryNamed(BinaryArchiveWriter& writer, const RTTIStruct& object) const;

    /// Throws bad_any_cast unless `value` holds exactly the value type.
    virtual void setFromAny(RTTIStruct& object, const Any& value) const = 0;
    virtual Any getAsAny(const RTTIStruct& object) const = 0;

protected:
    /// `name` is static text.
    RTTIAttribute(std::string_view name, uint32_t flags) : m_name(name), m_flags(flags) {}

    virtual void assign(const RTTIStruct& from, RTTIStruct& to) const = 0;
    virtual bool holdsDefault(const RTTIStruct& object) const = 0;

    [[noreturn]] static void throwImmutable();
    /// A value that cannot be copied cannot travel in an `Any`; `operation` names the way that was asked for.
    [[noreturn]] static void throwNotCopyable(std::string_view operation, const std::type_info& type);
    static void reportRemoved();

private:
    friend class RTTIClass;
    template <class T>
    friend class AttributeOptions;

    bool isOmitted(const RTTIStruct& object) const;

    std::string_view m_name;
    uint32_t m_flags;
    Any m_defaultValue;
    Any m_minValue;
    Any m_maxValue;
    const RTTIClass* m_owner = nullptr;
};

/// Write an entry for each saved attribute of `type`, the parent's first. The framing around them is the caller's.
void writeAttributesYaml(YAMLArchiveWriter& writer, const RTTIClass& type, const RTTIStruct& object);
void writeAttributesBinary(BinaryArchiveWriter& writer, const RTTIClass& type, const RTTIStruct& object);

/// Compares every attribute of `type` that has a value to get.
bool attributesEqual(const RTTIClass& type, const RTTIStruct& a, const RTTIStruct& b);

} // namespace morvane
