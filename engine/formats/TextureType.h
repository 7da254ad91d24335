#pragma once

#include <cstdint>
#include <string_view>

namespace morvane {

/// The kind of a texture, and the kind that a shader's sampler or image expects.
enum class TextureType : int32_t {
    k1d,
    k1dArray,
    k2d,
    k2dArray,
    k2dMultisample,
    k2dMultisampleArray,
    k3d,
    kCubeMap,
    kCubeMapArray,
};

constexpr std::string_view textureTypeName(TextureType type) {
    constexpr std::string_view kNames[] = {
        "1d", "1dArray", "2d", "2dArray", "2dMultisample", "2dMultisampleArray", "3d", "CubeMap", "CubeMapArray"};
    return kNames[static_cast<int32_t>(type)];
}

} // namespace morvane
