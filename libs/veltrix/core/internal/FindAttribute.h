#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "libs/veltrix/core/BitField.h"
#include "libs/veltrix/core/SurfaceMesh.h"

namespace veltrix::internal {

/// Whether a reused output attribute has its values set back to the attribute's default value.
enum class ResetToDefault { Yes, No };

/// Whether attribute `id` has the value type, usage, element (one of `elements`) and channel count (0: any) asked
/// for, and is writable unless `allow_read_only`. The text names the first mismatch, and is empty on success.
template <typename ValueType>
std::pair<bool, std::string> check_attribute(const SurfaceMesh<float, uint32_t>& mesh, AttributeId id,
                                             BitField<AttributeElement> elements, AttributeUsage usage,
                                             size_t num_channels, bool allow_read_only);

/// The input attribute `name`, which must exist and pass `check_attribute` (read-only storage allowed).
template <typename ValueType>
AttributeId find_attribute(const SurfaceMesh<float, uint32_t>& mesh, std::string_view name,
                           BitField<AttributeElement> elements, AttributeUsage usage, size_t num_channels);

/// An output attribute `name` of exactly this kind: an existing one is reused when it fits, and replaced otherwise.
template <typename ValueType>
AttributeId find_or_create_attribute(SurfaceMesh<float, uint32_t>& mesh, std::string_view name,
                                     AttributeElement element, AttributeUsage usage, size_t num_channels,
                                     ResetToDefault reset);

/// `base`, or the first of "base.0" to "base.999" that names no attribute of the mesh.
std::string unique_attribute_name(const SurfaceMesh<float, uint32_t>& mesh, std::string base);

} // namespace veltrix::internal
