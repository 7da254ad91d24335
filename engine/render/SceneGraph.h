#pragma once

#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "engine/entity/System.h"
#include "engine/render/DebugLines.h"
#include "engine/render/ISceneGraphPlugin.h"
#include "engine/render/RenderFrameInfo.h"
#include "engine/render/lights/SceneLights.h"

namespace morvane {

using SceneViewList = std::vector<std::shared_ptr<SceneView>>;

/// Where an icon lies in an atlas of distances, which are above one half inside it.
struct AtlasIcon {
    const Texture* atlas = nullptr;
    /// Left, top, right and bottom, as texture coordinates.
    Vec4 rectangle;
};

/// Connects the renderers to the views. A frame is `collectDrawItems`, `renderViews`, the submission of its context,
/// each view's `releaseFrameResources`, and `endFrame`. Main thread.
class SceneGraph : public System<SceneGraph> {
public:
    SceneGraph() = default;
    ~SceneGraph() override;

    /// The plug-in stays its owner's. Hooks are called in the order of registration.
    void addPlugin(ISceneGraphPlugin& plugin);
    void removePlugin(ISceneGraphPlugin& plugin);
    std::span<ISceneGraphPlugin* const> plugins() const { return m_plugins; }

    /// The live record, from which every frame starts.
    RenderFrameInfo& renderSettings() { return m_renderSettings; }
    const RenderFrameInfo& renderSettings() const { return m_renderSettings; }

    /// Emptied at the end of every frame.
    SceneLights& lights() { return m_lights; }
    const SceneLights& lights() const { return m_lights; }

    /// Appends to each view's draw list and sorts it. The views that a view needs are inserted before it.
    void collectDrawItems(SceneViewList& views, const RenderFrameInfo& frame);
    /// The caller submits the result.
    [[nodiscard]] std::unique_ptr<RenderCommandContext> renderViews(const SceneViewList& views,
                                                                    const RenderFrameInfo& frame);
    /// All of a frame but `endFrame`.
    void drawViews(SceneViewList views, const RenderFrameInfo& frame);
    /// Calls every plug-in's `onFrameEnd`, and forgets the frame's lights.
    void endFrame();

    // The primitive drawer and the fonts stand above the scene graph, and fill these in while they run.
    DebugLineSink debugLines;
    std::function<AtlasIcon(char32_t codePoint)> findWallpaperIcon;

private:
    void insertSubViews(SceneViewList& views, const RenderFrameInfo& frame);

    std::vector<ISceneGraphPlugin*> m_plugins;
    RenderFrameInfo m_renderSettings;
    SceneLights m_lights;
};

} // namespace morvane
