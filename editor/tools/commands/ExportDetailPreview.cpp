// While the pointer rests on an export-detail row, or its preview is switched on, each layer that the tools act on is
// outlined in the colour of its level of that detail, from the coarsest in blue to the finest in red.

#include "editor/document/instances/InstanceCache.h"
#include "editor/editing/Editor.h"
#include "editor/tools/Coordinator.h"
#include "engine/core/Clock.h"

#include <algorithm>

namespace zq {
namespace {

/// How long a request keeps the preview up; the rows ask again in every frame.
constexpr double kPreviewSeconds = 0.1;
constexpr int32_t kCoarsestLevel = -2;
/// From the coarsest level to the finest.
const color4 kLevelColors[] = {
    {0.2f, 0.4f, 1, 1}, {0.45f, 0.75f, 1, 1}, {1, 1, 1, 1}, {1, 0.7f, 0.3f, 1}, {1, 0.3f, 0.2f, 1}};

} // namespace

void Coordinator::updateExportDetailPreview(const Editor& editor, const ToolFrame& frame) {
    ExportDetailPreview& preview = m_exportDetailPreview;
    const double now = Clock::seconds();
    // When both rows ask in one frame, the UV detail is shown.
    if (frame.signals.isSet(Signal::PreviewExportTopoDetail)) preview = {.kind = 0, .until = now + kPreviewSeconds};
    if (frame.signals.isSet(Signal::PreviewExportUVDetail)) preview = {.kind = 1, .until = now + kPreviewSeconds};
    if (now >= preview.until) return;

    const NodeGraph& graph = editor.graph();
    const InstanceCache& cache = editor.instanceCache();
    for (int32_t i = 0; i < cache.count(); ++i) {
        if (!cache.formEntry[i] || !cache.active[i] || cache.hidden[i] || cache.localBounds[i].isEmpty()) continue;
        const NodeType type = graph.type(cache.node[i]);
        if (type != NodeType::Layer && type != NodeType::DynamicCsgTree) continue;
        const ExportDetail detail = graph.getExportDetail(cache.node[i]);
        const int32_t level = preview.kind == 0 ? detail.topoDetail : detail.uvDetail;
        const auto shade = size_t(std::clamp(level - kCoarsestLevel, 0, int32_t(std::size(kLevelColors)) - 1));
        m_visuals.wireBoxes.push_back(
            {.frame = cache.pose[i].toMatrix(), .box = cache.localBounds[i], .color = kLevelColors[shade]});
    }
}

} // namespace zq
