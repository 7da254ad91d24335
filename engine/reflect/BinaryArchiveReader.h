#pragma once

#include "engine/core/Path.h"
#include "engine/reflect/Any.h"
#include "engine/reflect/ArchiveFormat.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string>

namespace morvane {

class SerializationContext;

/// A resource reference as an archive stores it.
struct StoredResource {
    enum class Kind { Empty, Inline, Table };

    Kind kind = Kind::Empty;
    Path path;                      ///< of an inline reference
    int32_t index = 0;              ///< in the context's table
    const Any* reference = nullptr; ///< the table's entry; empty when its asset could not be restored
};

/// Reads what BinaryArchiveWriter writes, and the layouts of older versions. Every read tells whether it succeeded;
/// none throws, and none allocates more than the remaining bytes could fill. For one thread at a time.
class BinaryArchiveReader {
public:
    /// For reading a file's preamble. It counts as newer than every version.
    static constexpr uint32_t kVersionNotYetKnown = 0xFFFFFFFE;

    /// The bytes must outlive the reader.
    explicit BinaryArchiveReader(std::span<const std::byte> bytes, uint32_t version = kVersionNotYetKnown,
                                 std::shared_ptr<const SerializationContext> context = {})
        : m_bytes(bytes), m_context(std::move(context)), m_version(version) {}

    uint32_t version() const { return m_version; }
    void setVersion(uint32_t version) { m_version = version; }

    /// Reads a 32-bit version and adopts it; false unless it is a known one.
    bool readVersion();

    size_t position() const { return m_position; }
    size_t remaining() const { return m_bytes.size() - m_position; }

    /// After a failure the position has not moved, but `value` may be partly overwritten.
    template <class T>
    bool read(T& value) {
        const size_t start = m_position;
        if (ValueCodec<T>::read(*this, value)) return true;
        m_position = start;
        return false;
    }

    /// All of the bytes or none.
    bool readBytes(void* data, size_t size);

    /// The element count of a sequence or map. It fails when the rest cannot hold that many of `elementSize` bytes.
    bool readCount(size_t& count, size_t elementSize = 1);

    /// Takes a tag byte: true when an entry follows, false at the end marker and at the end of the data.
    bool nextAttribute();

    bool readString(std::string& text);
    bool readString(std::u16string& text);
    bool readRawString(std::string& text);
    bool readU16Array(std::u16string& text);
    bool readEnum(const EnumSerialization& names, int32_t& value);
    bool readResource(StoredResource& resource);

    /// Reads entries up to the end marker. An unknown name fails: entries carry no length by which to skip them.
    bool readAttributes(const RTTIClass& type, RTTIStruct& object);

    /// Fills a given object, then calls its onDeserialized().
    bool readObject(RTTIObject& object);

    /// Takes a stored type name and tells whether it is `expected`; an empty name counts as "null".
    bool expectTypeName(std::string_view expected);

private:
    template <class Char>
    bool readRawText(std::basic_string<Char>& text);
    template <class Char>
    bool readText(std::basic_string<Char>& text);
    bool readTypeName(std::string& name);
    bool readNumberedEnum(const EnumSerialization& names, int32_t& value);
    bool readInlineResourcePath(Path& path);

    std::span<const std::byte> m_bytes;
    size_t m_position = 0;
    std::shared_ptr<const SerializationContext> m_context;
    uint32_t m_version;
};

} // namespace morvane
