/*
 * Transforms the geometric attributes of a mesh in place under an affine map. The cofactor matrix
 * and the determinant are worked out once, then each attribute with a position, normal, tangent or
 * bitangent usage has its value type resolved and its rows rewritten in parallel. Positions take
 * the linear part and the translation, normals the cofactors, tangents and bitangents the linear
 * part alone. Facets are reversed last, when reorientation is on and the map mirrors.
 */
#include "libs/veltrix/core/transforms/TransformMesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/Parallel.h"
#include "libs/veltrix/core/TypeNames.h"
#include "libs/veltrix/core/internal/VisitValueType.h"

namespace veltrix {

namespace {

using Mesh = SurfaceMesh<float, uint32_t>;
using Matrix3 = std::array<std::array<float, 3>, 3>;

constexpr int Dimension = 3;

/// det(L) times the inverse transpose of L, from 2 × 2 minors: it exists for a singular L too.
Matrix3 cofactors(const Matrix3& l) {
    Matrix3 c{};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) {
            // Taking the other two rows and columns in cyclic order builds in the alternating
            // signs. For diag(2, 1, 1) the result is diag(1, 2, 2), so normals lose x relative to
            // y and z, as a stretch along x requires.
            const int r0 = (r + 1) % 3, r1 = (r + 2) % 3, k0 = (k + 1) % 3, k1 = (k + 2) % 3;
            c[r][k] = l[r0][k0] * l[r1][k1] - l[r0][k1] * l[r1][k0];
        }
    return c;
}

template <typename T>
void normalize_row(std::span<T> v) {
    // Dividing by the largest magnitude first keeps the squares in range: (3e30, 4e30, 0) gives q
    // = 1.5625 and length 5e30, where 9e60 would overflow a float. A zero row is left unchanged.
    const T w = std::max({std::abs(v[0]), std::abs(v[1]), std::abs(v[2])});
    if (!(w > 0)) return;
    const T q = (v[0] / w) * (v[0] / w) + (v[1] / w) * (v[1] / w) + (v[2] / w) * (v[2] / w);
    // An infinite component makes q NaN, as infinity over infinity, so such a row stays as it is.
    if (!(q > 0)) return;
    const T length = w * std::sqrt(q);
    for (int k = 0; k < 3; ++k)
        v[k] /= length;
}

bool is_transformable(AttributeUsage usage) {
    return usage == AttributeUsage::Position || usage == AttributeUsage::Normal || usage == AttributeUsage::Tangent ||
           usage == AttributeUsage::Bitangent;
}

} // namespace

void transform_mesh_internal(Mesh& mesh, const AffineTransform& transform, const TransformOptions& options,
                             BitField<AttributeUsage> usages) {
    VELTRIX_ASSERT_MSG(mesh.get_dimension() == Dimension, "Mesh dimension doesn't match transform");
    Matrix3 linear;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            linear[r][k] = transform.at(r, k);
    const Matrix3 cofactor = cofactors(linear);
    const float determinant =
        linear[0][0] * cofactor[0][0] + linear[0][1] * cofactor[0][1] + linear[0][2] * cofactor[0][2];
    const bool mirrors = determinant < 0;
    const float sign = options.reorient && mirrors ? -1.0f : 1.0f;

    mesh.par_foreach_attribute_id([&](std::string_view name, AttributeId id) {
        const AttributeBase& base = mesh.get_attribute_base(id);
        const AttributeUsage usage = base.get_usage();
        if (!is_transformable(usage)) return;
        internal::visit_value_type(base.get_value_type(), [&](auto value) {
            using T = decltype(value);
            // This comes before the test of the selected usages, so an integer normal attribute is
            // an error even when normals were not selected.
            if constexpr (!std::is_floating_point_v<T>) {
                throw Error(fmt::format("Invalid attribute value type ({}) for attribute usage: {}",
                                        value_type_name<T>(), to_string(usage)));
            } else {
                if (!usages.test(usage)) {
                    logger().debug("Skipping transform for attribute: {}", name);
                    return;
                }
                // Indexed attributes are transformed per stored value, so a value shared by
                // several corners is changed once.
                Attribute<T>& attribute = base.get_element_type() == AttributeElement::Indexed
                                              ? mesh.ref_indexed_attribute<T>(id).values()
                                              : mesh.ref_attribute<T>(id);
                const size_t channels = attribute.get_num_channels();
                const auto values = attribute.ref_all();
                const size_t rows = attribute.get_num_elements();
                parallel_for(rows, [&](size_t r) {
                    const std::span<T> v = values.subspan(r * channels, 3);
                    // A copy, because v[0] is overwritten while the sums for v[1] and v[2] still
                    // need its old value.
                    const std::array<T, 3> in{v[0], v[1], v[2]};
                    for (int k = 0; k < 3; ++k) {
                        T out = 0;
                        for (int j = 0; j < 3; ++j)
                            out += T(usage == AttributeUsage::Normal ? cofactor[k][j] : linear[k][j]) * in[j];
                        if (usage == AttributeUsage::Position)
                            out += T(transform.at(k, 3));
                        else
                            out *= T(sign);
                        v[k] = out;
                    }
                    const bool normalize = usage == AttributeUsage::Normal     ? options.normalize_normals
                                           : usage == AttributeUsage::Position ? false
                                                                               : options.normalize_tangents_bitangents;
                    if (normalize) normalize_row(v);
                });
            }
        });
    });
    // `sign` has already turned the directions around above, so the flip keeps the attributes;
    // turning them here as well would undo that.
    if (options.reorient && mirrors) mesh.flip_facets([](uint32_t) { return true; }, AttributeFlipPolicy::Keep);
}

} // namespace veltrix
