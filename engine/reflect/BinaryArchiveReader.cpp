/*
 * Decodes archive bytes front to back, with every read passing through the bounds check in
 * readBytes. Compound reads call the templated read(), which picks a codec by type and moves the
 * position back on failure. The version selects between older and newer layouts, so it must be set
 * before anything that depends on it is read. The optional context supplies the tables behind
 * string, enum and resource indices; without it, strings and enums must be stored inline.
 */
#include "engine/reflect/BinaryArchiveReader.h"

#include "engine/reflect/RTTIClass.h"
#include "engine/reflect/SerializationContext.h"
#include "engine/reflect/ValueCodec.h"

#include <algorithm>

namespace morvane {

bool BinaryArchiveReader::readVersion() {
    uint32_t version = 0;
    // The version is adopted only once it proves known, so a failure leaves the previous one in
    // force.
    if (!read(version) || !isKnownArchiveVersion(version)) return false;
    m_version = version;
    return true;
}

bool BinaryArchiveReader::readBytes(void* data, size_t size) {
    if (size > remaining()) return false;
    std::ranges::copy(m_bytes.subspan(m_position, size), static_cast<std::byte*>(data));
    m_position += size;
    return true;
}

bool BinaryArchiveReader::readCount(size_t& count, size_t elementSize) {
    uint32_t stored = 0;
    // Dividing avoids an overflow that multiplying could cause. With 10 bytes left and elements of
    // 4, a count of 2 passes and 3 fails. The element size must not be zero.
    if (!read(stored) || stored > remaining() / elementSize) return false;
    count = stored;
    return true;
}

bool BinaryArchiveReader::nextAttribute() {
    uint8_t tag = 0;
    return read(tag) && tag != binary_marker::kEndOfEntries;
}

template <class Char>
bool BinaryArchiveReader::readRawText(std::basic_string<Char>& text) {
    uint16_t shortLength = 0;
    if (!read(shortLength)) return false;
    size_t length = shortLength;
    // Either form of length is checked against the remaining bytes before the resize, so a corrupt
    // length cannot cause a huge allocation.
    const bool fits = shortLength == binary_marker::kLongLength ? readCount(length, sizeof(Char))
                                                                : length <= remaining() / sizeof(Char);
    if (!fits) return false;
    text.resize(length);
    return readBytes(text.data(), length * sizeof(Char));
}

template <class Char>
bool BinaryArchiveReader::readText(std::basic_string<Char>& text) {
    uint16_t index = 0;
    if (!read(index)) return false;
    if (index == binary_marker::kInlineString) return readRawText(text);
    if (!m_context) return false;
    // An index beyond the table names a string that the file's own tables left out: the text keeps its value.
    if (const std::basic_string<Char>* entry = m_context->strings<Char>().at(index)) text = *entry;
    return true;
}

bool BinaryArchiveReader::readString(std::string& text) {
    return readText(text);
}

bool BinaryArchiveReader::readString(std::u16string& text) {
    return readText(text);
}

bool BinaryArchiveReader::readRawString(std::string& text) {
    return readRawText(text);
}

bool BinaryArchiveReader::readU16Array(std::u16string& text) {
    return readRawText(text);
}

bool BinaryArchiveReader::readNumberedEnum(const EnumSerialization& names, int32_t& value) {
    // Path roots were numbered differently from version to version, so their count and meaning
    // come from the legacy table. Other enums use the stored number as it is.
    const bool isRoot = names.type() == typeid(PathRoot);
    const int32_t count =
        isRoot ? legacyPathRootCount(static_cast<int32_t>(m_version)) : static_cast<int32_t>(names.size());
    int32_t number = 0;
    if (!read(number) || number < 0 || number >= count) return false;
    value = isRoot ? static_cast<int32_t>(legacyPathRoot(static_cast<int32_t>(m_version), number)) : number;
    return true;
}

bool BinaryArchiveReader::readEnum(const EnumSerialization& names, int32_t& value) {
    // A version not yet known compares as newer than all others and so takes the path by name.
    if (m_version < ArchiveVersion::BinaryEnumsByName) return readNumberedEnum(names, value);

    std::optional<int32_t> found;
    if (m_context) {
        // With a context the archive holds a 16-bit index into its enum table, otherwise the name
        // itself, matching writeEnum.
        if (uint16_t index = 0; read(index)) found = m_context->enumValueAt(index);
    } else if (std::string name; read(name)) {
        found = names.find(name);
    }
    // An unknown name leaves the caller's value as it was and reports failure.
    value = found.value_or(value);
    return found.has_value();
}

bool BinaryArchiveReader::readInlineResourcePath(Path& path) {
    // Older layouts store no root, only a raw string taken as relative to the raw assets.
    if (m_version >= ArchiveVersion::BinaryResourceWithRoot) return read(path);
    std::string relative;
    if (!readRawString(relative)) return false;
    path = Path(PathRoot::RawAssetsDirectory, relative);
    return true;
}

bool BinaryArchiveReader::readResource(StoredResource& resource) {
    int32_t id = 0;
    if (!read(id)) return false;
    if (id == binary_marker::kEmptyResource) {
        resource = {};
        return true;
    }
    if (id == binary_marker::kInlineResource) {
        resource = {.kind = StoredResource::Kind::Inline};
        return readInlineResourcePath(resource.path);
    }
    // Any other id is a table index. Without a context, or when the table gives no entry, the read
    // fails, though the resource has already been overwritten.
    resource = {
        .kind = StoredResource::Kind::Table, .index = id, .reference = m_context ? m_context->resourceAt(id) : nullptr};
    return resource.reference != nullptr;
}

bool BinaryArchiveReader::readTypeName(std::string& name) {
    if (!read(name)) return false;
    // The writer stores an absent object under an empty name, which becomes "null" here so that
    // callers have one spelling to compare.
    if (name.empty()) name = kNullTypeName;
    return true;
}

bool BinaryArchiveReader::expectTypeName(std::string_view expected) {
    std::string name;
    return readTypeName(name) && name == expected;
}

bool BinaryArchiveReader::readAttributes(const RTTIClass& type, RTTIStruct& object) {
    std::string name;
    while (nextAttribute()) {
        // A name that cannot be read is treated like an unknown one, and both end the whole read.
        const RTTIAttribute* attribute = read(name) ? type.findAttribute(name) : nullptr;
        if (!attribute || !attribute->readBinary(*this, object)) return false;
    }
    return true;
}

bool BinaryArchiveReader::readObject(RTTIObject& object) {
    const RTTIClass& type = object.getRTTIClass();
    std::string name;
    // The stored name is checked before any attribute is touched, so an object of the wrong type
    // stays unchanged. A failure among the attributes can leave it partly filled, and
    // onDeserialized() is then not called.
    if (!readTypeName(name) || !type.acceptsStoredName(name) || !readAttributes(type, object)) return false;
    object.onDeserialized(static_cast<int>(m_version));
    return true;
}

} // namespace morvane
