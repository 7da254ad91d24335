/*
 * Builds a scalar field over an OpenVDB grid, choosing the concrete class at run time from two
 * integer codes. The grid's value type is resolved first, then `make_field` maps the codes to a
 * template instantiation. A grid that is neither float nor double, or an unlisted pair of codes,
 * gives null, so callers must test the result.
 */
#include "libs/veltrix/contouring/detail/GridFields.h"

namespace veltrix::contouring {

ScalarField::~ScalarField() = default;

namespace {

// `variant` matters only for differentiation 0 and 4: (4, 1) gives finite differences with the
// quadratic sampler, (4, 2) gives null, while (2, 7) still gives the native class.
template <typename Grid>
std::unique_ptr<ScalarField> make_field(const Grid& grid, int32_t variant, int32_t differentiation) {
    using namespace detail;
    switch (differentiation) {
        case 0:
            if (variant == 0) return std::make_unique<GridFieldWithExactDiff<Grid, 0>>(grid);
            if (variant == 1) return std::make_unique<GridFieldWithExactDiff<Grid, 1>>(grid);
            return nullptr;
        case 1: return std::make_unique<GridFieldWithNativeDiff<Grid, 1, 0>>(grid);
        case 2: return std::make_unique<GridFieldWithNativeDiff<Grid, 2, 1>>(grid);
        case 3: return std::make_unique<GridFieldWithNativeDiff<Grid, 3, 2>>(grid);
        case 4:
            if (variant == 0) return std::make_unique<GridFieldWithFiniteDiff<Grid, openvdb::tools::BoxSampler>>(grid);
            if (variant == 1)
                return std::make_unique<GridFieldWithFiniteDiff<Grid, openvdb::tools::QuadraticSampler>>(grid);
            return nullptr;
        default: return nullptr;
    }
}

} // namespace

std::unique_ptr<ScalarField> make_grid_field(const openvdb::GridBase& grid, int32_t variant, int32_t differentiation) {
    if (grid.isType<openvdb::FloatGrid>())
        return make_field(static_cast<const openvdb::FloatGrid&>(grid), variant, differentiation);
    if (grid.isType<openvdb::DoubleGrid>())
        return make_field(static_cast<const openvdb::DoubleGrid&>(grid), variant, differentiation);
    return nullptr;
}

} // namespace veltrix::contouring
