#pragma once

#include <cstdint>
#include <string_view>

namespace morvane {

enum class PoolBarKind { Cpu, Gpu };

/// 1 pixel for every 4 MiB.
float poolBarWidth(uint64_t bytes);

/// A dark bar as wide as the capacity with a bright one as wide as the size over it, as high as the text just drawn:
/// green for memory of the processor, blue for memory of the graphics card.
void drawCpuPoolBar(uint64_t size, uint64_t capacity);
void drawGpuPoolBar(uint64_t size, uint64_t capacity);

/// `label` with the size and capacity in whole MiB filled in, then the bars. The label holds two "{}".
void drawPoolRow(std::string_view label, PoolBarKind kind, uint64_t size, uint64_t capacity);

} // namespace morvane
