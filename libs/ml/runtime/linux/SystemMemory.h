#pragma once

#include <cstdint>

namespace OrvelQuorra {

/// The machine's physical memory in bytes.
uint64_t physicalMemoryBytes();

} // namespace OrvelQuorra
