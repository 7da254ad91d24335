#include "exchange/volumes/SculptStateGrid.h"

#include "sculpt/mesher/testing/MeshedLayers.h"
#include "sculpt/volume/testing/AnalyticLayers.h"

#include <gtest/gtest.h>
#include <openvdb/openvdb.h>

namespace zq::volumeio {
namespace {

TEST(SculptStateGrid, HoldsTheStatesDistancesAndSignsTheRest) {
    constexpr float kRadius = 20;
    const auto layer = morvane::test::makeMeshedLevelSet(morvane::test::analyticSphere(kRadius));
    const auto base = sculptStateToVdbGrid(*layer->state());
    ASSERT_TRUE(base->isType<openvdb::FloatGrid>());
    const auto& grid = static_cast<const openvdb::FloatGrid&>(*base);
    EXPECT_EQ(grid.getGridClass(), openvdb::GRID_LEVEL_SET);
    EXPECT_EQ(grid.background(), 2.0f);
    const auto accessor = grid.getConstAccessor();
    EXPECT_LT(accessor.getValue(openvdb::Coord(0, 0, 0)), 0.0f);
    EXPECT_EQ(accessor.getValue(openvdb::Coord(100, 0, 0)), 2.0f);
    for (const int x : {19, 20, 21})
        EXPECT_NEAR(accessor.getValue(openvdb::Coord(x, 0, 0)), morvane::stateDistance(*layer->state(), {x, 0, 0}),
                    1e-6f);
    EXPECT_NEAR(accessor.getValue(openvdb::Coord(21, 0, 0)), 1.0f, 0.05f);
}

} // namespace
} // namespace zq::volumeio
