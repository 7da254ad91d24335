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
    explicit GridFieldWithNativeDiff(const Grid& grid) : GridField<Grid>(grid) {
        VELTRIX_ASSERT(this->m_grid.transform().baseMap());
    }
};

} // namespace veltrix::contouring::detail
