/*
 * Encodes values in the current layout, the counterpart of BinaryArchiveReader. With a context,
 * strings, enums and resources go into shared tables and the stream holds their indices; without
 * one they are written in place. Objects and records are runs of attributes closed by an end
 * marker.
 */
#include "engine/reflect/BinaryArchiveWriter.h"

#include "engine/core/Path.h"
#include "engine/reflect/RTTIClass.h"
#include "engine/reflect/SerializationContext.h"
#include "engine/reflect/ValueCodec.h"

namespace morvane {

void BinaryArchiveWriter::writeCount(size_t count) {
    write(static_cast<uint32_t>(count));
}

template <class Char>
void BinaryArchiveWriter::writeRawText(std::basic_string_view<Char> text) {
    // The value 65535 is the marker for a long length, so 65534 is the longest text with a 16-bit
    // length. A text of 65535 gets the marker and then a 32-bit count.
    if (text.size() < binary_marker::kLongLength) {
        write(static_cast<uint16_t>(text.size()));
    } else {
        write(binary_marker::kLongLength);
        writeCount(text.size());
    }
    append(text.data(), text.size() * sizeof(Char));
}

template <class Char>
void BinaryArchiveWriter::writeText(std::basic_string_view<Char> text) {
    // When there is no context or interning yields no index, the marker goes out in its place and
    // the text follows.
    const std::optional<uint16_t> index = m_context ? m_context->strings<Char>().intern(text) : std::nullopt;
    write(index.value_or(binary_marker::kInlineString));
    if (!index) writeRawText(text);
}

void BinaryArchiveWriter::writeString(std::string_view text) {
    writeText(text);
}

void BinaryArchiveWriter::writeString(std::u16string_view text) {
    writeText(text);
}

void BinaryArchiveWriter::writeRawString(std::string_view text) {
    writeRawText(text);
}

void BinaryArchiveWriter::writeU16Array(std::u16string_view text) {
    writeRawText(text);
}

void BinaryArchiveWriter::writeEnum(const EnumSerialization& names, int32_t value) {
    // The cast turns a negative value into a huge one, so one comparison covers both ends. A value
    // out of range gets an empty name.
    const std::string_view name = static_cast<size_t>(value) < names.size() ? names.names()[value] : std::string_view();
    if (m_context)
        write(m_context->internEnum(names.typeName(), name, value));
    else
        writeString(name);
}

void BinaryArchiveWriter::writeRecord(const RTTIClass& type, const RTTIStruct& record) {
    writeAttributesBinary(*this, type, record);
    endEntries();
}

void BinaryArchiveWriter::writeObject(const RTTIObject* object) {
    // A null object becomes an empty name followed directly by the end marker.
    writeString(object ? object->getRTTIClass().name() : std::string_view());
    if (object) writeAttributesBinary(*this, object->getRTTIClass(), *object);
    endEntries();
}

void BinaryArchiveWriter::writeResource(const Path& path, const void* record, bool borrowed, Any reference) {
    if (!m_context) {
        write(binary_marker::kInlineResource);
        write(path);
    } else if (borrowed) {
        // A borrowed resource is stored as empty and never enters the context's table.
        writeEmptyResource();
    } else {
        write(m_context->internResource(record, std::move(reference)));
    }
}

void BinaryArchiveWriter::writeEmptyResource() {
    write(binary_marker::kEmptyResource);
}

} // namespace morvane
