/*
 * Translates between GLSL type names, bit-coded resource types and the renderer's texture kinds.
 * One table, built on first use by combining shapes with component types, serves both directions:
 * glslTypeName searches it by code and textureResourceTypeFromName by name. samplerRenderType
 * skips the table and reads the bits directly.
 */
#include "engine/shader/ProgramResourceType.h"

#include <algorithm>
#include <vector>

#include "engine/core/Assert.h"
#include "engine/core/Text.h"

namespace morvane {

using namespace ResourceType;

namespace {

struct NamedType {
    std::string name;
    ProgramResourceType code;
};

/// Every shape has a sampler and an image for each component type, and some a float shadow sampler.
std::vector<NamedType> listTextureTypes() {
    const struct {
        const char* suffix;
        ProgramResourceType bits;
        bool hasShadow;
    } shapes[] = {{"1D", k1D, true},
                  {"2D", k2D, true},
                  {"3D", k3D, false},
                  {"Cube", kCube, true},
                  {"1DArray", k1D | kArray, true},
                  {"2DArray", k2D | kArray, true},
                  {"CubeArray", kCube | kArray, true},
                  {"2DMS", k2D | kMultisample, false},
                  {"2DMSArray", k2D | kMultisample | kArray, false},
                  {"Buffer", kBuffer, false},
                  {"2DRect", k2D | kRectangle, true}};
    // The prefix that GLSL puts before the type name, with its bits. Float has neither, so a code
    // without kSigned and kUnsigned is a float type.
    const NamedType components[] = {{"", 0}, {"i", kSigned}, {"u", kUnsigned}};

    std::vector<NamedType> types;
    for (const auto& shape : shapes) {
        for (const auto& [prefix, bits] : components) {
            // For "u" and "2DArray" this gives "usampler2DArray" with 0x1 | 0x80 | 0x10 | 0x100 =
            // 0x191.
            types.push_back({prefix + "sampler" + shape.suffix, kSampler | bits | shape.bits});
            types.push_back({prefix + "image" + shape.suffix, kImage | bits | shape.bits});
        }
        if (shape.hasShadow) {
            types.push_back({std::string("sampler") + shape.suffix + "Shadow", kSampler | kShadow | shape.bits});
        }
    }
    return types;
}

// glslTypeName hands out views into these strings, so the table must stay unchanged once it is
// built.
const std::vector<NamedType>& textureTypes() {
    static const std::vector<NamedType> types = listTextureTypes();
    return types;
}

} // namespace

std::string_view glslTypeName(ProgramResourceType type) {
    // A whole code that the table does not hold, so it is answered before the search.
    if (type == kAccelerationStructure) return "accelerationStructureEXT";
    const auto found = std::ranges::find(textureTypes(), type, &NamedType::code);
    if (found != textureTypes().end()) return found->name;
    MORVANE_FAIL("Unknown ProgramResourceType");
    return "UNKNOWN";
}

std::optional<ProgramResourceType> textureResourceTypeFromName(std::string_view name) {
    for (const NamedType& type : textureTypes()) {
        if (equalsIgnoreCase(type.name, name)) return type.code;
    }
    return std::nullopt;
}

TextureType samplerRenderType(ProgramResourceType type) {
    // Must come before the switch: kBuffer lies outside kDimensionMask, so samplerBuffer, 0x801,
    // would pass for 1D.
    if (type & kBuffer) {
        MORVANE_FAIL("Unknown sampler->Render type");
        return TextureType::k2d;
    }
    const bool isArray = type & kArray;
    // Multisample, rectangle, shadow and component bits are dropped: sampler2DRect, 0x1011, masks
    // to 0x10 and gives k2d.
    switch (type & kDimensionMask) {
        case k1D: return isArray ? TextureType::k1dArray : TextureType::k1d;
        case k2D: return isArray ? TextureType::k2dArray : TextureType::k2d;
        case k3D: return TextureType::k3d;
        default: return isArray ? TextureType::kCubeMapArray : TextureType::kCubeMap;
    }
}

} // namespace morvane
