/*
 * Pins the JSON text and the reading rules of poses, shapes, shape parameters, blend settings and
 * cameras, which convert through to_json() and from_json(). The tests compare exact text, or read
 * into a target whose fields were first given marker values, so that a field left alone can be
 * told from one that was read.
 */
#include "editor/files/format/RecordJson.h"
#include "engine/core/MathJson.h"
#include "sculpt/ops/SdShapeJson.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

// The JSON forms that documents, recordings and presets share, as their files hold them.

namespace zq::test {
namespace {

using Json = nlohmann::json;
using morvane::SdFuncType;
using morvane::SdShape;

constexpr float kLargest = std::numeric_limits<float>::max();

TEST(RecordJson, PosesAndShapesWriteTheirNumbersWidenedAndReadBackWhatTheFileHolds) {
    Json pose;
    to_json(pose, Pose::identity());
    // The order is position, rotation with w first, then scale, all without keys.
    EXPECT_EQ(pose.dump(), "[[0.0,0.0,0.0],[1.0,0.0,0.0,0.0],1.0]");
    EXPECT_EQ(pose.get<Pose>().rotation.w, 1);
    // The float nearest to 0.1, written with the digits of a double; narrowing it again gives the
    // same float.
    EXPECT_EQ(jsonFromFloat(0.1f).dump(), "0.10000000149011612");

    SdShape shape(SdFuncType::Cuboid, {}, {Vec3(-1), Vec3(1)});
    shape.params[0] = std::numeric_limits<float>::infinity();
    shape.params[1] = -std::numeric_limits<float>::infinity();
    shape.params[2] = std::numeric_limits<float>::quiet_NaN();
    shape.params[3] = 0.5f;
    Json written;
    to_json(written, shape);
    // JSON has no infinity or NaN, and the library would write null for them. All three come out
    // as the largest float, so minus infinity loses its sign and none of them reads back as what
    // it was.
    EXPECT_EQ(written["params"][0].dump(), "3.4028234663852886e+38");
    EXPECT_EQ(written["params"][1].dump(), "3.4028234663852886e+38");
    EXPECT_EQ(written["params"][2].dump(), "3.4028234663852886e+38");
    EXPECT_EQ(written["params"].size(), 12u);
    const auto read = Json::parse(written.dump()).get<SdShape>();
    EXPECT_EQ(read.params[0], kLargest);
    EXPECT_EQ(read.params[2], kLargest);
    EXPECT_EQ(read.params[3], 0.5f);
    EXPECT_EQ(read.bound().max, Vec3(1));

    // A shorter list leaves the parameters it does not reach; a longer one has its end ignored.
    struct Case {
        size_t count;
        float sixth, twelfth;
    };
    // Five values, 0 to 4, leave params[5] and params[11] at the marker 9. Fourteen values, 0 to
    // 13, fill all twelve, so these two become 5 and 11, and 12 and 13 are dropped.
    for (const Case c : {Case{5, 9, 9}, Case{14, 5, 11}}) {
        Json partial = written;
        partial["params"] = Json::array();
        for (size_t i = 0; i < c.count; ++i)
            partial["params"].push_back(double(i));
        SdShape target;
        target.params.fill(9);
        from_json(partial, target);
        EXPECT_EQ(target.params[4], 4) << c.count;
        EXPECT_EQ(target.params[5], c.sixth) << c.count;
        EXPECT_EQ(target.params[11], c.twelfth) << c.count;
    }
}

TEST(RecordJson, ShapeParametersTakeTheOlderNameOfShearAndWriteOnlyTheNewOne) {
    const Json base = Json::parse(R"({"halfExtent": [1, 2, 3], "taper": 0, "round": 0, "fillet": 0, "chamfer": 0,
        "thickness": 0, "sideCount": 3.7, "pinch": 2, "radius": 0.5, "endpoint": [[0, 0, 0], [1, 0, 0, 0], 1]})");
    struct Case {
        const char* extra;
        float shear;
    };
    // The older name alone gives 0.3, the new name wins with 0.5 when both are there, and with
    // neither the 0.25 set before reading stays.
    for (const Case c : {Case{R"({"triangleSide": 0.3})", 0.3f}, Case{R"({"triangleSide": 0.3, "shear": 0.5})", 0.5f},
                         Case{"{}", 0.25f}}) {
        Json json = base;
        json.update(Json::parse(c.extra));
        ShapeParams params;
        params.shear = 0.25f;
        from_json(json, params);
        EXPECT_EQ(params.shear, c.shear) << c.extra;
        // The file holds 3.7; reading it as a whole number cuts off the fraction.
        EXPECT_EQ(params.sideCount, 3u);
        EXPECT_EQ(params.pinch, 2.0f);
        Json written;
        to_json(written, params);
        EXPECT_FALSE(written.contains("triangleSide"));
        EXPECT_EQ(written.at("shear").get<float>(), c.shear);
    }
}

TEST(RecordJson, BlendSettingsDefaultTheirTypeKeepTheirOptionalRadiiAndNeedTheRest) {
    const Json full = Json::parse(R"({"op": 2, "blendType": 1, "blendingRadius": 0.25, "innerBlendingRadius": 0.1,
        "outerBlendingRadius": 0.2, "depth": 0.0125, "width": 0.05, "shellThickness": 0.3})");
    // Holds values that differ from the defaults, to part two rules for a missing key: blendType
    // falls back to Smooth although Chamfer stood here, while the outer radius and the shell
    // thickness keep 7 and 8.
    CsgParams kept{.blendType = CsgBlendType::Chamfer, .outerBlendingRadius = 7, .shellThickness = 8};
    Json sparse = full;
    for (const char* key : {"blendType", "outerBlendingRadius", "shellThickness"})
        sparse.erase(key);
    from_json(sparse, kept);
    EXPECT_EQ(kept.op, CsgOperation::Subtract);
    EXPECT_EQ(kept.blendType, CsgBlendType::Smooth);
    EXPECT_EQ(kept.outerBlendingRadius, 7);
    EXPECT_EQ(kept.shellThickness, 8);
    EXPECT_EQ(kept.depth, 0.0125f);

