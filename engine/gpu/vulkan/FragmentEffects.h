#pragma once

#include <cstdint>
#include <span>

namespace morvane {

/// Whether a fragment stage's SPIR-V does no more than write its colour outputs: it discards nothing, writes no depth,
/// sample mask or stencil reference of its own, and stores to no buffer or image. Such a stage changes nothing in a
/// pass without colour attachments, where the pipeline may leave it out. Unknown or malformed code answers no.
bool fragmentWritesOnlyColors(std::span<const uint32_t> words);

} // namespace morvane
