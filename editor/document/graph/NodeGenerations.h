#pragma once

#include <cstdint>

namespace zq {

/// The generation that the next node in this slot will get. All graphs of the process share these counters, which are
/// never reset, so that a reference from elsewhere cannot name a node by accident. For the main thread.
uint32_t& nextGeneration(uint32_t slot);

} // namespace zq
