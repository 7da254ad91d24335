#pragma once

#include "engine/math/Pose.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// Save files of the older program, written byte by byte from the layout of that format.

namespace zq::test {

/// Appends the values of the binary archive, little-endian.
class ArchiveBytes {
public:
    template <class T>
    ArchiveBytes& raw(T value) {
        static_assert(std::is_trivially_copyable_v<T>);
        const auto* bytes = reinterpret_cast<const char*>(&value);
        m_text.append(bytes, sizeof(T));
        return *this;
    }
    ArchiveBytes& text(std::string_view text);
    ArchiveBytes& bytes(std::string_view bytes);
    ArchiveBytes& entry(std::string_view name) { return raw(uint8_t(0xD4)).text(name); }
    ArchiveBytes& end() { return raw(uint8_t(0xC8)); }
    ArchiveBytes& append(std::string_view bytes) {
        m_text += bytes;
        return *this;
    }
    const std::string& str() const { return m_text; }

private:
    std::string m_text;
};

/// A pose as a file of `version` stores it.
std::string poseBytes(const morvane::Pose& pose, uint32_t version);

struct OldEntity {
    int64_t id;
    std::string name;
    std::optional<int64_t> parent;
    std::optional<morvane::Pose> pose;
    /// The "Pose" attribute's bytes as stored, in place of those of `pose`.
    std::optional<std::string> poseBytes;
};

struct OldLayer {
    std::string name;
    /// A layer file as the document's container holds it.
    std::string data;
};

struct OldScene {
    uint32_t version = 1021;
    std::vector<OldEntity> entities;
    std::vector<OldLayer> layers;
    /// Written into the data record before its other entries.
    std::string extraEntries;
    /// Written into the side tables' record.
    std::string packetEntries;
    bool finalByte = true;
};

/// The whole save file of the scene.
std::string sculptFile(const OldScene& scene);

} // namespace zq::test
