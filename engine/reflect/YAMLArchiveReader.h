#pragma once

#include "engine/reflect/Any.h"
#include "engine/reflect/ArchiveFormat.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace morvane {

class EnumSerialization;
class Path;

/// A cursor over a parsed YAML document, which reads values and reflected objects from the root towards the leaves.
/// Every read tells whether it succeeded; none throws. For one thread at a time.
class YAMLArchiveReader {
public:
    /// Takes the version from a leading "_version" entry of the root map, or assumes the current one. A container is
    /// entered before that entry could be seen and falls back on the oldest rules, so name its version.
    static constexpr int kVersionFromDocument = -2;

    /// A text that does not parse is logged, and fails every read.
    YAMLArchiveReader(std::string_view text, YamlMode mode, int version = kVersionFromDocument);
    ~YAMLArchiveReader();

    int version() const { return m_version; }

    /// Reads the current node, through its tag if it has one, and moves past it. After a failure the cursor has not
    /// moved, but `value` may be partly overwritten.
    template <class T>
    bool read(T& value) {
        if (const std::optional<bool> outcome = readTagged(value)) return *outcome;
        SavePoint start(*this);
        return start.keepIf(ValueCodec<T>::read(*this, value));
    }

    /// Reads the key of the current map entry. It is reading the value that moves on to the next entry.
    template <class Key>
    bool readKey(Key& key) {
        SavePoint entry(*this);
        return enterKey() && read(key);
    }

    /// Moves past the current entry or item; false at the end.
    bool skip();

    /// Enters a plain map; a null node below the root counts as an empty one.
    bool beginMap();
    bool beginSequence();

    /// Enters the object at the current node. Its type name is empty where the document gives none.
    bool enterMap(std::string& typeName);

    /// True at the end of what was entered, which is then left and moved past.
    bool containerDone();
    bool sequenceDone() { return containerDone(); }
    bool mapDone() { return containerDone(); }

    /// Enters an object that is null or stored under exactly this class name.
    bool readTypedObject(std::string_view className);

    /// Reads the attributes of the entered object and leaves it. Those that the document lacks keep their values.
    bool readAttributes(const RTTIClass& type, RTTIStruct& object);

    /// Fills a given object, then calls its onDeserialized().
    bool readObject(RTTIObject& object);

    /// Creates an object of the stored class, which must be `base` or derive from it. A stored null gives null.
    bool readPolymorphic(const RTTIClass& base, std::unique_ptr<RTTIObject>& object);

    /// Plain scalars, whatever their tag. For codecs and tag readers; everyone else calls read().
    bool readScalar(bool& value);
    bool readScalar(uint8_t& value);
    bool readScalar(int32_t& value);
    bool readScalar(uint32_t& value);
    bool readScalar(int64_t& value);
    bool readScalar(uint64_t& value);
    bool readScalar(float& value);
    bool readScalar(double& value);
    bool readScalar(std::string& value);
    bool readEnum(const EnumSerialization& names, int32_t& value);

    /// The path of a resource reference; none for the empty reference.
    bool readResourcePath(std::optional<Path>& path);

    /// Puts the cursor back when it goes out of scope, unless told to keep it. Save points nest strictly.
    class SavePoint {
    public:
        explicit SavePoint(YAMLArchiveReader& reader);
        ~SavePoint();
        SavePoint(const SavePoint&) = delete;
        SavePoint& operator=(const SavePoint&) = delete;

        bool keepIf(bool succeeded) { return m_keep = succeeded; }

    private:
        YAMLArchiveReader& m_reader;
        bool m_keep = false;
    };

private:
    struct Impl;

    /// The outcome of the read when the node's tag decides it; none when the node is to be read plainly.
    template <class T>
    std::optional<bool> readTagged(T& value) {
        if constexpr (std::is_default_constructible_v<T> && std::movable<T>) {
            if (hasUnreadTag()) {
                Any tagged = T{};
                const std::optional<bool> outcome = applyTag(tagged);
                if (outcome.value_or(false)) value = std::move(any_cast<T>(tagged));
                return outcome;
            }
        }
        return std::nullopt;
    }

    bool hasUnreadTag() const;
    std::optional<bool> applyTag(Any& value);
    bool enterKey();
    bool resolveVersion();

    std::unique_ptr<Impl> m_impl;
    YamlMode m_mode;
    int m_version;
};

/// Reads a node that carries its tag. `value` holds a default of the expected type; true when it has stored a result.
using YamlTagReader = std::function<bool(YAMLArchiveReader& reader, Any& value)>;

/// Hands the nodes tagged "!name" to a reader while it lives. Meant for static objects: the registry has no lock.
class YamlTagReaderRegistration {
public:
    YamlTagReaderRegistration(std::string name, YamlTagReader reader);
    ~YamlTagReaderRegistration();
    YamlTagReaderRegistration(const YamlTagReaderRegistration&) = delete;
    YamlTagReaderRegistration& operator=(const YamlTagReaderRegistration&) = delete;

private:
    std::string m_name;
};

} // namespace morvane
