#include "exchange/formats/flatten/PaintTexture.h"

#include <lodepng.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <set>
#include <string_view>

#include "engine/math/Color.h"
#include "exchange/formats/flatten/FlatScene.h"

namespace formats {
namespace {

/// Passes of bleeding: each grows the charts by one pixel.
constexpr int kBleedPixels = 8;

/// The longest file name that the common file systems admit: 255 bytes, or on Windows 255 UTF-16 units. A texture's
/// name is ASCII, so either counts it alike.
constexpr std::size_t kLongestFileName = 255;
constexpr std::string_view kPaintSuffix = "_paint.png";
/// Room for the "_" and the number that tell apart two textures of one name: up to "_999".
constexpr std::size_t kCounterRoom = 4;

/// Linear colours, one per pixel, and whether a chart covers the pixel.
struct Canvas {
    int side;
    std::vector<std::array<float, 3>> colours;
    std::vector<bool> covered;

    explicit Canvas(int side)
        : side(side), colours(std::size_t(side) * std::size_t(side)), covered(colours.size(), false) {}
};

struct Corner {
    float x, y;
    std::array<float, 3> colour;
};

/// Fills the pixels whose centres lie in the triangle with its corners' colours, blended by barycentric weights.
void drawTriangle(Canvas& canvas, const Corner& a, const Corner& b, const Corner& c) {
    const float area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    if (!(std::abs(area) > 0)) return;
    const int x0 = std::max(0, int(std::floor(std::min({a.x, b.x, c.x}))));
    const int x1 = std::min(canvas.side - 1, int(std::ceil(std::max({a.x, b.x, c.x}))));
    const int y0 = std::max(0, int(std::floor(std::min({a.y, b.y, c.y}))));
    const int y1 = std::min(canvas.side - 1, int(std::ceil(std::max({a.y, b.y, c.y}))));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const float px = float(x) + 0.5f, py = float(y) + 0.5f;
            const float wa = ((b.x - px) * (c.y - py) - (c.x - px) * (b.y - py)) / area;
            const float wb = ((c.x - px) * (a.y - py) - (a.x - px) * (c.y - py)) / area;
            const float wc = 1 - wa - wb;
            if (wa < 0 || wb < 0 || wc < 0) continue;
            const std::size_t pixel = std::size_t(y) * std::size_t(canvas.side) + std::size_t(x);
            for (int k = 0; k < 3; ++k)
                canvas.colours[pixel][std::size_t(k)] =
                    wa * a.colour[std::size_t(k)] + wb * b.colour[std::size_t(k)] + wc * c.colour[std::size_t(k)];
            canvas.covered[pixel] = true;
        }
}

/// Gives each uncovered pixel beside a covered one the mean of its covered neighbours, `passes` times.
void bleed(Canvas& canvas, int passes) {
    const int side = canvas.side;
    for (int pass = 0; pass < passes; ++pass) {
        std::vector<bool> covered = canvas.covered;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const std::size_t pixel = std::size_t(y) * std::size_t(side) + std::size_t(x);
                if (canvas.covered[pixel]) continue;
                std::array<float, 3> sum{};
                int count = 0;
                for (const auto& [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= side || ny >= side) continue;
                    const std::size_t neighbour = std::size_t(ny) * std::size_t(side) + std::size_t(nx);
                    if (!canvas.covered[neighbour]) continue;
                    for (int k = 0; k < 3; ++k)
                        sum[std::size_t(k)] += canvas.colours[neighbour][std::size_t(k)];
                    ++count;
                }
                if (count == 0) continue;
                for (int k = 0; k < 3; ++k)
                    canvas.colours[pixel][std::size_t(k)] = sum[std::size_t(k)] / float(count);
                covered[pixel] = true;
            }
        canvas.covered = std::move(covered);
    }
}

std::array<float, 3> linearColour(const usd::Vec3f& colour, bool srgb) {
    std::array<float, 3> linear{colour[0], colour[1], colour[2]};
    if (srgb)
        for (float& channel : linear)
            channel = decodeSrgb(channel);
    return linear;
}

} // namespace

std::optional<std::vector<std::byte>> bakePaintTexture(const FlatScene& scene, std::size_t material, int side) {
    Canvas canvas(side);
    bool painted = false;
    for (const FlatMesh& mesh : scene.meshes) {
        if (mesh.material != material || mesh.cornerUvs.empty() || mesh.cornerColors.empty()) continue;
        painted = true;
        std::size_t first = 0;
        for (const std::int32_t count : mesh.faceCounts) {
            // A face lies in one UV tile, the one of its centre; the texture holds every tile's charts.
            float u = 0, v = 0;
            for (std::int32_t k = 0; k < count; ++k) {
                u += mesh.cornerUvs[first + std::size_t(k)][0] / float(count);
                v += mesh.cornerUvs[first + std::size_t(k)][1] / float(count);
            }
            const float tileU = std::floor(u), tileV = std::floor(v);
            const auto corner = [&](std::size_t c) {
                const usd::Vec2f& uv = mesh.cornerUvs[c];
                // V runs up in UV space and down the picture's rows.
                return Corner{.x = (uv[0] - tileU) * float(side),
                              .y = (1 - (uv[1] - tileV)) * float(side),
                              .colour = linearColour(mesh.cornerColors[c], scene.srgbColors)};
            };
            const Corner origin = corner(first);
            for (std::int32_t k = 1; k + 1 < count; ++k)
                drawTriangle(canvas, origin, corner(first + std::size_t(k)), corner(first + std::size_t(k) + 1));
            first += std::size_t(count);
        }
    }
    if (!painted) return std::nullopt;
    bleed(canvas, kBleedPixels);

    std::vector<unsigned char> pixels;
    pixels.reserve(canvas.colours.size() * 3);
    for (const std::array<float, 3>& colour : canvas.colours)
        for (const float channel : colour)
            pixels.push_back(
                static_cast<unsigned char>(std::lround(255 * morvane::linearToSrgb(std::clamp(channel, 0.0f, 1.0f)))));
    std::vector<unsigned char> png;
    if (lodepng::encode(png, pixels, unsigned(side), unsigned(side), LCT_RGB) != 0) return std::nullopt;
    const auto* bytes = reinterpret_cast<const std::byte*>(png.data());
    return std::vector<std::byte>(bytes, bytes + png.size());
}

std::vector<std::optional<PaintTextureFile>> paintTextureFiles(const FlatScene& scene, const std::string& stem) {
    std::vector<std::optional<PaintTextureFile>> files(scene.materials.size());
    std::set<std::string> used;
    for (std::size_t m = 0; m < scene.materials.size(); ++m) {
        if (!scene.materials[m].diffuseFromColor) continue;
        std::optional<std::vector<std::byte>> png = bakePaintTexture(scene, m);
        if (!png) continue;
        // A file name of letters, digits, "-" and "_" alone, which every reader finds beside the mesh file.
        std::string base = stem + "_" + scene.materials[m].name;
        for (char& c : base)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
        // A long stem or material name loses its end, so that the texture can be written beside a mesh file of any
        // name that the system admits.
        base.resize(std::min(base.size(), kLongestFileName - kPaintSuffix.size() - kCounterRoom));
        std::string name = base + std::string(kPaintSuffix);
        for (int n = 1; !used.insert(name).second; ++n)
            name = base + "_" + std::to_string(n) + std::string(kPaintSuffix);
        files[m] = PaintTextureFile{std::move(name), std::move(*png)};
    }
    return files;
}

} // namespace formats
