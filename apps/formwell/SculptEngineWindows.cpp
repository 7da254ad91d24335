/*
 * Reads the sculpt engine's counters and prints them as Dear ImGui rows, keeping nothing between
 * frames. Each draw looks up the system or the renderer again and shows a line of text when what
 * it needs is absent. The memory window turns block counts into bytes and then adds the GPU rows;
 * the statistics window goes from totals to single levels.
 */
#include "apps/formwell/SculptEngineWindows.h"

#include <imgui.h>

#include "engine/devui/ImGuiText.h"
#include "engine/devui/profiling/PoolBars.h"
#include "sculpt/render/SculptGpuMemory.h"
#include "sculpt/render/SculptSurfaceRenderer.h"
#include "sculpt/volume/SculptAllocator.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "sculpt/volume/runtime/SculptSystem.h"

namespace zq {
namespace {

// The label is a format text with two places, for the size and then the capacity.
void drawPool(const char* label, const SculptBlockAllocator& pool) {
    const SculptBlockAllocator::Occupancy occupancy = pool.occupancy();
    // The product is taken in 64 bits, however narrow the counts are: 70000 elements of 65536
    // bytes make 4587520000, more than 32 bits hold.
    drawPoolRow(label, PoolBarKind::Cpu, uint64_t{occupancy.used} * occupancy.elementSize,
                uint64_t{occupancy.capacity} * occupancy.elementSize);
}

} // namespace

void drawSculptMemoryUsage() {
    const SculptSystem* sculpt = SculptSystem::instance();
    // A missing system and a system without a manager end in the same message.
    const SculptLayerManager* manager = sculpt ? sculpt->manager() : nullptr;
    if (!manager) {
        ImGui::TextUnformatted("The sculpt engine is not running");
        return;
    }
    // The pools are dereferenced unchecked, so a manager that is handed out must already have
    // them.
    const SculptAllocator& pools = *manager->pools();
    drawPool("SDFBlock Allocator size {} MB (capacity {} MB)", pools.records());
    drawPool("IsoBlock Allocator size {} MB (capacity {} MB)", pools.isoBlocks());
    drawPool("ColorBlock Allocator size {} MB (capacity {} MB)", pools.colorBlocks());
    drawPool("CompressedColorBlock Allocator size {} MB (capacity {} MB)", pools.compressedColorBlocks());
    for (const SculptMemoryRow& row : sculptGpuMemoryRows(*manager, SculptSurfaceRenderer::instance()))
        drawPoolRow(row.label, PoolBarKind::Gpu, row.size, row.capacity);
}

void drawSculptRenderingStats() {
    const SculptSurfaceRenderer* renderer = SculptSurfaceRenderer::instance();
    if (!renderer) {
        ImGui::TextUnformatted("The sculpt surface renderer is not running");
        return;
    }
    // Copied once, so the totals and the levels below come from the same reading.
    const SculptSurfaceStatistics statistics = renderer->lastViewStatistics();
    imguiTextFmt("Total draws: {}", statistics.draws());
    imguiTextFmt("Total vertices: {}", statistics.totalVertices());
    imguiTextFmt("Total triangles: {}", statistics.totalTriangles());
    imguiTextFmt("Num blocks frustum culled: {}", statistics.frustumCulled);
    imguiTextFmt("Num blocks backface culled: {}", statistics.backfaceCulled);
    imguiTextFmt("Num blocks hiz culled: {}", statistics.hizCulled);
    ImGui::Separator();
    // The coarsest first.
    for (size_t level = SculptSurfaceStatistics::kLevels; level-- > 0;) {
        // The loop tests the unsigned level before lowering it, so the body never sees a wrapped
        // index: three levels would give 2, 1, 0.
        imguiTextFmt("LOD {}", level);
        imguiTextFmt("    Blocks Drawn: {}", statistics.blocks[level]);
        imguiTextFmt("    Transition Blocks Drawn: {}", statistics.transitionBlocks[level]);
        imguiTextFmt("    Vertices Drawn: {}", statistics.vertices[level]);
        imguiTextFmt("    Triangles Drawn: {}", statistics.triangles[level]);
    }
}

} // namespace zq