    Json withoutDepth = full;
    withoutDepth.erase("depth");
    // A read that throws leaves its target partly filled, as the check of innerBlendingRadius
    // shows, so a caller must not take it for unchanged.
    CsgParams failed;
    try {
        from_json(withoutDepth, failed);
        ADD_FAILURE() << "a blend without a depth was read";
    } catch (const Json::out_of_range& error) {
        EXPECT_NE(std::string(error.what()).find("'depth'"), std::string::npos) << error.what();
    }
    // What came before the missing key has been read.
    EXPECT_EQ(failed.innerBlendingRadius, 0.1f);

    Json wrongType = full;
    wrongType["width"] = "wide";
    try {
        from_json(wrongType, failed);
        ADD_FAILURE() << "a width of text was read";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("type must be number, but is string"), std::string::npos)
            << error.what();
    }
}

TEST(RecordJson, ObjectsComeOutWithTheirKeysInOrder) {
    Json camera;
    to_json(camera, CameraConfig{.camType = CameraType(7), .fov = 2, .aspect = 1.5f});
    std::vector<std::string> keys;
    for (const auto& [key, value] : camera.items())
        keys.push_back(key);
    // nlohmann::json keeps objects in a std::map, so keys come out alphabetically whatever order
    // they were set in. A type that keeps insertion order would change the text of the files.
    EXPECT_EQ(keys, (std::vector<std::string>{"aspect", "camType", "focusBlur", "focusDistance", "fov"}));
    CameraConfig read;
    from_json(Json::parse(camera.dump()), read);
    // The type travels as its plain number, so 7 comes back as 7.
    EXPECT_EQ(int(read.camType), 7);
    EXPECT_EQ(read.aspect, 1.5f);
}

} // namespace
} // namespace zq::test
