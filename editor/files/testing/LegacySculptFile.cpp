/*
 * Lays out the bytes of an old sculpt file that a test describes as an OldScene. The header,
 * layers and entities are written as named entries with end() after each run of them, and the
 * scene's version decides which optional parts are present.
 */
#include "editor/files/testing/LegacySculptFile.h"

namespace zq::test {

ArchiveBytes& ArchiveBytes::text(std::string_view text) {
    raw(uint16_t(0xFFFF));
    // A 16-bit length of 0xFFFF says that a 32-bit one follows, so a text of exactly 65,535 bytes
    // already takes the long form.
    if (text.size() < 0xFFFF)
        raw(uint16_t(text.size()));
    else
        raw(uint16_t(0xFFFF)).raw(uint32_t(text.size()));
    m_text += text;
    return *this;
}

ArchiveBytes& ArchiveBytes::bytes(std::string_view bytes) {
    raw(uint32_t(bytes.size()));
    m_text += bytes;
    return *this;
}

std::string poseBytes(const morvane::Pose& pose, uint32_t version) {
    ArchiveBytes bytes;
    bytes.raw(pose.position.x).raw(pose.position.y).raw(pose.position.z);
    bytes.raw(pose.rotation.w).raw(pose.rotation.x).raw(pose.rotation.y).raw(pose.rotation.z).raw(pose.scale);
    // These two floats go before the integer that version 1001 brought, so the order of the two
    // checks is part of the format.
    if (version >= 1019) bytes.raw(0.0f).raw(0.0f);
    if (version >= 1001) bytes.raw(uint32_t(0));
    return bytes.str();
}

std::string sculptFile(const OldScene& scene) {
    ArchiveBytes file;
    file.text("SaveFile").entry("SaveHeader");
    file.entry("Cookie").raw(uint32_t(0x0BADBEEF)).entry("Version").raw(scene.version).end();
    if (scene.version >= 1005) file.entry("SerializationPacket").append(scene.packetEntries).end();
    file.entry("SaveData").append(scene.extraEntries);
    file.entry("Sculpt").entry("Layers").raw(uint32_t(scene.layers.size()));
    for (const OldLayer& layer : scene.layers)
        file.entry("LayerName").text(layer.name).entry("LayerData").bytes(layer.data).end();
    file.end();
    file.entry("EntityDatas").raw(uint32_t(scene.entities.size()));
    for (const OldEntity& entity : scene.entities) {
        file.entry("ID").raw(entity.id).entry("EntityName").text(entity.name);
        if (entity.parent) file.entry("ParentID").raw(*entity.parent);
        if (entity.pose || entity.poseBytes) {
            file.entry("SavedAttributes").raw(uint32_t(1)).raw(uint8_t(0xD4)).text("").raw(uint32_t(1));
            file.entry("Name").text("Pose").entry("Value_uint8");
            // Bytes given by the test win over the pose, which lets it store a record that
            // poseBytes() would not write.
            file.bytes(entity.poseBytes ? *entity.poseBytes : poseBytes(*entity.pose, scene.version)).end();
        }
        file.end();
    }
    file.end();
    if (scene.finalByte) file.end();
    return file.str();
}

} // namespace zq::test
