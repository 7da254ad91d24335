/*
 * Draws one shape into a square RGBA image by marching a ray per pixel through its distance
 * function. The camera is placed from the bounding box, so shapes of different sizes fill the
 * picture alike. Each ray steps forward by the distance read at its current point until it hits,
 * leaves the shape's surroundings or runs out of steps; a hit is shaded from a normal sampled out
 * of the same distance function.
 */
#include "generators/shape_catalogue/Thumbnail.h"

#include <algorithm>
#include <cmath>

namespace morvane::catalogue {

namespace {

constexpr int kMarchSteps = 96;
constexpr float kHitDistance = 0.02f;
constexpr float kFieldOfView = 0.6f;
const Vec3 kBackground(0.86f, 0.87f, 0.89f);
const Vec3 kClay(0.78f, 0.62f, 0.48f);

// Six distance samples give the gradient by central differences; normalize makes dividing by twice
// the step unnecessary.
Vec3 normalAt(const GeneratedShape& shape, Vec3 point, float step) {
    const Vec3 dx(step, 0, 0), dy(0, step, 0), dz(0, 0, step);
    return normalize(Vec3(shape.distance(point + dx) - shape.distance(point - dx),
                          shape.distance(point + dy) - shape.distance(point - dy),
                          shape.distance(point + dz) - shape.distance(point - dz)));
}

} // namespace

Image renderThumbnail(const GeneratedShape& shape, uint32_t size) {
    Image image({.format = PixelFormat::RGBA8, .width = size, .height = size});
    const std::span<uint8_t> pixels = image.channels<uint8_t>();
    const Aabb3f box = shape.bounds();
    const Vec3 centre = (box.min + box.max) * 0.5f;
    const float radius = length(box.max - box.min) * 0.5f;
    const Vec3 forward = normalize(Vec3(-0.55f, 0.85f, -0.45f));
    const Vec3 right = normalize(cross(forward, Vec3(0, 0, 1)));
    const Vec3 up = cross(right, forward);
    // With radius 10 the eye stands about 33.9 away, just beyond the 33.8 at which the bounding
    // sphere would touch the picture's edges.
    const float distance = radius / std::tan(kFieldOfView / 2) * 1.05f;
    const Vec3 eye = centre - forward * distance;
    const Vec3 light = normalize(Vec3(0.4f, -0.5f, 0.8f));
    for (uint32_t row = 0; row < size; ++row)
        for (uint32_t column = 0; column < size; ++column) {
            const float u = (float(column) + 0.5f) / float(size) * 2 - 1;
            const float v = 1 - (float(row) + 0.5f) / float(size) * 2;
            const Vec3 ray = normalize(forward + (right * u + up * v) * std::tan(kFieldOfView / 2));
            // Starts 1.1 radii before the centre, so no steps are spent on the empty space near
            // the eye.
            float travelled = distance - radius * 1.1f;
            Vec3 colour = kBackground;
            for (int step = 0; step < kMarchSteps && travelled < distance + radius * 1.1f; ++step) {
                const Vec3 point = eye + ray * travelled;
                const float d = shape.distance(point);
                // The tolerance grows with the shape: 0.02 at radius 50.
                if (d < kHitDistance * radius * 0.01f + 0.01f) {
                    const Vec3 normal = normalAt(shape, point, std::max(0.05f, radius * 0.002f));
                    const float diffuse = std::max(0.0f, dot(normal, light));
                    const float rim = std::pow(1 - std::abs(dot(normal, ray)), 3.0f) * 0.25f;
                    colour = kClay * (0.35f + 0.65f * diffuse) + Vec3(rim);
                    break;
                }
                travelled += std::max(d, 0.01f);
            }
            uint8_t* pixel = &pixels[(size_t(row) * size + column) * 4];
            for (int c = 0; c < 3; ++c)
                pixel[c] = uint8_t(std::clamp(colour[c], 0.0f, 1.0f) * 255 + 0.5f);
            pixel[3] = 255;
        }
    return image;
}

} // namespace morvane::catalogue
