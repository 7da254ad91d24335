#include "engine/render/Renderable.h"

#include "engine/math/ViewCamera.h"

namespace morvane {
namespace {

constexpr int kPassShift = 28;
constexpr float kLargestDepthKey = 0xFFFFFF;
/// Things this far behind the camera, as a share of its range, still sort among themselves.
constexpr float kDepthMargin = 0.05f;
/// Maps the depths from `-kDepthMargin` to 1 onto the key's range; this rounded factor is what orders the keys.
constexpr float kDepthKeyScale = 0.952381f;

} // namespace

float Renderable::sortDepth(RenderPass pass, const ViewCamera& camera) const {
    if (bounds.isEmpty()) return 1;
    const float depth = dot(bounds.center() - camera.eyePose.position, camera.forward) / camera.farPlane;
    return pass < RenderPass::Transparent ? depth : 1 - depth;
}

DrawEntry DrawEntry::make(Renderable& renderable, RenderPass pass, const ViewCamera& camera) {
    const float depth = (renderable.sortDepth(pass, camera) + kDepthMargin) * kDepthKeyScale;
    const auto depthKey = static_cast<uint32_t>((depth > 0 ? saturate(depth) : 0) * kLargestDepthKey);
    return {&renderable, static_cast<uint32_t>(pass) << kPassShift | depthKey};
}

RenderPass DrawEntry::pass() const {
    return static_cast<RenderPass>(key >> kPassShift);
}

} // namespace morvane
