/*
 * Turns the renderables that plug-ins offer into a sorted draw list for each view, then records
 * all the views into one command context. Collecting has to come before rendering, because it also
 * puts the sub-views into the list that rendering walks. Plug-ins and views are walked in list
 * order at every stage, so registration order decides both the hook order and how equal sort keys
 * fall.
 */
#include "engine/render/SceneGraph.h"

#include <algorithm>

#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/RenderDeviceSystem.h"
#include "engine/render/view/SceneView.h"

namespace morvane {
namespace {

const Uses<SceneGraph, RenderDeviceSystem> uses;

constexpr color4 kCullingBoundsColor = {1, 0.5f, 0};

void enterRenderable(SceneView& view, Renderable& renderable) {
    const PassMask passes = renderable.passes & view.passMask;
    // Every required flag must be set: with two required, a renderable that has one of them is
    // left out.
    if (passes == 0 || (renderable.flags & view.requiredFlags) != view.requiredFlags) return;

    const bool mayCull = (renderable.flags & RenderableFlags::NeverCulled) == RenderableFlags::None;
    if (mayCull && !view.cullCamera().worldFrustum.intersects(renderable.bounds)) return;

    for (uint32_t index = 0; index < kRenderPassCount; ++index) {
        const auto pass = static_cast<RenderPass>(index);
        if (passes & passBits(pass)) view.drawList.push_back(DrawEntry::make(renderable, pass, view.cullCamera()));
    }
}

/// Entries with equal keys keep the order of their collection, so that overlays do not flicker.
void sortDrawList(std::vector<DrawEntry>& entries) {
    std::vector<std::pair<uint32_t, uint32_t>> order;
    order.reserve(entries.size());
    for (uint32_t i = 0; i < entries.size(); ++i)
        order.emplace_back(entries[i].key, i);
    // Pairs compare by key, then by index, which makes an unstable sort keep the collected order:
    // keys 5, 3, 5 give (3,1), (5,0), (5,2).
    std::ranges::sort(order);

    // The copy is needed because the transform overwrites entries that later places may still
    // read.
    const std::vector<DrawEntry> collected = entries;
    std::ranges::transform(order, entries.begin(), [&](const auto& place) { return collected[place.second]; });
}

} // namespace

SceneGraph::~SceneGraph() {
    for (ISceneGraphPlugin* plugin : m_plugins)
        plugin->m_graph = nullptr;
}

void SceneGraph::addPlugin(ISceneGraphPlugin& plugin) {
    // Adding a plug-in again to the same graph moves it to the end instead of listing it twice.
    if (plugin.m_graph) plugin.m_graph->removePlugin(plugin);
    plugin.m_graph = this;
    m_plugins.push_back(&plugin);
}

void SceneGraph::removePlugin(ISceneGraphPlugin& plugin) {
    // A plug-in registered with another graph is not found here, and keeps its pointer to that
    // graph.
    if (std::erase(m_plugins, &plugin) > 0) plugin.m_graph = nullptr;
}

void SceneGraph::insertSubViews(SceneViewList& views, const RenderFrameInfo& frame) {
    SceneViewList expanded;
    for (std::shared_ptr<SceneView>& view : views) {
        view->collectSubViews(expanded, frame, *this);
        expanded.push_back(std::move(view));
    }
    views = std::move(expanded);
}

void SceneGraph::collectDrawItems(SceneViewList& views, const RenderFrameInfo& frame) {
    insertSubViews(views, frame);

    std::vector<Renderable*> renderables;
    for (ISceneGraphPlugin* plugin : m_plugins) {
        renderables.clear();
        plugin->collectRenderables(frame, renderables);
        for (Renderable* renderable : renderables) {
            // Drawn before the views test the bounds, so culled renderables show their boxes too,
            // once each however many views there are.
            if (frame.showCullingBounds) drawDebugBox(debugLines, Mat4(), renderable->bounds, kCullingBoundsColor);
            for (const auto& view : views)
                enterRenderable(*view, *renderable);
        }
    }

    for (const auto& view : views)
        sortDrawList(view->drawList);
}

std::unique_ptr<RenderCommandContext> SceneGraph::renderViews(const SceneViewList& views,
                                                              const RenderFrameInfo& frame) {
    auto context = gRenderDevice->beginRenderContext("renderViews");
    for (ISceneGraphPlugin* plugin : m_plugins)
        plugin->upload(*context, frame);
    for (const auto& view : views)
        view->beginFrame(frame);

    for (const auto& view : views) {
        for (ISceneGraphPlugin* plugin : m_plugins)
            plugin->prepareView(*context, *view, frame);
        view->_renderView(*context, *this, frame);
        for (ISceneGraphPlugin* plugin : m_plugins)
            plugin->finishView(*context, *view, frame);
    }

    for (const auto& view : views)
        view->endFrame(frame);
    for (ISceneGraphPlugin* plugin : m_plugins)
        plugin->onViewsRendered(*context);
    return context;
}

// The list is taken by value, so the inserted sub-views do not reach the caller's list.
void SceneGraph::drawViews(SceneViewList views, const RenderFrameInfo& frame) {
    collectDrawItems(views, frame);
    gRenderDevice->submit(renderViews(views, frame));
    for (const auto& view : views)
        view->releaseFrameResources();
}

void SceneGraph::endFrame() {
    auto context = gRenderDevice->beginRenderContext("EndFrame");
    for (ISceneGraphPlugin* plugin : m_plugins)
        plugin->onFrameEnd(*context);
    // Cleared after the hooks, which can still read the frame's lights through the graph.
    m_lights = {};
    context->barrier();
    gRenderDevice->submit(std::move(context));
}

} // namespace morvane
