/*
 * Binds stamp shapes from plugin libraries and checks what the formula reports, first for complete
 * libraries, then for an incomplete and an absent one. A bound formula answers for bounds,
 * parameters, distances and colours; a failed binding leaves it invalid but still callable. The
 * last test writes a bound plugin's source into a shader include and reads it back.
 */
#include <gtest/gtest.h>

#include "sculpt/ops/plugin/ParametricStampFormula.h"
#include "sculpt/ops/plugin/ParametricStampShader.h"
#include "tests/support/ExpectAssertion.h"

namespace morvane::test {
namespace {

Path plugin(const char* name) {
    return Path(PathRoot::ExecutableDirectory, std::string("test_plugins/") + name + ".so");
}

TEST(ParametricStamp, ACompiledSphereMatchesTheBuiltInOneAndKeepsAtMostNineParameters) {
    ParametricStampFormula sphere;
    bindParametricStampPlugin(sphere, plugin("sphere"));
    ASSERT_TRUE(sphere.isValid());
    EXPECT_EQ(sphere.getParameterCount(), 9);
    EXPECT_EQ(sphere.params[0], 1);
    EXPECT_EQ(sphere.params[8], 0.5f);
    EXPECT_EQ(sphere.parameterName(0), "Radius");
    EXPECT_EQ(sphere.parameterName(1), "<Unknown>");
    EXPECT_TRUE(sphere.hasColors());
    const Aabb3f bounds = sphere.getBounds();
    EXPECT_EQ(bounds.min, Vec3(-1));
    EXPECT_EQ(bounds.max, Vec3(1));
    const SdFunction builtIn = SdFunction::makeSphere(1);
    // A point just inside the unit sphere, one outside and the centre: about -0.03, 1 and -1.
    for (const Vec3 point : {Vec3(0.3f, -0.2f, 0.9f), Vec3(2, 0, 0), Vec3(0, 0, 0)})
        EXPECT_NEAR(sphere.signedDistance(point, sphere.params.data()), builtIn.signedDistance(point), 1e-6f);
    color3 color;
    sphere.coloredSignedDistance({1, 1, 1}, sphere.params.data(), color);
    EXPECT_EQ(color, color3(0, 1, 0));

    ParametricStampFormula minimal;
    bindParametricStampPlugin(minimal, plugin("minimal"));
    ASSERT_TRUE(minimal.isValid());
    EXPECT_EQ(minimal.getParameterCount(), 1);
    EXPECT_FALSE(minimal.hasColors());
    EXPECT_EQ(minimal.parameterName(0), "<Unknown>");
}

TEST(ParametricStamp, ALibraryWithoutARequiredExportOrNoLibraryGivesNoShape) {
    {
        // The inner block ends this expectation before those for the absent library begin.
        const ExpectAssertion missing("getBbox", 1);
        ParametricStampFormula incomplete;
        bindParametricStampPlugin(incomplete, plugin("incomplete"));
        EXPECT_FALSE(incomplete.isValid());
        EXPECT_EQ(incomplete.getParameterCount(), 0);
        // With no shape bound, the distance reads as far outside, so a caller finds no surface
        // near the point.
        EXPECT_GT(incomplete.signedDistance({}, incomplete.params.data()), 1000);
    }
    const ExpectAssertion unloadable("Unable to load plugin binary", 1);
    // Binding goes on to look up symbols after the load fails, hence one load failure and seven
    // symbol failures.
    const ExpectAssertion unbound("Unable to load symbol", 7);
    ParametricStampFormula absent;
    bindParametricStampPlugin(absent, plugin("absent"));
    EXPECT_FALSE(absent.isValid());
    EXPECT_EQ(absent.getParameterCount(), 0);
}

TEST(ParametricStamp, TheShaderIncludeCarriesThePluginsSourceBetweenTheFixedLines) {
    ParametricStampFormula sphere;
    bindParametricStampPlugin(sphere, plugin("sphere"));
    const Path written = writeParametricStampShader(sphere);
    const std::string include = written.readAll().value_or("");
    // Searching backwards from position 0 can match only at the very start.
    EXPECT_EQ(include.rfind("/*\n * NB: This file is dynamically overriden", 0), 0u);
    const size_t source = include.find(sphere.glslSource());
    // A missing source would give npos, the largest size_t, and the order check on the next line
    // could then pass without it.
    ASSERT_NE(source, std::string::npos);
    EXPECT_LT(include.find("#else // _WIN32\n// GPU side\n\n"), source);
    EXPECT_GT(include.find("return eval_distance(p, params);"), source);
    EXPECT_TRUE(include.ends_with("#endif // CPU\n"));
}

} // namespace
} // namespace morvane::test
