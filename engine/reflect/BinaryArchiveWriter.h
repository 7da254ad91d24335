#pragma once

#include "engine/reflect/Any.h"
#include "engine/reflect/ArchiveFormat.h"
#include "engine/reflect/ByteBuffer.h"

#include <bit>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace morvane {

class EnumSerialization;
class Path;
class SerializationContext;

static_assert(std::endian::native == std::endian::little, "Numbers are archived as they lie in memory");

/// Appends values to a buffer in the current binary layout: little-endian, unaligned, without type tags. The archive
/// has no header, so the owner of a file stores the version itself.
class BinaryArchiveWriter {
public:
    /// With a context, short strings, enumerations and resources are written as indices into its tables.
    explicit BinaryArchiveWriter(std::shared_ptr<SerializationContext> context = {}) : m_context(std::move(context)) {}

    template <class T>
    void write(const T& value) {
        ValueCodec<T>::write(*this, value);
    }

    /// Leaves the writer empty.
    std::vector<std::byte> takeBytes() { return m_buffer.take(); }

    void append(const void* data, size_t size) { m_buffer.append(data, size); }

    void beginEntry() { append(&binary_marker::kEntry, 1); }
    void endEntries() { append(&binary_marker::kEndOfEntries, 1); }

    /// The element count of a sequence or map.
    void writeCount(size_t count);

    void writeString(std::string_view text);
    void writeString(std::u16string_view text);

    /// The length and the text, never a table index.
    void writeRawString(std::string_view text);
    void writeU16Array(std::u16string_view text);

    void writeEnum(const EnumSerialization& names, int32_t value);

    /// The attribute entries and the end marker.
    void writeRecord(const RTTIClass& type, const RTTIStruct& record);
    /// The class name, then as a record. Null writes an absent object.
    void writeObject(const RTTIObject* object);

    /// A reference to the resource at `path`. `record` tells resources apart in the context's table, which keeps
    /// `reference`. A `borrowed` resource cannot be loaded again, so it gets no entry there and is written as empty.
    void writeResource(const Path& path, const void* record, bool borrowed, Any reference);
    void writeEmptyResource();

private:
    template <class Char>
    void writeRawText(std::basic_string_view<Char> text);
    template <class Char>
    void writeText(std::basic_string_view<Char> text);

    std::shared_ptr<SerializationContext> m_context;
    ByteBuffer m_buffer;
};

} // namespace morvane
