/*
 * Draws the GPU memory section of the developer interface with Dear ImGui: bars for pages and
 * allocations, a filterable table, a budget table and a list of heaps. Apart from the budget
 * table, each view takes a fresh GpuMemoryReport per call, so nothing drawn in one frame refers to
 * the report of another. What lasts between frames is file-level state: the checkbox, the filter
 * text and the pending tooltip. The pages view steps through columns without setting them up, so
 * its caller must have opened two, while the two tables open and close their own.
 */
#include "engine/devui/gpu/GpuMemoryWindows.h"

#include <algorithm>
#include <array>
#include <string>

#include <imgui.h>

#include "engine/core/Hash.h"
#include "engine/core/Text.h"
#include "engine/devui/ImGuiText.h"
#include "engine/gpu/GpuMemoryReport.h"
#include "engine/math/Color.h"

namespace morvane {
namespace {

/// 2 pixels per MiB: a page of 256 MiB is 512 pixels wide.
constexpr double kPixelsPerByte = 1.0 / double(1 << 19);
constexpr ImU32 kPageColor = IM_COL32(26, 26, 26, 255);
/// A tooltip stays for this many frames after the mouse leaves its bar, so that it does not flicker between bars.
constexpr int kTooltipFrames = 2;
constexpr size_t kFilterCapacity = 512;

bool showDedicatedAllocations = true;
// Null-terminated text that ImGui edits in place, so at most 511 characters fit beside the
// terminator.
std::array<char, kFilterCapacity> allocationFilter{};

// The allocation under the mouse, copied by value because the report it came from is gone by the
// next frame, when the tooltip is still drawn. A framesLeft of 0 means that none is pending and a
// bar may claim it.
struct PendingTooltip {
    uint32_t id = 0;
    std::string name;
    uint64_t size = 0;
    int framesLeft = 0;
} tooltip;

// Fractions of a pixel are kept, so that neighbouring allocations stay in proportion: 256 KiB
// gives 0.5. Widening slivers is left to the drawing code.
float barWidth(uint64_t bytes) {
    return float(double(bytes) * kPixelsPerByte);
}

/// The same for the same name in every run, between cyan and violet.
ImU32 allocationColor(std::string_view name) {
    // Names that differ only in case share a colour, since the hash ignores case.
    const color4 colour = debugColorFromId(hashCaseInsensitive(name), 1);
    return ImGui::ColorConvertFloat4ToU32({colour.r, colour.g, colour.b, colour.a});
}

/// Reserves a line for a bar of `width` pixels and returns its corners.
std::pair<ImVec2, ImVec2> reserveBar(float width) {
    // Taken before Dummy, which moves the cursor on. Drawing into a draw list does not advance the
    // layout, so Dummy is what claims the space.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float height = ImGui::GetTextLineHeight();
    ImGui::Dummy({std::max(width, 1.0f), height});
    return {origin, {origin.x + width, origin.y + height}};
}

// Fills at least one pixel, so that a 100 KiB allocation, 0.2 pixels wide, can still be seen. The
// first hovered bar claims the tooltip for 2 frames, this one and the next; until those are used
// up no other bar can replace it.
void drawAllocationBar(ImDrawList& drawList, ImVec2 from, ImVec2 to, const GpuMemorySnapshot::Allocation& allocation) {
    drawList.AddRectFilled(from, {std::max(to.x, from.x + 1), to.y}, allocationColor(allocation.name));
    if (tooltip.framesLeft == 0 && ImGui::IsMouseHoveringRect(from, to)) {
        tooltip = {allocation.id, allocation.name, allocation.size, kTooltipFrames};
    }
}

// Must run once a frame, as it both draws the tooltip and counts its frames down.
void showPendingTooltip() {
    if (tooltip.framesLeft <= 0) return;
    ImGui::BeginTooltip();
    imguiTextFmt("Allocation ID {}", tooltip.id);
    ImGui::TextUnformatted(tooltip.name.c_str());
    imguiTextFmt("{} bytes", tooltip.size);
    ImGui::EndTooltip();
    --tooltip.framesLeft;
}

// Bytes in use and bytes reserved, summed over the memory types that share a heap.
struct HeapTotals {
    uint64_t active = 0;
    uint64_t allocated = 0;
};

// Draws a heading row for the type, then a row for each of its pages and dedicated allocations,
// and adds their bytes to the type's heap in `totals`. A type with neither is skipped, heading
// included. Each row advances two columns, so that the next one starts on the left again.
void drawMemoryType(const GpuMemoryReport& report, uint32_t type, std::vector<HeapTotals>& totals) {
    const auto& snapshot = report.allocator;
    const auto pages = std::ranges::count_if(snapshot.pages, [&](const auto& page) { return page.memoryType == type; });
    const auto dedicated = std::ranges::count_if(snapshot.allocations, [&](const auto& allocation) {
        return allocation.memoryType == type && allocation.dedicated();
    });
    if (pages == 0 && dedicated == 0) return;

    const GpuMemoryType& described = report.types[type];
    HeapTotals& heap = totals[described.heapIndex];
    ImGui::PushID(int(type));
    imguiTextFmt("Memory type {} ({}, heap {})", type, describeMemoryProperties(described.propertyFlags),
                 described.heapIndex);
    ImGui::NextColumn();
    imguiTextFmt("{} pages + {} dedicated allocations", pages, dedicated);
    ImGui::NextColumn();

    ImDrawList& drawList = *ImGui::GetWindowDrawList();
    for (const auto& page : snapshot.pages) {
        if (page.memoryType != type) continue;
        const auto [from, to] = reserveBar(barWidth(page.capacity));
        drawList.AddRectFilled(from, to, kPageColor);
        for (const auto& allocation : snapshot.allocations) {
            if (allocation.memoryType != type || allocation.pageSlot != page.slot) continue;
            // An allocation of 32 MiB at offset 64 MiB starts 128 pixels into the page's bar and
            // is 64 pixels wide.
            const float left = from.x + barWidth(allocation.offset);
            drawAllocationBar(drawList, {left, from.y}, {left + barWidth(allocation.size), to.y}, allocation);
        }
        ImGui::NextColumn();
        imguiTextFmt("Page {}: {} / {}", page.slot, page.usedBytes, page.capacity);
        ImGui::NextColumn();
        heap.active += page.usedBytes;
        heap.allocated += page.capacity;
    }
    for (const auto& allocation : snapshot.allocations) {
        if (allocation.memoryType != type || !allocation.dedicated()) continue;
        // Added before the checkbox is looked at, so hiding the dedicated bars leaves the heap
        // totals unchanged. A dedicated allocation counts the same as active and as allocated.
        heap.active += allocation.size;
        heap.allocated += allocation.size;
        if (!showDedicatedAllocations) continue;
        const auto [from, to] = reserveBar(barWidth(allocation.size));
        drawAllocationBar(drawList, from, to, allocation);
        ImGui::NextColumn();
        imguiTextFmt("Dedicated: {}", allocation.size);
        ImGui::NextColumn();
    }
    ImGui::PopID();
}

} // namespace

void drawGpuMemoryPagesWindow(const RenderDevice& device) {
    const GpuMemoryReport report = GpuMemoryReport::of(device);
    ImGui::TextUnformatted("Allocations:");
    ImGui::NextColumn();
    ImGui::TextUnformatted("Info:");
    ImGui::NextColumn();
    ImGui::Checkbox("Show Dedicated Allocations", &showDedicatedAllocations);
    ImGui::Separator();

    // One entry per heap, filled by the loop below, so the totals can only be printed after it.
    std::vector<HeapTotals> totals(report.heaps.size());
    for (uint32_t type = 0; type < report.types.size(); ++type)
        drawMemoryType(report, type, totals);
    // After the bars, so that a bar hovered in this frame gets its tooltip at once.
    showPendingTooltip();

    ImGui::TextUnformatted("Total per heap:");
    ImGui::NextColumn();
    ImGui::TextUnformatted("Active / Allocated");
    ImGui::NextColumn();
    for (size_t heap = 0; heap < totals.size(); ++heap) {
        imguiTextFmt("heap {}:", heap);
        ImGui::NextColumn();
        // The shift rounds down to whole MiB: 1.9 MiB shows as 1 MB.
        imguiTextFmt("{} MB/ {} MB", totals[heap].active >> 20, totals[heap].allocated >> 20);
        ImGui::NextColumn();
    }
}

void drawGpuAllocationsWindow(const RenderDevice& device) {
    // The snapshot lists the allocations by id already.
    const GpuMemoryReport report = GpuMemoryReport::of(device);
    ImGui::NewLine();
    imguiTextFmt("Number of live allocations: {}", report.allocator.allocations.size());
    ImGui::InputText("Filter (pattern match with regex)", allocationFilter.data(), allocationFilter.size());
    // The added star makes this a prefix match: "tex" becomes "tex*". An empty filter skips the
    // matching altogether.
    const std::string pattern = std::string(allocationFilter.data()) + "*";
    const bool filtering = allocationFilter[0] != '\0';

    // The columns opened inside the child window belong to it, so they are set back to one before
    // EndChild.
    ImGui::BeginChild("Log");
    ImGui::Columns(4);
    ImGui::Separator();
    for (const char* heading : {"Allocation ID", "Name", "Size", "Type"}) {
        ImGui::TextUnformatted(heading);
        ImGui::NextColumn();
    }
    ImGui::Separator();
    for (const auto& allocation : report.allocator.allocations) {
        if (filtering && !globMatch(pattern, allocation.name)) continue;
        imguiTextFmt("{}", allocation.id);
        ImGui::NextColumn();
        ImGui::TextUnformatted(allocation.name.c_str());
        ImGui::NextColumn();
        imguiTextFmt("{}", allocation.size);
        ImGui::NextColumn();
        // A failed allocation shows this word in place of its memory type, which is then not
        // looked up.
        if (allocation.failed()) {
            ImGui::TextUnformatted("(Failed)");
        } else {
            imguiTextFmt("{} {}", describeMemoryProperties(report.types.at(allocation.memoryType).propertyFlags),
                         allocation.dedicated() ? "(Dedicated)" : "");
        }
        ImGui::NextColumn();
    }
    ImGui::Columns(1);
    ImGui::Separator();
    ImGui::EndChild();
}

void drawMemoryBudget(const RenderDevice& device) {
    // Without a result there is only a message, and the return comes before any columns are
    // opened.
    const auto heaps = queryMemoryBudget(device);
    if (!heaps) {
        ImGui::TextUnformatted("VK_EXT_memory_budget unsupported by device");
        return;
    }
    ImGui::Columns(5, "budget");
    ImGui::Separator();
    for (const char* heading : {"Heap Index", "Type", "Capacity", "Budget", "Usage"}) {
        ImGui::TextUnformatted(heading);
        ImGui::NextColumn();
    }
    ImGui::Separator();
    for (size_t index = 0; index < heaps->size(); ++index) {
        const GpuHeapBudget& heap = (*heaps)[index];
        imguiTextFmt("{}", index);
        ImGui::NextColumn();
        ImGui::TextUnformatted(heap.deviceLocal ? "Local" : "Host");
        ImGui::NextColumn();
        // The order must match the last three headings.
        for (const uint64_t bytes : {heap.size, heap.budget, heap.usage}) {
            ImGui::TextUnformatted(formatHeapBytes(bytes).c_str());
            ImGui::NextColumn();
        }
    }
    ImGui::Columns(1);
    ImGui::Separator();
}

void drawMemoryHeaps(const RenderDevice& device) {
    const GpuMemoryReport report = GpuMemoryReport::of(device);
    ImGui::TextUnformatted("Vulkan heaps:");
    for (size_t heap = 0; heap < report.heaps.size(); ++heap) {
        // Rebuilds a flag word from the heap's one known property, so that heaps are worded like
        // memory types; a heap that is not device local passes 0.
        const uint32_t flags = report.heaps[heap].deviceLocal ? uint32_t(MemoryPropertyBit::DeviceLocal) : 0;
        imguiTextFmt("    heap {}: {} MB, {}", heap, report.heaps[heap].size >> 20, describeMemoryProperties(flags));
    }
    ImGui::NewLine();
}

} // namespace morvane
