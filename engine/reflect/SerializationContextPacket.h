#pragma once

#include "engine/core/Path.h"
#include "engine/reflect/RTTIObject.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace morvane {

/// An entry's index is its place in the packet; the stored ids play no part in reading.
struct StringTableEntry {
    int32_t id = 0;
    std::string value;
};

struct U16stringTableEntry {
    int32_t id = 0;
    std::u16string value;
};

struct EnumValueEntry {
    int32_t id = 0;
    std::string typeName;
    std::string valueName;
    int32_t value = -1;
};

/// One entry of the resource table.
struct ResourceType : RTTIStruct {
    MORVANE_RTTI_STRUCT(ResourceType, RTTIStruct);

    int32_t resId = 0;
    std::string typeName; ///< of the resource type, or an alias of its class
    Path path;
    bool refCounted = false;
    bool isInline = false; ///< not stored: the file itself supplied the asset
};

/// An asset file that is embedded in an archive. It can be large, so it is only ever moved: a copy is reported and
/// comes out empty.
struct InlineAssetDefinition : RTTIStruct {
    MORVANE_RTTI_STRUCT(InlineAssetDefinition, RTTIStruct);

    InlineAssetDefinition() = default;
    InlineAssetDefinition(const InlineAssetDefinition&);
    InlineAssetDefinition(InlineAssetDefinition&&) = default;
    InlineAssetDefinition& operator=(const InlineAssetDefinition&);
    InlineAssetDefinition& operator=(InlineAssetDefinition&&) = default;

    std::string extension;
    std::vector<uint8_t> assetData;
};

/// The tables of a SerializationContext as a file stores them. It is itself read and written without a context.
struct SerializationContextPacket : RTTIStruct {
    MORVANE_RTTI_STRUCT(SerializationContextPacket, RTTIStruct);

    /// Registers each inline asset as an in-memory file and points its resource entry there. False, with nothing
    /// registered, when an asset names no entry. The caller releases the paths of the inline entries.
    bool bindInlineAssets();

    std::vector<StringTableEntry> stringTableEntries;
    std::vector<U16stringTableEntry> wStringTableEntries;
    std::vector<ResourceType> resourceTypes;
    std::map<int32_t, InlineAssetDefinition> inlineAssets; ///< by index into `resourceTypes`
    std::vector<EnumValueEntry> enumValueEntries;
};

} // namespace morvane
