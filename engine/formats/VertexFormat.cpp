/*
 * Builds vertex layouts attribute by attribute, interns them and writes the matching GLSL inputs.
 * Each addAttribute call takes the next location and the current stride as offset, so the order of
 * calls is the memory layout. finalize then swaps a finished description for a shared, lasting
 * pointer, which standardVertexFormat keeps for the built-in formats.
 */
#include "engine/formats/VertexFormat.h"

#include <deque>
#include <iterator>
#include <mutex>

#include "engine/core/Assert.h"

namespace morvane {
namespace {

using enum DataType;

// The offsets come out as 0, 12, 16, 20 and 24, for a stride of 32 bytes. Skinned appends its
// weights at 32 and its indices at 40, for a stride of 44.
VertexFormat withRigidAttributes(std::string name) {
    return VertexFormat(std::move(name))
        .addAttribute("a_position", kFloat, 3)
        .addAttribute("a_normal", kShort, 2, true)
        .addAttribute("a_tangent", kShort, 2, true)
        .addAttribute("a_color", kUnsignedByte, 4, true)
        .addAttribute("a_texcoords", kHalfFloat, 4);
}

VertexFormat skinnedFormat() {
    return withRigidAttributes("Skinned")
        .addAttribute("a_weights", kHalfFloat, 4)
        .addAttribute("a_indices", kUnsignedByte, 4);
}

VertexFormat avatarSkinnedFormat() {
    VertexFormat format("AvatarSkinned");
    for (const char* name : {"a_position", "a_normal", "a_tangent", "a_texcoords", "a_weights", "a_indicies"}) {
        format.addAttribute(name, kFloat, 4);
    }
    return format;
}

/// Every interned format, in order of interning. Entries live for the run.
std::deque<VertexFormat>& vertexFormatRegistry() {
    // A deque never moves its elements when it grows at the end, so pointers handed out earlier
    // stay valid.
    static std::deque<VertexFormat> registry;
    return registry;
}

} // namespace

VertexFormat::VertexFormat(std::string name, uint8_t baseLocation)
    : m_name(std::move(name)), m_baseLocation(baseLocation) {}

VertexFormat& VertexFormat::addAttribute(std::string name, DataType type, int32_t componentCount, bool normalized) {
    const bool known =
        MORVANE_VERIFY(type >= kByte && type <= kFloat, "Unknown vertex attribute type {:#x}", static_cast<int>(type));
    const auto location = static_cast<uint8_t>(m_baseLocation + m_attributes.size());
    m_attributes.push_back({.name = std::move(name),
                            .type = type,
                            .location = location,
                            .normalized = normalized,
                            .offset = static_cast<uint16_t>(m_stride),
                            .componentCount = componentCount});
    // An attribute of unknown type still takes a location but no space, so the next one shares its
    // offset.
    if (known) m_stride += componentCount * dataTypeSize(type);
    // The mask has 32 bits, so locations must stay below 32.
    m_locationMask |= 1u << location;
    return *this;
}

const VertexFormat* VertexFormat::finalize() const {
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    // Equal names and attributes give the same pointer, so interned formats can be compared by
    // address.
    for (const VertexFormat& format : vertexFormatRegistry()) {
        if (format.m_name == m_name && format.m_attributes == m_attributes) return &format;
    }
    return &vertexFormatRegistry().emplace_back(*this);
}

std::string VertexFormat::glslAttributeType(const VertexAttribute& attribute) {
    // Normalized integers reach the shader as fractions: a_normal, two normalized shorts, becomes
    // vec2, while a_indices, four plain unsigned bytes, becomes uvec4.
    const DataType type = attribute.normalized ? kFloat : attribute.type;
    const bool isSigned = type == kByte || type == kShort || type == kInt;
    const bool isUnsigned = type == kUnsignedByte || type == kUnsignedShort || type == kUnsignedInt;
    if (attribute.componentCount == 1) return isSigned ? "int" : isUnsigned ? "uint" : "float";
    return fmt::format("{}{}", isSigned ? "ivec" : isUnsigned ? "uvec" : "vec", attribute.componentCount);
}

std::string VertexFormat::glslInputDeclarations() const {
    std::string text;
    for (const VertexAttribute& attribute : m_attributes) {
        text += fmt::format("layout (location = {}) in {} {};\n", attribute.location, glslAttributeType(attribute),
                            attribute.name);
    }
    return text;
}

const VertexFormat* standardVertexFormat(VertexType type) {
    // The order must follow the values of VertexType, which index this array. It is filled once,
    // on the first call.
    static const VertexFormat* const formats[] = {withRigidAttributes("Rigid").finalize(), skinnedFormat().finalize(),
                                                  avatarSkinnedFormat().finalize()};
    const auto index = static_cast<size_t>(type);
    return index < std::size(formats) ? formats[index] : nullptr;
}

} // namespace morvane
