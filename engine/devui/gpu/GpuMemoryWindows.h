#pragma once

namespace morvane {

class RenderDevice;

// The GPU section of the developer memory window. Main thread, inside a Dear ImGui window. The first two copy the
// allocator's books under its lock and draw from the copy.

/// The pages of every memory type with their allocations drawn in place, and the dedicated allocations.
void drawGpuMemoryPagesWindow(const RenderDevice& device);
/// Every live allocation, filtered by a wildcard pattern on the name's start.
void drawGpuAllocationsWindow(const RenderDevice& device);
/// Each heap's capacity, budget and usage as the driver reports them now.
void drawMemoryBudget(const RenderDevice& device);
/// "Vulkan heaps:" and a line for each heap with its size and whether it is the device's own.
void drawMemoryHeaps(const RenderDevice& device);

} // namespace morvane
