#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/formats/DataType.h"

namespace morvane {

struct VertexAttribute {
    std::string name;
    DataType type;
    uint8_t location;
    /// Integer data is read as floating point in [0, 1] or [-1, 1].
    bool normalized;
    uint16_t offset;
    int32_t componentCount;

    bool operator==(const VertexAttribute&) const = default;
};

/// The layout of one vertex stream. Attributes follow each other without padding.
///
///     const VertexFormat* format = VertexFormat("Line").addAttribute("a_position", DataType::kFloat, 3).finalize();
class VertexFormat {
public:
    explicit VertexFormat(std::string name, uint8_t baseLocation = 0);

    VertexFormat& addAttribute(std::string name, DataType type, int32_t componentCount, bool normalized = false);

    /// The one shared copy of this layout, which lives as long as the process, so formats compare by address.
    const VertexFormat* finalize() const;

    const std::string& name() const { return m_name; }
    const std::vector<VertexAttribute>& attributes() const { return m_attributes; }
    uint32_t locationMask() const { return m_locationMask; }
    uint32_t stride() const { return m_stride; }

    static std::string glslAttributeType(const VertexAttribute& attribute);
    /// One `in` declaration for each attribute.
    std::string glslInputDeclarations() const;

private:
    std::string m_name;
    std::vector<VertexAttribute> m_attributes;
    uint32_t m_locationMask = 0;
    uint32_t m_stride = 0;
    uint8_t m_baseLocation;
};

/// The layouts of mesh vertices.
enum class VertexType : int32_t { Rigid, Skinned, AvatarSkinned };

/// Null for a value that names no vertex type.
const VertexFormat* standardVertexFormat(VertexType type);

} // namespace morvane
