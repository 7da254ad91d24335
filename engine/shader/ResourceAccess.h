#pragma once

namespace morvane {

/// What a shader may do with a storage image or buffer.
enum class ResourceAccess { ReadOnly, WriteOnly, ReadWrite };

} // namespace morvane
