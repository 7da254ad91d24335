#pragma once

#include <openvdb/openvdb.h>
#include <openvdb/tools/Interpolation.h>

#include "libs/veltrix/contouring/ScalarField.h"
#include "libs/veltrix/core/Logger.h"

namespace veltrix::contouring::detail {

/// A field over a level-set grid that it does not own. The families differ in how a gradient would be taken; the
/// contouring entries read the grid alone.
template <typename Grid>
class GridField : public ScalarField {
public:
    explicit GridField(const Grid& grid) : m_grid(grid) {
        VELTRIX_ASSERT(m_grid.getGridClass() == openvdb::GridClass::GRID_LEVEL_SET);
    }
    const Grid& m_grid;
};

template <typename Grid, int Variant>
class GridFieldWithExactDiff : public GridField<Grid> {
public:
    using GridField<Grid>::GridField;
};

template <typename Grid, typename Sampler>
class GridFieldWithFiniteDiff : public GridField<Grid> {
public:
    using GridField<Grid>::GridField;
};

template <typename Grid, int Order, int Level>
class GridFieldWithNativeDiff : public GridField<Grid> {
public:
    using GridField<Grid>::m_grid;
    explicit GridFieldWithNativeDiff(const Grid& grid) : GridField<Grid>(grid) {
        VELTRIX_ASSERT(m_grid.transform().baseMap());
    }
};

/// The grid of `field` when it is one of the fourteen grid fields over `Grid`; null for any other field, a plain
/// `GridField` among them.
template <typename Grid>
const Grid* listed_grid(const ScalarField& field) {
    const auto is = [&]<typename Field>(Field*) { return dynamic_cast<const Field*>(&field) != nullptr; };
    const bool listed =
        is((GridFieldWithExactDiff<Grid, 0>*)nullptr) || is((GridFieldWithExactDiff<Grid, 1>*)nullptr) ||
        is((GridFieldWithFiniteDiff<Grid, openvdb::tools::BoxSampler>*)nullptr) ||
        is((GridFieldWithFiniteDiff<Grid, openvdb::tools::QuadraticSampler>*)nullptr) ||
        is((GridFieldWithNativeDiff<Grid, 1, 0>*)nullptr) || is((GridFieldWithNativeDiff<Grid, 2, 1>*)nullptr) ||
        is((GridFieldWithNativeDiff<Grid, 3, 2>*)nullptr);
    return listed ? &static_cast<const GridField<Grid>&>(field).m_grid : nullptr;
}

} // namespace veltrix::contouring::detail
