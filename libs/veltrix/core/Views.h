#pragma once

#include <cstddef>
#include <string_view>

#include <Eigen/Core>

#include "libs/veltrix/core/SurfaceMesh.h"

namespace veltrix {

// Eigen maps over attribute storage: one row per element, one column per channel. A view owns nothing and stays valid
// while its attribute is neither resized, deleted nor detached from a shared copy by another writable access.
// Writable views come through the attribute's writable access, so its write policy applies first.

template <typename T>
using RowMatrix = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
template <typename T>
using RowMatrixRef = Eigen::Map<RowMatrix<T>>;
template <typename T>
using RowMatrixView = Eigen::Map<const RowMatrix<T>>;
template <typename T>
using Vector = Eigen::Matrix<T, Eigen::Dynamic, 1>;
template <typename T>
using VectorRef = Eigen::Map<Vector<T>>;
template <typename T>
using VectorView = Eigen::Map<const Vector<T>>;

template <typename T>
RowMatrixRef<T> matrix_ref(Attribute<T>& attribute) {
    const auto values = attribute.ref_all();
    return {values.data(), Eigen::Index(attribute.get_num_elements()), Eigen::Index(attribute.get_num_channels())};
}

template <typename T>
RowMatrixView<T> matrix_view(const Attribute<T>& attribute) {
    return {attribute.get_all().data(), Eigen::Index(attribute.get_num_elements()),
            Eigen::Index(attribute.get_num_channels())};
}

/// All values of the attribute, `num_cols` to a row.
template <typename T>
RowMatrixRef<T> reshaped_ref(Attribute<T>& attribute, size_t num_cols) {
    if (attribute.get_num_elements() > 0) VELTRIX_ASSERT(num_cols != 0 && attribute.get_all().size() % num_cols == 0);
    const auto values = attribute.ref_all();
    const size_t rows = values.empty() ? 0 : values.size() / num_cols;
    return {values.data(), Eigen::Index(rows), Eigen::Index(num_cols)};
}

template <typename T>
RowMatrixView<T> reshaped_view(const Attribute<T>& attribute, size_t num_cols) {
    if (attribute.get_num_elements() > 0) VELTRIX_ASSERT(num_cols != 0 && attribute.get_all().size() % num_cols == 0);
    const auto values = attribute.get_all();
    const size_t rows = values.empty() ? 0 : values.size() / num_cols;
    return {values.data(), Eigen::Index(rows), Eigen::Index(num_cols)};
}

template <typename T>
VectorRef<T> vector_ref(Attribute<T>& attribute) {
    VELTRIX_ASSERT(attribute.get_num_channels() == 1);
    const auto values = attribute.ref_all();
    return {values.data(), Eigen::Index(values.size())};
}

template <typename T>
VectorView<T> vector_view(const Attribute<T>& attribute) {
    VELTRIX_ASSERT(attribute.get_num_channels() == 1);
    const auto values = attribute.get_all();
    return {values.data(), Eigen::Index(values.size())};
}

template <typename Scalar, typename Index>
RowMatrixRef<Scalar> vertex_ref(SurfaceMesh<Scalar, Index>& mesh) {
    return matrix_ref(mesh.ref_vertex_to_position());
}

template <typename Scalar, typename Index>
RowMatrixView<Scalar> vertex_view(const SurfaceMesh<Scalar, Index>& mesh) {
    return matrix_view(mesh.get_vertex_to_position());
}

/// The facet index buffer, one facet to a row; refused while edge data exists, as the buffer's writable access is.
template <typename Scalar, typename Index>
RowMatrixRef<Index> facet_ref(SurfaceMesh<Scalar, Index>& mesh) {
    VELTRIX_ASSERT(mesh.is_regular());
    return reshaped_ref(mesh.ref_corner_to_vertex(), mesh.get_vertex_per_facet());
}

template <typename Scalar, typename Index>
RowMatrixView<Index> facet_view(const SurfaceMesh<Scalar, Index>& mesh) {
    VELTRIX_ASSERT(mesh.is_regular());
    return reshaped_view(mesh.get_corner_to_vertex(), mesh.get_vertex_per_facet());
}

template <typename T, typename Scalar, typename Index>
RowMatrixRef<T> attribute_matrix_ref(SurfaceMesh<Scalar, Index>& mesh, std::string_view name) {
    return matrix_ref(mesh.template ref_attribute<T>(name));
}

template <typename T, typename Scalar, typename Index>
RowMatrixView<T> attribute_matrix_view(const SurfaceMesh<Scalar, Index>& mesh, std::string_view name) {
    return matrix_view(mesh.template get_attribute<T>(name));
}

template <typename T, typename Scalar, typename Index>
RowMatrixView<T> attribute_matrix_view(const SurfaceMesh<Scalar, Index>& mesh, AttributeId id) {
    return matrix_view(mesh.template get_attribute<T>(id));
}

template <typename T, typename Scalar, typename Index>
VectorView<T> attribute_vector_view(const SurfaceMesh<Scalar, Index>& mesh, AttributeId id) {
    return vector_view(mesh.template get_attribute<T>(id));
}

} // namespace veltrix
