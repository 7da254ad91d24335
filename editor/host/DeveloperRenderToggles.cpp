/*
 * Holds the process-wide developer switches and turns them into settings for one frame. One
 * function writes the level-of-detail and light changes into a frame record, the other packs the
 * debug drawing switches into a flag word. Neither changes the switches.
 */
#include "editor/host/DeveloperRenderToggles.h"

#include "engine/render/RenderFrameInfo.h"

namespace zq {

DeveloperRenderToggles& developerRenderToggles() {
    static DeveloperRenderToggles toggles;
    return toggles;
}

void applyDeveloperRenderToggles(const DeveloperRenderToggles& toggles, RenderFrameInfo& frame) {
    // Linear between the two bounds: with 50 and 70, a factor of 0.5 gives 60. The factor is not
    // clamped here.
    frame.lodTargetScreenArea = toggles.lodLowBound + (toggles.lodHighBound - toggles.lodLowBound) * frame.lodFactor;
    if (toggles.overrideLod) {
        frame.overrideLod = true;
        frame.overrideLodLevel = toggles.overrideLodLevel;
    }
    constexpr color3 kBlack{0, 0, 0};
    // Black is only written, never undone, so a light comes back only if the next frame's record
    // starts with its own colours.
    if (toggles.noSun) frame.globalLightDiffuseColor = frame.globalLightSpecularColor = kBlack;
    if (toggles.noDiffuse) frame.globalLightDiffuseColor = kBlack;
    if (toggles.noSpecular) frame.globalLightSpecularColor = kBlack;
    if (toggles.noAmbientIbl) frame.studioLighting.iblAmbientTint = kBlack;
    if (toggles.noSpecularIbl) frame.studioLighting.iblSpecularTint = kBlack;
}

SculptDebugFlags sculptDebugFlags(const DeveloperRenderToggles& toggles, bool noSculpt) {
    SculptDebugFlags flags = SculptDebugFlags::None;
    const auto set = [&](bool on, SculptDebugFlags flag) {
        if (on) flags |= flag;
    };
    set(toggles.layerBounds, SculptDebugFlags::LayerBounds);
    set(toggles.blockRefCounts, SculptDebugFlags::BlockRefCounts);
    set(toggles.octree, SculptDebugFlags::Octree);
    set(noSculpt, SculptDebugFlags::NoSculpt);
    set(toggles.batchBounds, SculptDebugFlags::BatchBounds);
    set(toggles.wireframe, SculptDebugFlags::Wireframe);
    return flags;
}

} // namespace zq
