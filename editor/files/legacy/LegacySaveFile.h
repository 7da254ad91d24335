#pragma once

#include "engine/core/Namespaces.h"
#include "engine/core/Path.h"
#include "engine/core/Result.h"
#include "engine/math/Pose.h"
#include "engine/reflect/RTTIObject.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace morvane {
class SerializationContext;
}

// The save file of the older program, ".sculpt": one binary archive holding a header, the archive's side tables and a
// tree of the records below. It is only ever read.

namespace zq {

struct PelagoSaveHeader : RTTIStruct {
    MORVANE_RTTI_STRUCT(PelagoSaveHeader, RTTIStruct);

    static constexpr uint32_t kCookie = 0x0BADBEEF;

    uint32_t cookie = 0xFFFFFFFF;
    uint32_t version = 0xFFFFFFFF;
};

/// One attribute of an entity's component: its value in the archive form of its type, without tag or name.
struct ObjectAttributeValue : RTTIStruct {
    MORVANE_RTTI_STRUCT(ObjectAttributeValue, RTTIStruct);

    ObjectAttributeValue() = default;
    ObjectAttributeValue(ObjectAttributeValue&&) = default;
    ObjectAttributeValue& operator=(ObjectAttributeValue&&) = default;

    std::string name;
    /// From the entry "Value" of the oldest files.
    std::string text;
    std::vector<uint8_t> bytes;
};

/// By component name; the entity's own attributes are under the empty name.
using SavedAttributes = std::map<std::string, std::vector<ObjectAttributeValue>>;

struct EntitySaveData : RTTIStruct {
    MORVANE_RTTI_STRUCT(EntitySaveData, RTTIStruct);

    static constexpr int64_t kNoId = -1;

    EntitySaveData() = default;
    EntitySaveData(EntitySaveData&&) = default;
    EntitySaveData& operator=(EntitySaveData&&) = default;

    int64_t id = kNoId;
    std::string entityName;
    bool reinstantiate = false;
    int64_t parentId = kNoId;
    SavedAttributes savedAttributes;
};

struct SystemSaveData : RTTIStruct {
    MORVANE_RTTI_STRUCT(SystemSaveData, RTTIStruct);

    SystemSaveData() = default;
    SystemSaveData(SystemSaveData&&) = default;
    SystemSaveData& operator=(SystemSaveData&&) = default;

    std::string systemName;
    std::vector<ObjectAttributeValue> savedAttributes;
};

struct SculptStats : RTTIStruct {
    MORVANE_RTTI_STRUCT(SculptStats, RTTIStruct);

    float secondsElapsed = 0;
    float secondsToolActive = 0;
    std::map<std::string, float> secondsPerTool;
    uint64_t totalUndos = 0;
    uint64_t totalRedos = 0;
};

struct SculptSaveData : RTTIStruct {
    MORVANE_RTTI_STRUCT(SculptSaveData, RTTIStruct);

    /// One sculpt layer. The files of the oldest program name it once, and the names of its entities follow.
    struct SavedLayer : RTTIStruct {
        MORVANE_RTTI_STRUCT(SavedLayer, RTTIStruct);

        /// DisplayName, and the names of the layer's surface and manipulator entities.
        void setLayerName(const std::string& name);

        std::u16string displayName;
        std::string surfaceEntityName;
        std::string manipEntityName;
        std::string saveFile;
        /// These three start at zero, as in a layer that a sequence creates.
        Vec3 position{0};
        Quat orientation{0, 0, 0, 0};
        float scale = 0;
        bool metal = false;
        bool emissive = false;
        float diffuseLightStrength = 1.0f;
        float diffuseColorStrength = 1.0f;
        float specularStrength = 0.1f;
        float aoStrength = 1.0f;
        float roughness = 0.3f;
        float emissiveStrength = 0.5f;
        /// The bytes of one layer file.
        std::vector<uint8_t> layerData;
    };

    std::vector<SavedLayer> layers;
};

/// The record tree of a save file. Its inline assets are registered in memory while it lives.
struct PelagoSaveData : RTTIStruct {
    MORVANE_RTTI_STRUCT(PelagoSaveData, RTTIStruct);

    PelagoSaveData() = default;
    PelagoSaveData(PelagoSaveData&& other) noexcept;
    PelagoSaveData& operator=(PelagoSaveData&&) = delete;
    ~PelagoSaveData();

    PelagoSaveHeader header;
    /// Empty for files before version 1005.
    std::shared_ptr<const morvane::SerializationContext> context;
    std::vector<Path> inMemoryPaths;

    SculptSaveData sculpt;
    SculptStats stats;
    Pose pose;
    std::string displayName;
    std::string lodFile;
    std::vector<EntitySaveData> entityDatas;
    std::vector<SystemSaveData> systemDatas;
};

/// The versions that the reader accepts.
inline constexpr uint32_t kOldestSaveFileVersion = 1000;
inline constexpr uint32_t kNewestSaveFileVersion = 1021;

/// Reads a ".sculpt" file. Any thread: the side tables' resources are restored on the main thread, which a reader on
/// another thread waits for, so the main thread must go on draining its executor meanwhile. A damaged file gives an
/// internal error named after the part that failed, "Error.Version_d" for a version outside those above, and nothing
/// else.
ResultOf<PelagoSaveData> readLegacySaveFile(const Path& path);

} // namespace zq
