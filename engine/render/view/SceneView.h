#pragma once

#include <array>
#include <memory>
#include <span>
#include <vector>

#include "engine/formats/PixelFormat.h"
#include "engine/gpu/PixelRect.h"
#include "engine/math/ViewCamera.h"
#include "engine/reflect/RTTIObject.h"
#include "engine/render/Renderable.h"
#include "engine/render/lights/EnvironmentMaps.h"
#include "engine/shader/ShaderBranch.h"

namespace morvane {

class Buffer;
class RenderTarget;
class Texture;
class SceneGraph;
struct DepthPyramid;
struct SettingsUniforms;
struct StudioShadowUniforms;

struct ViewEye {
    PixelRect viewport;
    ViewCamera camera;
};

/// The images that the ray tracer renders a view into, all of one size, the eyes' pictures side by side: storage
/// images that the trace programs write and read and the view's blit reads, named by `RayTraceTextureSet::Target`.
/// Twin of the images of data/shaders/sculpt/RayTraceCommon.inl.
struct RayTraceTextureSet {
    /// "rayTraceAlbedo", "rayTraceImage", "rayTraceNormal", "rayTraceID", "rayTraceAO", "rayTraceShadows",
    /// "rayTraceAccum", "rayTraceCount" and "rayTraceAltView": the last holds the mean of the samples so far, a picture
    /// that can be shown at any time without waiting for the next sample.
    enum Target { Albedo, Image, Normal, Id, Occlusion, Shadows, Accumulation, Count, AltView, TargetCount };

    uint32_t width = 0;
    uint32_t height = 0;
    std::array<std::shared_ptr<Texture>, TargetCount> textures;
    /// The value of `rayTraceTextureGeneration` when they were made; 0 while there are none.
    uint32_t generation = 0;

    bool empty() const { return !textures[Image]; }
    const std::shared_ptr<Texture>& operator[](Target target) const { return textures[target]; }
    /// The format that a target is made with; the device may store it in a wider one.
    static PixelFormat formatOf(Target target);
    /// The shadows hold a band of rows for each studio light, each band as many rows as the image rounded up to
    /// whole tiles of eight.
    static uint32_t shadowBandRows(uint32_t height) { return (height + 7) / 8 * 8; }
    static uint32_t heightOf(Target target, uint32_t height);
    /// The device memory that a set of this size takes.
    static uint64_t bytesFor(uint32_t width, uint32_t height);
};

/// How many sets of ray-trace textures the views have made, in all. Any thread.
uint32_t rayTraceTextureGeneration();

/// What the ray tracer keeps of a view from one frame to the next; it alone gives it its meaning.
struct RayTraceState {
    virtual ~RayTraceState() = default;
};

/// Renders the scene from one place into one target, on `gRenderDevice`. Its owner points it with `setCamera` before
/// every frame and hands it to the `SceneGraph`. Main thread.
class SceneView : public RTTIObject {
    MORVANE_RTTI_OBJECT(SceneView, RTTIObject);

    SceneView(const SceneView&) = delete;
    SceneView& operator=(const SceneView&) = delete;

    /// One camera over the whole target, which stays the caller's and outlives the frame.
    void setCamera(RenderTarget* target, const ViewCamera& camera);
    void setCamera(RenderTarget* target, const ViewCamera& eyeCamera, const ViewCamera& cullCamera, PixelRect viewport,
                   const ViewCamera& primaryCamera);
    void setCameras(RenderTarget* target, std::vector<ViewEye> eyes, const ViewCamera& cullCamera,
                    const ViewEye& primaryEye);
    /// From now on the view keeps this size, and its picture is scaled to whatever target it gets.
    void setFixedSize(uint32_t width, uint32_t height);

    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    RenderTarget* outputTarget() const { return m_outputTarget; }
    std::span<const ViewEye> eyes() const { return m_eyes; }
    /// The factor for the instance count of a draw.
    uint32_t eyeCount() const { return static_cast<uint32_t>(m_eyes.size()); }
    const ViewCamera& cullCamera() const { return m_cullCamera; }
    /// The eye of the user, even in a shadow view, so that every view picks the same level of detail.
    const ViewEye& primaryEye() const { return m_primaryEye; }
    bool isShadowView() const { return (requiredFlags & RenderableFlags::CastsShadow) != RenderableFlags::None; }
    /// The view draws nothing this frame, as a light's view whose map was drawn in an earlier one.
    virtual bool drawsNothing() const { return false; }

