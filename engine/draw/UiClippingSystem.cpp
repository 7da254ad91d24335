/*
 * Gathers the boxes of a frame in clipSpaces and gives shaders one matrix for each, in the same
 * order, so that a box's place in the list is its clip id. Boxes are added first; the first upload
 * or bind then fixes them in a buffer, and clear() drops both for the next frame.
 */
#include "engine/draw/UiClippingSystem.h"

#include <algorithm>

#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/RenderDeviceSystem.h"

namespace morvane {
namespace {

const DependsOn<UiClippingSystem, RenderDeviceSystem> dependencies;

// A scale of zero sends every point to the centre of the cube, where no comparison with -1 or 1
// cuts it off.
constexpr Mat4 kEverythingInside = Mat4::fromScale({});

/// Maps the box onto the cube from -1 to 1.
Mat4 cubeFromWorld(const OrientedBox3& box) {
    if (box.isDegenerate()) return kEverythingInside;
    // The inverse of the matrix that takes the cube to the box. With a half extent of 2 around a
    // centre of 5, x = 7 becomes 7 / 2 - 5 / 2 = 1, the cube's face.
    const Mat3 linear = inverse(box.axes * Mat3::diagonal(box.halfExtents));
    return Mat4(linear, -(linear * box.center));
}

} // namespace

uint16_t UiClippingSystem::updateClipSpaces(std::span<const Rect2f> boxes, float halfDepth) {
    const auto first = uint16_t(clipSpaces.size());
    // A box turned inside out, say from 5 to 3, gets the half extent max(-2, 0) / 2 = 0 instead of
    // a negative one.
    for (const Rect2f& box : boxes)
        clipSpaces.push_back(
            {.center = {box.center(), 0}, .halfExtents = {max(box.max - box.min, Vec2()) / 2, halfDepth}});
    return first;
}

void UiClippingSystem::uploadClipSpaces(RenderCommandContext& context) {
    if (!m_buffer.empty()) return;
    // Without boxes the buffer still holds one matrix, which lets everything through.
    std::vector<Mat4> matrices(std::max<size_t>(clipSpaces.size(), 1), kEverythingInside);
    std::ranges::transform(clipSpaces, matrices.begin(), cubeFromWorld);
    m_buffer = Buffer(context.device(), {.size = matrices.size() * sizeof(Mat4), .flags = BufferFlags::HostVisible},
                      matrices.data(), &context);
}

void UiClippingSystem::bindClipSpaces(RenderCommandContext& context) {
    uploadClipSpaces(context);
    context.bindBuffer(context.device().storageBufferSlot("Buffer_UiClipSpaces"), &m_buffer);
}

void UiClippingSystem::clear() {
    // An existing buffer makes uploadClipSpaces return early, so it has to go together with the
    // boxes it was made from.
    m_buffer = {};
    clipSpaces.clear();
}

} // namespace morvane
