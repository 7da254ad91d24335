#pragma once

#include <span>
#include <string_view>

#include "libs/veltrix/core/SurfaceMesh.h"

namespace veltrix {

/// A new mesh in which every vertex whose corners disagree on the index of a chosen indexed attribute is split into
/// one vertex per distinct combination, and the chosen attributes become vertex attributes of the same names. An
/// empty list chooses every indexed attribute. Vertices that no corner uses come last. The input is not changed.
/// Throws `veltrix::Error` when an index of a chosen attribute names no row of its value table.
SurfaceMesh<float, uint32_t> unify_index_buffer(const SurfaceMesh<float, uint32_t>& mesh,
                                                std::span<const AttributeId> attribute_ids = {});
SurfaceMesh<float, uint32_t> unify_index_buffer(const SurfaceMesh<float, uint32_t>& mesh,
                                                std::span<const std::string_view> attribute_names);

} // namespace veltrix
