// Writes the studio that lights the scene by default: a soft grey room with three large soft boxes, as cube maps of
// half floats. The specular map's levels run from a mirror's reflection to the roughest surface, each filtered with
// the GGX lobe of its roughness (the "preconvolved" folder), or are plain averages of the level above ("mipmapped").
// The irradiance map gives what a white matt surface of each direction receives.
//
// Directions are in the maps' own space, which has Y up; the renderer turns the world's Z up into it.

#include <Imath/half.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "engine/core/Path.h"
#include "engine/image/DdsFile.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr int kFaces = 6;
constexpr int kSpecularSize = 128;
constexpr int kIrradianceSize = 32;

struct Vec3 {
    float x = 0, y = 0, z = 0;
};
Vec3 operator+(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 operator*(Vec3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 normalize(Vec3 v) {
    return v * (1 / std::sqrt(dot(v, v)));
}
float smoothstep(float edge0, float edge1, float x) {
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

/// A glowing rectangle on the inside of the room, seen as a direction and two half extents in radians.
struct SoftBox {
    float azimuth;   ///< Radians about Y, from -Z towards +X.
    float elevation; ///< Radians above the horizon.
    float halfWidth;
    float halfHeight;
    Vec3 radiance;
};

/// Front is -Z, where the viewer of a default scene looks from. The key sits high on the right, a long fill on the
/// left, and a narrow strip behind gives the rim.
const std::array<SoftBox, 4> kSoftBoxes = {{
    {0.6f, 0.75f, 0.42f, 0.30f, {1.9f, 1.86f, 1.8f}},
    {-1.45f, 0.25f, 0.22f, 0.55f, {0.7f, 0.72f, 0.76f}},
    {2.9f, 0.35f, 0.09f, 0.60f, {1.6f, 1.6f, 1.65f}},
    {0.0f, 1.45f, 0.50f, 0.50f, {0.45f, 0.45f, 0.45f}},
}};

Vec3 directionOf(float azimuth, float elevation) {
    return {std::cos(elevation) * std::sin(azimuth), std::sin(elevation), -std::cos(elevation) * std::cos(azimuth)};
}

/// The room itself: a floor that fades into walls that brighten towards the ceiling.
Vec3 roomRadiance(Vec3 d) {
    const float up = d.y;
    const float wall = 0.06f + 0.07f * smoothstep(-0.1f, 0.9f, up);
    const float floor = 0.035f;
    const float level = up < 0 ? floor + (wall - floor) * smoothstep(-0.25f, 0.0f, up) : wall;
    return {level, level * 1.0f, level * 1.03f};
}

Vec3 radiance(Vec3 d) {
    Vec3 sum = roomRadiance(d);
    for (const SoftBox& box : kSoftBoxes) {
        const Vec3 centre = directionOf(box.azimuth, box.elevation);
        const float facing = dot(d, centre);
        if (facing <= 0) continue;
        const Vec3 side = normalize(cross(Vec3{0, 1, 0}, centre * -1.0f));
        const Vec3 rise = cross(centre * -1.0f, side);
        // Angles across the box's face, with edges a little soft so that reflections do not alias.
        const float across = std::atan2(dot(d, side), facing);
        const float along = std::atan2(dot(d, rise), facing);
        const float inside = (1 - smoothstep(box.halfWidth * 0.85f, box.halfWidth, std::abs(across))) *
                             (1 - smoothstep(box.halfHeight * 0.85f, box.halfHeight, std::abs(along)));
        sum = sum + box.radiance * inside;
    }
    return sum;
}

/// The direction through a texel of a cube face, in the order +X, -X, +Y, -Y, +Z, -Z.
Vec3 cubeDirection(int face, float s, float t) {
    const float sc = 2 * s - 1;
    const float tc = 2 * t - 1;
    switch (face) {
        case 0: return normalize({1, -tc, -sc});
        case 1: return normalize({-1, -tc, sc});
        case 2: return normalize({sc, 1, tc});
        case 3: return normalize({sc, -1, -tc});
        case 4: return normalize({sc, -tc, 1});
        default: return normalize({-sc, -tc, -1});
    }
}

/// A low-discrepancy point in the unit square.
std::array<float, 2> hammersley(uint32_t i, uint32_t count) {
    uint32_t bits = i;
    bits = (bits << 16) | (bits >> 16);
    bits = ((bits & 0x55555555u) << 1) | ((bits & 0xAAAAAAAAu) >> 1);
    bits = ((bits & 0x33333333u) << 2) | ((bits & 0xCCCCCCCCu) >> 2);
    bits = ((bits & 0x0F0F0F0Fu) << 4) | ((bits & 0xF0F0F0F0u) >> 4);
    bits = ((bits & 0x00FF00FFu) << 8) | ((bits & 0xFF00FF00u) >> 8);
    return {(static_cast<float>(i) + 0.5f) / static_cast<float>(count), static_cast<float>(bits) * 2.3283064e-10f};
}

void basisAround(Vec3 n, Vec3& tangent, Vec3& bitangent) {
    const Vec3 helper = std::abs(n.y) < 0.99f ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
    tangent = normalize(cross(helper, n));
    bitangent = cross(n, tangent);
}

/// The reflection of a surface of this roughness, seen head on, after Karis, "Real Shading in Unreal Engine 4" (2013).
Vec3 prefilteredRadiance(Vec3 n, float roughness, uint32_t samples) {
    const float alpha = roughness * roughness;
    Vec3 tangent, bitangent;
    basisAround(n, tangent, bitangent);
    Vec3 sum;
    float weights = 0;
    for (uint32_t i = 0; i < samples; ++i) {
        const auto [u, v] = hammersley(i, samples);
        const float phi = 2 * kPi * v;
        const float cosTheta = std::sqrt((1 - u) / (1 + (alpha * alpha - 1) * u));
        const float sinTheta = std::sqrt(1 - cosTheta * cosTheta);
        const Vec3 h = tangent * (sinTheta * std::cos(phi)) + bitangent * (sinTheta * std::sin(phi)) + n * cosTheta;
        const Vec3 l = h * (2 * dot(n, h)) + n * -1.0f;
        const float weight = dot(n, l);
        if (weight <= 0) continue;
        sum = sum + radiance(normalize(l)) * weight;
        weights += weight;
    }
    return sum * (1 / weights);
}

/// Cosine-weighted, and divided by pi, so that a uniform room of radiance 1 gives 1.
Vec3 irradiance(Vec3 n, uint32_t samples) {
    Vec3 tangent, bitangent;
    basisAround(n, tangent, bitangent);
    Vec3 sum;
    for (uint32_t i = 0; i < samples; ++i) {
        const auto [u, v] = hammersley(i, samples);
        const float r = std::sqrt(u);
        const float phi = 2 * kPi * v;
        const Vec3 l = tangent * (r * std::cos(phi)) + bitangent * (r * std::sin(phi)) + n * std::sqrt(1 - u);
        sum = sum + radiance(l);
    }
    return sum * (1.0f / static_cast<float>(samples));
}

/// One face's levels, largest first, four half floats to a texel.
using Level = std::vector<Imath::half>;

template <class Shade>
Level shadeLevel(int face, int size, Shade shade) {
    Level texels(static_cast<size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const Vec3 colour = shade(cubeDirection(face, (x + 0.5f) / size, (y + 0.5f) / size));
            Imath::half* texel = &texels[(static_cast<size_t>(y) * size + x) * 4];
            texel[0] = colour.x;
            texel[1] = colour.y;
            texel[2] = colour.z;
            texel[3] = 1.0f;
        }
    }
    return texels;
}

/// The mirror level, four samples to a texel so that the boxes' edges stay smooth.
Level mirrorLevel(int face, int size) {
    Level texels(static_cast<size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            Vec3 sum;
            for (const auto& [dx, dy] : {std::pair{0.25f, 0.25f}, {0.75f, 0.25f}, {0.25f, 0.75f}, {0.75f, 0.75f}})
                sum = sum + radiance(cubeDirection(face, (x + dx) / size, (y + dy) / size));
            Imath::half* texel = &texels[(static_cast<size_t>(y) * size + x) * 4];
            texel[0] = sum.x / 4;
            texel[1] = sum.y / 4;
            texel[2] = sum.z / 4;
            texel[3] = 1.0f;
        }
    }
    return texels;
}

Level averageDown(const Level& above, int size) {
    const int half = size / 2;
    Level texels(static_cast<size_t>(half) * half * 4);
    for (int y = 0; y < half; ++y) {
        for (int x = 0; x < half; ++x) {
            for (int c = 0; c < 4; ++c) {
                float sum = 0;
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx)
                        sum += above[((static_cast<size_t>(2 * y + dy) * size) + 2 * x + dx) * 4 + c];
                }
                texels[(static_cast<size_t>(y) * half + x) * 4 + c] = sum / 4;
            }
        }
    }
    return texels;
}

