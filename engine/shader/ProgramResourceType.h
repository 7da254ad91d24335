#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/formats/TextureType.h"

namespace morvane {

/// A GLSL opaque type, spelled from the bits of `ResourceType`.
using ProgramResourceType = int32_t;

namespace ResourceType {
inline constexpr ProgramResourceType kSampler = 0x1, kImage = 0x2;
inline constexpr ProgramResourceType k1D = 0x00, k2D = 0x10, k3D = 0x20, kCube = 0x30, kDimensionMask = 0x30;
inline constexpr ProgramResourceType kSigned = 0x40, kUnsigned = 0x80;
inline constexpr ProgramResourceType kArray = 0x100, kMultisample = 0x200, kShadow = 0x400;
inline constexpr ProgramResourceType kBuffer = 0x800, kRectangle = 0x1000;

// Whole codes rather than bits.
inline constexpr ProgramResourceType kBlock = 3;
inline constexpr ProgramResourceType kAccelerationStructure = 5;
} // namespace ResourceType

/// A code that names no GLSL type asserts and gives "UNKNOWN".
std::string_view glslTypeName(ProgramResourceType type);

/// The sampler or image type of that name, whatever its case.
std::optional<ProgramResourceType> textureResourceTypeFromName(std::string_view name);

/// The kind of texture that a sampler or image of this type reads.
TextureType samplerRenderType(ProgramResourceType type);

} // namespace morvane