    /// One for each eye, or none.
    virtual std::span<DepthPyramid> depthPyramids() { return {}; }
    /// The branches that a technique built on `shadeSurface` needs for this frame: `Lit_Dynamic` and `Debug`.
    virtual BranchMask shadingBranches(const RenderFrameInfo& frame) const { return 0; }

    /// Opening a render pass resets the viewports; this sets the eyes' again.
    void setViewports(RenderCommandContext& context) const;
    /// For each eye, the pixels of its viewport that a box of the world covers, widened by `margin` pixels; empty
    /// rectangles at the viewport's corner where none. A box with infinite extents, or reaching behind the eye, covers
    /// the whole viewport.
    std::vector<PixelRect> pixelsCovering(const Aabb3f& box, int margin) const;
    /// The union of a member box of the renderables in the draw list, such as `&Renderable::objectBounds`.
    Aabb3f drawnBounds(Aabb3f Renderable::* box) const;
    void bindEnvironmentTextures(RenderCommandContext& context, const RenderFrameInfo& frame) const;
    /// Also lets the lazy pose follow the first eye.
    void fillSettingsUniforms(const RenderFrameInfo& frame, SettingsUniforms& block);

    // A frame calls these in this order.
    /// Appends the views that must be rendered before this one.
    virtual void collectSubViews(std::vector<std::shared_ptr<SceneView>>& views, const RenderFrameInfo& frame,
                                 const SceneGraph& graph) {}
    virtual void beginFrame(const RenderFrameInfo& frame) {}
    virtual void _renderView(RenderCommandContext& context, const SceneGraph& graph, const RenderFrameInfo& frame) = 0;
    virtual void endFrame(const RenderFrameInfo& frame) {}
    /// After the frame has been submitted. It empties the draw list.
    virtual void releaseFrameResources() { drawList.clear(); }

    virtual void setAmbientOcclusion(bool enabled) {}

    /// What draws a ray-traced picture in the opaque pass says so. That picture has its own occlusion, which the view's
    /// screen-space occlusion would darken twice; each frame's opaque pass starts without it.
    void markTracedPicture() { m_tracedPicture = true; }
    bool showsTracedPicture() const { return m_tracedPicture; }

    /// New ray-trace textures of this size in place of the view's, and the generation that they take; 0, with none,
    /// when the device has no memory for them.
    uint32_t createRayTraceTextures(uint32_t width, uint32_t height);
    void releaseRayTraceTextures() { rayTraceTextures = {}; }

    /// The view draws what carries all these flags, in these passes.
    RenderableFlags requiredFlags;
    PassMask passMask;
    /// How many times the screen area of the frame's `lodTargetScreenArea` a cell of a sculpted surface may cover in
    /// this view: more takes coarser cells, as a studio light's map does while its casters change.
    float lodAreaScale = 1;
    /// In the order of the passes.
    std::vector<DrawEntry> drawList;
    /// Empty while the view is not ray-traced; then of the view's size. A view that the ray tracer may show holds them.
    RayTraceTextureSet rayTraceTextures;
    /// Null until the ray tracer, or a view of its own, makes it.
    std::unique_ptr<RayTraceState> rayTraceState;

protected:
    SceneView(RenderableFlags requiredFlags, PassMask passMask);

    virtual void onResize() {}

    bool admits(RenderPass pass, const RenderFrameInfo& frame) const;
    std::span<const DrawEntry> entriesOf(RenderPass pass) const;
    /// Draws the entries of a pass between the plug-ins' hooks, if the view and the frame admit the pass. A pass
    /// without entries calls no hooks unless it says so.
    void drawPass(RenderCommandContext& context, const SceneGraph& graph, const RenderFrameInfo& frame, RenderPass pass,
                  bool hooksWithoutEntries = false);
    /// Also uploads the studio lights' shadow maps, or none.
    void uploadSettings(RenderCommandContext& context, const SettingsUniforms& block,
                        const StudioShadowUniforms* studioShadows = nullptr) const;

private:
    void resize(uint32_t width, uint32_t height);
    void followWithLazyPose(const Pose& eye, float radius);

    bool m_fixedSize = false;
    bool m_tracedPicture = false;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    RenderTarget* m_outputTarget = nullptr;
    ViewCamera m_cullCamera;
    ViewEye m_primaryEye;
    std::vector<ViewEye> m_eyes;
    Pose m_lazyPose;
    EnvironmentBinding m_environment;
    int m_settingsSlot;
    int m_studioShadowsSlot;
};

} // namespace morvane