int levelCount(int size) {
    int levels = 1;
    while (size > 1) {
        size /= 2;
        ++levels;
    }
    return levels;
}

/// Faces one after another, each with its levels.
bool writeCubeDds(const std::string& path, int size, const std::vector<std::vector<Level>>& faces) {
    const auto extent = static_cast<uint32_t>(size);
    morvane::Image image({.format = morvane::PixelFormat::RGBA16F,
                          .width = extent,
                          .height = extent,
                          .faces = kFaces,
                          .levels = static_cast<uint32_t>(faces.front().size())});
    for (uint32_t face = 0; face < kFaces; ++face) {
        for (uint32_t level = 0; level < image.levels(); ++level) {
            const auto texels = std::as_bytes(std::span(faces[face][level]));
            std::ranges::copy(texels, image.bytes(face, level).begin());
        }
    }
    const morvane::Result written = morvane::writeDds(image, morvane::Path::external(path));
    if (!written) std::fprintf(stderr, "Cannot write %s\n", path.c_str());
    return bool(written);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) return EXIT_FAILURE;
    const std::string folder = std::string(argv[1]) + "/assets/raw/big-ibl/";
    constexpr uint32_t kIrradianceSamples = 2048;
    constexpr uint32_t kSpecularSamples = 512;

    std::vector<std::vector<Level>> irradianceFaces(kFaces), preconvolved(kFaces), mipmapped(kFaces);
    const int levels = levelCount(kSpecularSize);
    for (int face = 0; face < kFaces; ++face) {
        irradianceFaces[face].push_back(
            shadeLevel(face, kIrradianceSize, [](Vec3 n) { return irradiance(n, kIrradianceSamples); }));
        preconvolved[face].push_back(mirrorLevel(face, kSpecularSize));
        mipmapped[face].push_back(preconvolved[face].front());
        for (int level = 1; level < levels; ++level) {
            const int size = kSpecularSize >> level;
            const float roughness = static_cast<float>(level) / static_cast<float>(levels - 1);
            preconvolved[face].push_back(shadeLevel(
                face, size, [roughness](Vec3 n) { return prefilteredRadiance(n, roughness, kSpecularSamples); }));
            mipmapped[face].push_back(averageDown(mipmapped[face].back(), size * 2));
        }
    }
    const bool written =
        writeCubeDds(folder + "preconvolved/Studio 06_irradiance.DDS", kIrradianceSize, irradianceFaces) &&
        writeCubeDds(folder + "preconvolved/Studio 06_specular.DDS", kSpecularSize, preconvolved) &&
        writeCubeDds(folder + "mipmapped/Studio 06_irradiance.DDS", kIrradianceSize, irradianceFaces) &&
        writeCubeDds(folder + "mipmapped/Studio 06_specular.DDS", kSpecularSize, mipmapped);
    return written ? EXIT_SUCCESS : EXIT_FAILURE;
}
