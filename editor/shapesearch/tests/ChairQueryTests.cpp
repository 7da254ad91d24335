#include <gtest/gtest.h>

#include "editor/document/instances/InstanceCache.h"
#include "editor/editing/testing/EditorFixture.h"
#include "editor/shapesearch/PointCloudGathering.h"
#include "editor/shapesearch/ShapeSearchEngine.h"
#include "engine/core/async/MainThread.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/ml/MLEngine.h"

namespace zq::shape_search {
namespace {

using morvane::Pose;
using morvane::Vec3;

TEST(ShapeQuery, AChairBuiltFromPrimitivesInTheSceneFindsTheCataloguesChairsFirst) {
    const morvane::AsyncPoolScope pool(4);
    morvane::test::EditorFixture fixture;
    // A chair of 45 cm, Z up, in metres: four legs, a seat and a back, as a CSG tree of boxes.
    constexpr float kResolution = 200;
    const NodeRef chair = fixture.editor.addCsgTree(fixture.step(), fixture.graph.root(), {}, kResolution);
    const auto box = [&](Vec3 centre, Vec3 half) {
        fixture.addPrimitive(chair, PrimClass::Cuboid, half, Pose::fromPosition(centre));
    };
    for (const float x : {-0.2f, 0.2f})
        for (const float y : {-0.2f, 0.2f})
            box({x, y, 0.22f}, {0.02f, 0.02f, 0.22f});
    box({0, 0, 0.46f}, {0.225f, 0.225f, 0.025f});
    box({0, 0.205f, 0.72f}, {0.225f, 0.02f, 0.24f});
    fixture.settle();
    fixture.select({chair});
    fixture.editor.updateInstanceCache();

    ShapeSearchEngine& engine = ShapeSearchEngine::instance();
    ASSERT_TRUE(engine.setQuery(gatherPointCloud(fixture.editor.instanceCache(), Pose::identity()), {}).ok());
    morvane::pumpMainThreadUntil([&] { return engine.state != EngineState::Busy; });
    const auto results = engine.takeResults();
    ASSERT_NE(results, nullptr);
    ASSERT_GE(results->matches.size(), 3u) << "the catalogue generator runs with the build";
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(results->matches[i].meshPath.rfind("chairs/", 0), 0u) << i << ": " << results->matches[i].meshPath;
    morvane::_mlEngineShutDown();
}

} // namespace
} // namespace zq::shape_search
