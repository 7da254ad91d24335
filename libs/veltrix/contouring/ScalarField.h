#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <tuple>

#include <openvdb/version.h>

namespace openvdb {
OPENVDB_USE_VERSION_NAMESPACE
namespace OPENVDB_VERSION_NAME {
class GridBase;
}
} // namespace openvdb

namespace veltrix::contouring {

/// A box in world units, minimum corner first; empty when on some axis the minimum is not below the maximum.
using BoundingBox = std::tuple<std::array<float, 3>, std::array<float, 3>>;

/// A field to contour: negative inside, positive outside, zero on the surface. The contouring entries find the
/// concrete class by a run-time test.
class ScalarField {
public:
    virtual ~ScalarField();
};

/// A field given point by point.
template <typename T>
class ScalarFunction {
public:
    virtual ~ScalarFunction() = default;
    virtual T operator()(const T& x, const T& y, const T& z) const = 0;
};

/// A field given in batches: value i for the point at positions 3i … 3i + 2.
template <typename T>
class BatchedFunction {
public:
    virtual ~BatchedFunction() = default;
    virtual void operator()(std::span<const T> positions, std::span<T> values) const = 0;
};

namespace detail {

/// A function field over a box. With `OnCallingThread` 1 the function is only ever called on the thread that
/// contours; with 0 from several workers at once. The function must outlive the field.
template <typename Function, int OnCallingThread>
class ScalarFunctionField : public ScalarField {
public:
    ScalarFunctionField(const Function& function, const BoundingBox& box) : m_function(&function), m_box(box) {}
    const Function& function() const { return *m_function; }
    const BoundingBox& bounding_box() const { return m_box; }

private:
    const Function* m_function;
    BoundingBox m_box;
};

template <typename Function, int OnCallingThread>
class BatchedFunctionField : public ScalarField {
public:
    BatchedFunctionField(const Function& function, const BoundingBox& box) : m_function(&function), m_box(box) {}
    const Function& function() const { return *m_function; }
    const BoundingBox& bounding_box() const { return m_box; }

private:
    const Function* m_function;
    BoundingBox m_box;
};

} // namespace detail

/// A field over a float or double level-set grid, which must outlive it; null for another grid type or for selectors
/// that name no field. Throws for a grid that is not a level set.
std::unique_ptr<ScalarField> make_grid_field(const openvdb::GridBase& grid, int32_t variant, int32_t differentiation);

} // namespace veltrix::contouring
