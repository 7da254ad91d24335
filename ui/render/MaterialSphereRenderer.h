#pragma once

#include <array>
#include <functional>
#include <unordered_map>
#include <vector>

#include "engine/core/async/Future.h"
#include "engine/gpu/program/Technique.h"
#include "engine/math/Aabb.h"
#include "engine/math/Color.h"
#include "engine/math/Pose.h"
#include "engine/render/ISceneGraphPlugin.h"
#include "sculpt/render/SculptLayerInstance.h"

namespace morvane {

class RenderDevice;
class UiClippingSystem;

struct MaterialSphereInstance {
    Pose pose;
    SculptMaterialParams material;
    uint32_t portalId = 0;
    /// Of the UI clipping system's clip spaces, or 0xFFFF for none.
    uint32_t clipIndex = 0xFFFF;
};
static_assert(sizeof(MaterialSphereInstance) == 92);

/// The block "Uniform_MaterialSphere": three studio lights that show a material from its lit side.
struct MaterialSphereLights {
    struct Light {
        Vec3 direction;
        color3 color;
        float wrap = 0;
    };
    int32_t count = 3;
    std::array<Light, 3> lights = {{{{-0.42319480f, -0.67202187f, 0.60769469f}, {1, 1, 1}, 1},
                                    {{0.02429821f, 0.99422503f, 0.10452847f}, {0.19f, 0.19f, 0.19f}, 15},
                                    {{0.67025274f, 0.37371689f, 0.64116848f}, {0.25f, 0.25f, 0.25f}, 2}}};
    uint32_t unused[2] = {};
};
static_assert(sizeof(MaterialSphereLights) == 96);

/// Draws a lit sphere for each material swatch of the interface, inside its panel, in the scene's panels or on the
/// logical screen. The material panels register the frame's materials by key before the swatches are added; both
/// last one frame. Main thread.
class MaterialSphereRenderer : public ISceneGraphPlugin, public Renderable {
public:
    MaterialSphereRenderer(RenderDevice& device, UiClippingSystem* clipping);

    /// By the material store's handle: those of the interface being built.
    std::unordered_map<uint64_t, SculptMaterialParams> materials;
    std::vector<MaterialSphereInstance> spheres3d;
    std::vector<MaterialSphereInstance> spheresLogical;
    const MaterialSphereLights lights;

    /// A sphere of 0.8 times the box's smallest half extent, whose centre lies that far behind the box's centre along
    /// -z. A material that was not registered this frame is reported, and shows nothing.
    void addSphere(const Pose& widgetPose, bool onLogicalScreen, const Aabb3f& box, uint64_t materialKey,
                   uint16_t portalId, uint16_t clipIndex);
    /// Empties the lists and starts the next interface's registrations; those of the interface just drawn are kept
    /// for `drawAgain`.
    void clearFrame();
    /// Empties the lists only: the interface being built keeps what it has registered.
    void clearDrawn();
    /// Runs `draw`, which draws the last interface again, over that interface's registrations.
    void drawAgain(const std::function<void()>& draw);

    void collectRenderables(const RenderFrameInfo& frame, std::vector<Renderable*>& renderables) override;
    void upload(RenderCommandContext& context, const RenderFrameInfo& frame) override;
    void render(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame, RenderPass pass) override;
    /// First in its pass, so that what a panel lays over a swatch blends with it.
    float sortDepth(RenderPass pass, const ViewCamera& camera) const override { return -1; }
    /// With the view block of the pass bound.
    void drawSpheres(RenderCommandContext& context, uint32_t eyes, const std::vector<MaterialSphereInstance>& list);

private:
    RenderDevice& m_device;
    UiClippingSystem* m_clipping;
    Future<const ShaderTechnique*> m_pending;
    const ShaderTechnique* m_technique = nullptr;
    int m_instancesSlot;
    int m_lightsSlot;
    std::unordered_map<uint64_t, SculptMaterialParams> m_drawnMaterials;
};

} // namespace morvane
