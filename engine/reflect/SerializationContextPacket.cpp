/*
 * Stores the tables of a SerializationContextPacket and turns the assets embedded in it into
 * in-memory files. Entries of the string and enumeration tables have codecs of their own with a
 * fixed field order, while the other records are listed field by field for reflection. Once a
 * packet has been read, bindInlineAssets takes the assets out of it and rewrites the resource
 * entries they belong to, which has to happen before a context is restored from the packet.
 */
#include "engine/reflect/SerializationContextPacket.h"

#include "engine/core/Assert.h"
#include "engine/core/InMemoryFile.h"
#include "engine/reflect/RTTIBuilder.h"

#include <algorithm>

namespace morvane {
namespace {

/// Table entries have no text form.
struct BinaryOnlyCodec {
    // A derived codec adds overloads for the binary archives and must also name these in a
    // using-declaration, since its own read and write would otherwise hide them.
    template <class Entry>
    static bool read(YAMLArchiveReader&, Entry&) {
        MORVANE_FAIL("Serialization from text archives is not supported.");
        return false;
    }

    template <class Entry>
    static void write(YAMLArchiveWriter&, const Entry&) {
        MORVANE_FAIL("Serialization to text archives is not supported.");
    }
};

} // namespace

template <>
struct ValueCodec<StringTableEntry> : BinaryOnlyCodec {
    using BinaryOnlyCodec::read, BinaryOnlyCodec::write;

    // The string is stored raw because a packet is read without a context, and so without the very
    // table that these entries go on to fill.
    static bool read(BinaryArchiveReader& reader, StringTableEntry& entry) {
        return reader.read(entry.id) && reader.readRawString(entry.value);
    }

    static void write(BinaryArchiveWriter& writer, const StringTableEntry& entry) {
        writer.write(entry.id);
        writer.writeRawString(entry.value);
    }
};

template <>
struct ValueCodec<U16stringTableEntry> : BinaryOnlyCodec {
    using BinaryOnlyCodec::read, BinaryOnlyCodec::write;

    static bool read(BinaryArchiveReader& reader, U16stringTableEntry& entry) {
        return reader.read(entry.id) && reader.readU16Array(entry.value);
    }

    static void write(BinaryArchiveWriter& writer, const U16stringTableEntry& entry) {
        writer.write(entry.id);
        writer.writeU16Array(entry.value);
    }
};

template <>
struct ValueCodec<EnumValueEntry> : BinaryOnlyCodec {
    using BinaryOnlyCodec::read, BinaryOnlyCodec::write;

    static bool read(BinaryArchiveReader& reader, EnumValueEntry& entry) {
        // The order of the chain is the stored order and must match write below. It stops at the
        // first field that fails, so the later fields then keep their earlier values.
        return reader.read(entry.id) && reader.readRawString(entry.typeName) && reader.readRawString(entry.valueName) &&
               reader.read(entry.value);
    }

    static void write(BinaryArchiveWriter& writer, const EnumValueEntry& entry) {
        writer.write(entry.id);
        writer.writeRawString(entry.typeName);
        writer.writeRawString(entry.valueName);
        writer.write(entry.value);
    }
};

MORVANE_REFLECT(ResourceType, "ResourceType") {
    // The flag isInline is left out, so a freshly read entry has it false until bindInlineAssets
    // sets it.
    type.value("resId", &ResourceType::resId);
    type.value("typeName", &ResourceType::typeName);
    type.value("path", &ResourceType::path);
    type.value("refCounted", &ResourceType::refCounted);
}

MORVANE_REFLECT(InlineAssetDefinition, "InlineAssetDefinition") {
    type.value("extension", &InlineAssetDefinition::extension);
    type.value("assetData", &InlineAssetDefinition::assetData);
}

MORVANE_REFLECT(SerializationContextPacket, "SerializationContextPacket") {
    type.value("StringTableEntries", &SerializationContextPacket::stringTableEntries);
    type.value("WStringTableEntries", &SerializationContextPacket::wStringTableEntries);
    type.value("ResourceTypes", &SerializationContextPacket::resourceTypes);
    type.value("InlineAssets", &SerializationContextPacket::inlineAssets);
    type.value("EnumValueEntries", &SerializationContextPacket::enumValueEntries);
}

InlineAssetDefinition::InlineAssetDefinition(const InlineAssetDefinition&) : RTTIStruct() {
    MORVANE_FAIL("We need this to compile, but these should never need to be copied and are very big.");
}

InlineAssetDefinition& InlineAssetDefinition::operator=(const InlineAssetDefinition& other) {
    // The copy constructor makes the temporary, so this reports too and leaves the target empty.
    // Being a temporary, it goes to the move assignment and not back into this operator.
    // Self-assignment keeps the contents.
    if (this != &other) *this = InlineAssetDefinition(other);
    return *this;
}

bool SerializationContextPacket::bindInlineAssets() {
    const auto namesAnEntry = [&](const auto& asset) {
        // A negative index becomes a huge size_t, so one comparison covers both ends: with 3
        // entries, 0 to 2 pass, while 3 and -1 fail.
        return static_cast<size_t>(asset.first) < resourceTypes.size();
    };
    if (!std::ranges::all_of(inlineAssets, namesAnEntry)) return false;
    // The exchange empties the packet's map, so a second call finds nothing to register. The loop
    // keeps the old map alive, and its asset bytes are freed when the loop ends.
    for (const auto& [index, asset] : std::exchange(inlineAssets, {})) {
        // The data is held as uint8_t and handed over as std::byte, so the vector cannot simply be
        // moved and its bytes are copied.
        const std::span bytes = std::as_bytes(std::span(asset.assetData));
        resourceTypes[index].path =
            InMemoryFile::registerAsset(asset.extension, std::vector(bytes.begin(), bytes.end()));
        resourceTypes[index].isInline = true;
    }
    return true;
}

} // namespace morvane
