/*
 * Reads the older program's binary save file into a tree of records. The reflection tables tie the
 * names in the archive to members, and `readLegacySaveFile` walks the entries in their fixed
 * order: outer type, header, side tables where the version has them, then the tree. The side
 * tables register inline assets in memory, whose paths the resulting `PelagoSaveData` owns and
 * releases when it dies. They also give the context that later decoding of raw attribute bytes
 * needs, and restoring it is work for the main thread.
 */
#include "editor/files/legacy/LegacySaveFile.h"

#include "engine/core/InMemoryFile.h"
#include "engine/core/Log.h"
#include "engine/core/Utf16.h"
#include "engine/core/async/MainThread.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/reflect/BinaryArchiveReader.h"
#include "engine/reflect/RTTIBuilder.h"
#include "engine/reflect/RTTIRegistry.h"
#include "engine/reflect/SerializationContext.h"
#include "engine/reflect/SerializationContextPacket.h"
#include "engine/resource/ResMan.h"
#include "engine/resource/RestoreContext.h"

namespace zq {

// The strings here and in the tables below are the names stored in the files. A member may be
// renamed, its string may not.
MORVANE_REFLECT(PelagoSaveHeader, "PelagoSaveHeader") {
    type.value("Cookie", &PelagoSaveHeader::cookie);
    type.value("Version", &PelagoSaveHeader::version);
}

MORVANE_REFLECT(ObjectAttributeValue, "ObjectAttributeValue") {
    type.value("Name", &ObjectAttributeValue::name);
    // "Value" and "Value_uint8" fill different members, so the text of the one is never mistaken
    // for the archive bytes of the other.
    type.setOnly<std::string>("Value",
                              [](ObjectAttributeValue& value, std::string text) { value.text = std::move(text); });
    type.value("Value_uint8", &ObjectAttributeValue::bytes);
}

MORVANE_REFLECT(EntitySaveData, "EntitySaveData") {
    // The omitted default is the same -1 that the member starts with, so an entry that was left
    // out and a stored -1 come to the same.
    type.value("ID", &EntitySaveData::id).omitIfDefault(EntitySaveData::kNoId);
    type.value("EntityName", &EntitySaveData::entityName);
    type.value("Reinstantiate", &EntitySaveData::reinstantiate);
    type.value("ParentID", &EntitySaveData::parentId).omitIfDefault(EntitySaveData::kNoId);
    type.value("SavedAttributes", &EntitySaveData::savedAttributes);
}

MORVANE_REFLECT(SystemSaveData, "SystemSaveData") {
    type.value("SystemName", &SystemSaveData::systemName);
    type.value("SavedAttributes", &SystemSaveData::savedAttributes);
}

MORVANE_REFLECT(SculptStats, "SculptStats") {
    type.value("SecondsElapsed", &SculptStats::secondsElapsed);
    type.value("SecondsToolActive", &SculptStats::secondsToolActive);
    type.value("SecondsPerTool", &SculptStats::secondsPerTool);
    type.value("TotalUndos", &SculptStats::totalUndos);
    type.value("TotalRedos", &SculptStats::totalRedos);
}

// "Body" gives the display name "Body" and the entity names "Body Surface" and "Body Manip". The
// scene conversion finds a layer's entity by the manipulator name, so the suffix must match the
// files' entity names to the letter, space included.
void SculptSaveData::SavedLayer::setLayerName(const std::string& name) {
    displayName = utf8ToUtf16(name);
    surfaceEntityName = name + " Surface";
    manipEntityName = name + " Manip";
}

MORVANE_REFLECT(SculptSaveData::SavedLayer, "SculptSaveData::SavedLayer") {
    using Layer = SculptSaveData::SavedLayer;
    // One entry fills three members, which is why it goes through a setter and not to a member of
    // its own.
    type.setOnly<std::string>("LayerName", [](Layer& layer, const std::string& name) { layer.setLayerName(name); });
    type.value("DisplayName", &Layer::displayName);
    type.value("SurfaceEntityName", &Layer::surfaceEntityName);
    type.value("ManipEntityName", &Layer::manipEntityName);
    type.value("SaveFile", &Layer::saveFile);
    type.value("Position", &Layer::position);
    type.value("Orientation", &Layer::orientation);
    type.value("Scale", &Layer::scale);
    type.value("Metal", &Layer::metal);
    type.value("Emissive", &Layer::emissive);
    type.value("DiffuseLightStrength", &Layer::diffuseLightStrength);
    type.value("DiffuseColorStrength", &Layer::diffuseColorStrength);
    type.value("SpecularStrength", &Layer::specularStrength);
    type.value("AOStrength", &Layer::aoStrength);
    type.value("Roughness", &Layer::roughness);
    type.value("EmissiveStrength", &Layer::emissiveStrength);
    type.value("LayerData", &Layer::layerData);
}

MORVANE_REFLECT(SculptSaveData, "SculptSaveData") {
    type.value("Layers", &SculptSaveData::layers);
}

MORVANE_REFLECT(PelagoSaveData, "PelagoSaveData") {
    type.alias("VexaSaveData");
    type.value("Sculpt", &PelagoSaveData::sculpt);
    type.value("Stats", &PelagoSaveData::stats);
    type.value("Pose", &PelagoSaveData::pose);
    type.value("DisplayName", &PelagoSaveData::displayName);
    type.value("LODFile", &PelagoSaveData::lodFile);
    // No member takes this entry, but the table still names it with its type.
    type.removed<int32_t>("ScreenShotCount");
    type.value("EntityDatas", &PelagoSaveData::entityDatas);
    type.value("SystemDatas", &PelagoSaveData::systemDatas);
}

// The source must end up without paths, because its destructor releases every path it still holds
// and the assets now belong to the new object. The members are listed by hand, so a new one has to
// be added here too or it is lost in each move.
PelagoSaveData::PelagoSaveData(PelagoSaveData&& other) noexcept
    : header(other.header),
      context(std::move(other.context)),
      inMemoryPaths(std::exchange(other.inMemoryPaths, {})),
      sculpt(std::move(other.sculpt)),
      stats(std::move(other.stats)),
      pose(other.pose),
      displayName(std::move(other.displayName)),
      lodFile(std::move(other.lodFile)),
      entityDatas(std::move(other.entityDatas)),
      systemDatas(std::move(other.systemDatas)) {}

// Undoes the registrations recorded by `readSideTables`, also when reading fails later on. Whoever
// uses the inline assets must keep this object alive.
PelagoSaveData::~PelagoSaveData() {
    for (const Path& path : inMemoryPaths)
        InMemoryFile::releaseAsset(path);
}

namespace {

constexpr std::string_view kOuterTypeName = "SaveFile";
/// The first version whose files carry the side tables.
constexpr uint32_t kFirstVersionWithPacket = 1005;

/// The context of the side tables, whose resource references the resource manager makes. Main thread.
std::shared_ptr<const SerializationContext> restoredContext(const SerializationContextPacket& packet) {
    if (ResMan* resources = ResMan::instance()) return restoreContext(packet, *resources);
    // Without a resource manager no reference can be made; the records that need none still read.
    auto context = std::make_shared<SerializationContext>();
    context->restore(packet, [](std::string_view, const ResourceType&) { return Any(); });
    return context;
}

/// `restoredContext` on the main thread: at once there, and otherwise through its executor, blocking until it has run.
/// A restore that the main thread discards unrun leaves the context empty.
std::shared_ptr<const SerializationContext> restoredContextOnMainThread(const SerializationContextPacket& packet) {
    // Queuing the work and then waiting for it would block the main thread on a task that only it
    // can run.
    if (isMainThread()) return restoredContext(packet);
    std::shared_ptr<const SerializationContext> context;
    auto promise = std::make_shared<Promise<Unit>>();
    const Future<Unit> ran = promise->getFuture();
    // The references to `context` and `packet` point into this stack frame, which lasts because
    // the function waits below before it returns. The promise is fulfilled after the assignment,
    // so the waiting thread sees the finished context.
    mainThreadExecutor().add([&context, &packet, promise] {
        context = restoredContext(packet);
        promise->setValue();
    });
    waitFor(ran);
    return context ? context : std::make_shared<SerializationContext>();
}

/// Takes the tag and name of the next entry, which must be `name`.
bool nextEntryIs(BinaryArchiveReader& reader, std::string_view name) {
    // Consumes the tag and name even when they do not match, so a caller cannot try another name
    // on the same entry: the entries have to come in the expected order.
    std::string read;
    return reader.nextAttribute() && reader.read(read) && read == name;
}

/// The side tables, with the inline assets registered in memory; false, with none left registered, when an asset
/// names no resource.
bool readSideTables(BinaryArchiveReader& reader, PelagoSaveData& data) {
    SerializationContextPacket packet;
    if (!nextEntryIs(reader, "SerializationPacket") || !reader.read(packet) || !packet.bindInlineAssets()) return false;
    // Recorded as soon as the assets are bound and before the context is restored, so that the
    // destructor of `data` releases them whatever happens next. Resources that are not inline were
    // not registered and are left alone.
    for (const ResourceType& resource : packet.resourceTypes)
        if (resource.isInline) data.inMemoryPaths.push_back(resource.path);
    data.context = restoredContextOnMainThread(packet);
    return true;
}

} // namespace

ResultOf<PelagoSaveData> readLegacySaveFile(const Path& path) {
    // Read whole, so that a file that changes meanwhile cannot pull bytes from under the reader.
    const std::optional<std::string> bytes = path.readAll();
    if (!bytes) return Result::internalError("Bad path");
    // The reader works on a view of `bytes`, which must outlive it. The real version stands in the
    // header, which has to be read first.
    BinaryArchiveReader reader(std::as_bytes(std::span(*bytes)), BinaryArchiveReader::kVersionNotYetKnown);

    PelagoSaveData data;
    if (!reader.expectTypeName(kOuterTypeName)) return Result::internalError("SaveFile");
    if (!nextEntryIs(reader, "SaveHeader") || !reader.read(data.header)) return Result::internalError("SaveHeader");
    // Tested before the version, so that some other kind of file is not reported as a version
    // nobody knows. A header without the entry keeps 0xFFFFFFFF and fails here as well.
    if (data.header.cookie != PelagoSaveHeader::kCookie) return Result::internalError("Header cookie");
    // Both ends are accepted: 1000 and 1021 pass, 999 and 1022 give the version error.
    if (data.header.version < kOldestSaveFileVersion || data.header.version > kNewestSaveFileVersion)
        return LocId::format("Error.Version_d", data.header.version);
    // Must come before the side tables and the record tree, which are read under the file's own
    // version.
    reader.setVersion(data.header.version);

    // A file of version 1004 skips this and keeps a null context; from 1005 on the entry is
    // required.
    if (data.header.version >= kFirstVersionWithPacket && !readSideTables(reader, data))
        return Result::internalError("SerializationPacket");
    // Fills the object that already holds the header, context and paths; the class's table lists
    // none of these, so they stay as they are.
    if (!nextEntryIs(reader, "SaveData") || !reader.readAttributes(PelagoSaveData::rttiClass(), data))
        return Result::internalError("SaveData");
    // The outer object's end marker; what follows it, or its absence, does not matter.
    uint8_t end = 0;
    (void)reader.read(end);
    // The record cannot be copied, so it is moved out, and the destructor of the emptied local
    // releases nothing.
    return data;
}

} // namespace zq
