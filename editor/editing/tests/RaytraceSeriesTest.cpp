/*
 * Checks the two kinds of camera series made for the raytracer: a turntable around the bounds of
 * the content, and one normal image for each scene camera. The tests build bounds, poses and
 * camera settings by hand and inspect the requests that come back. For the turntable, the snapshot
 * paths, the camera text and the ViewCamera of each still must describe the same 45 views in the
 * same order. The time is passed in as a fixed value, so exact folder names can be expected.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "editor/editing/export/RaytraceSeries.h"

namespace zq {
namespace {

// tm_year counts from 1900 and tm_mon from 0, so month 2 is March. The folder for this time is
// 2026-03-02_090507.
std::tm marchSecond() {
    std::tm time{};
    time.tm_year = 2026 - 1900;
    time.tm_mon = 2;
    time.tm_mday = 2;
    time.tm_hour = 9;
    time.tm_min = 5;
    time.tm_sec = 7;
    return time;
}

TEST(RaytraceSeries, AnUntitledSceneCirclesItsContentIn45StillsNamedByTheTime) {
    // The box is symmetric about its own origin, so the middle of the content is the pose's
    // position (1, 2, 3), which serves as the centre further down.
    const InferredBounds bounds{Pose::fromPosition({1, 2, 3}), {Vec3(-1, -2, -0.5f), Vec3(1, 2, 0.5f)}};
    const RaytraceSeries series = rotatingSeries(bounds, marchSecond(), std::nullopt, RenderFrameInfo());
    ASSERT_EQ(series.stills.size(), 45u);
    EXPECT_EQ(series.stills.front().snapshot.path.relative(), "2026-03-02_090507/rotcam_000");
    EXPECT_EQ(series.stills.back().snapshot.path.relative(), "2026-03-02_090507/rotcam_044");
    EXPECT_EQ(series.cameraData, Path(PathRoot::Scratch, "2026-03-02_090507/rotcam__camdata.txt"));
    EXPECT_EQ(series.stills[3].snapshot.width, 512u);
    EXPECT_TRUE(series.stills[3].snapshot.writeNormal && series.stills[3].snapshot.writeAlbedo);
    EXPECT_FALSE(series.stills[3].snapshot.writeDepth || series.stills[3].snapshot.writeHdr);

    std::istringstream text(series.cameraText);
    std::string line;
    std::getline(text, line);
    EXPECT_EQ(line, "Width: 512");
    std::getline(text, line);
    EXPECT_EQ(line, "Height: 512");
    std::getline(text, line);
    EXPECT_EQ(line, "FOV: 42");
    // Captures the position alone. The four parts of the rotation must be present, but their
    // values are not compared.
    const std::regex pose(R"(Pose: v\((\S+), (\S+), (\S+)\) q\(r=\S+, \S+, \S+, \S+\))");
    int poses = 0;
    const Vec3 centre(1, 2, 3);
    // After the three header lines comes one pose per still, in the order of the stills, so the
    // count of lines read so far is also the index of the still.
    for (int view = 0; std::getline(text, line); ++view, ++poses) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, pose)) << line;
        // Each camera looks at the middle of the content, from beyond it, above it on one side of the turn.
        const Vec3 eye(std::stof(match[1]), std::stof(match[2]), std::stof(match[3]));
        const Vec3 forward = series.stills[view].frame.camera.forward;
        // Keeps the eye well away from the centre, where the direction normalized in the next
        // check would have no meaning.
        EXPECT_GT(length(eye - centre), 1.0f) << line;
        // Between unit vectors, a dot product within 0.001 of 1 means that they differ by less
        // than about 2.6 degrees.
        EXPECT_NEAR(dot(normalize(centre - eye), forward), 1, 1e-3f) << line;
    }
    EXPECT_EQ(poses, 45);

    const RaytraceSeries titled =
        rotatingSeries(bounds, marchSecond(), Path(PathRoot::RawExternal, "Chair.final.zelt"), RenderFrameInfo());
    // With a title the folder has the date and the file name but no time of day. Just the last
    // extension goes: Chair.final.zelt gives Chair.final.
    EXPECT_EQ(titled.stills.front().snapshot.path.relative(), "2026-03-02_Chair.final/rotcam_000");
}

TEST(RaytraceSeries, AFramingCameraStandsTwoAndAHalfHalfExtentsOut) {
    const InferredBounds bounds{Pose::identity(), {Vec3(-1, -2, -3), Vec3(1, 2, 3)}};
    const Pose pose = cameraPoseForBounds(bounds, Vec3(1, 0, 0), Vec3::unitZ());
    // The half extent along x is 1, which puts the camera at 2.5. The length in the next check is
    // also 2.5, so nothing is left for y and z.
    EXPECT_NEAR(pose.position.x, 2.5f, 1e-5f);
    EXPECT_NEAR(length(pose.position), 2.5f, 1e-5f);
    // A camera pose looks along its y axis: from (2.5, 0, 0) back to the origin that is (-1, 0,
    // 0).
    EXPECT_NEAR(dot(pose.yAxis(), Vec3(-1, 0, 0)), 1, 1e-5f);
    // The half extent along z is 3, yet a last argument of 4 gives a height of 4 and not 12.
    EXPECT_NEAR(cameraPoseForBounds(bounds, Vec3(0, 0, 1), Vec3::unitY(), 4).position.z, 4, 1e-5f);
}

TEST(RaytraceSeries, EveryStillOfTheTurnShowsTheWholeContent) {
    // A cube, a flat slab and a tall post, each placed, turned and scaled: no corner of the box leaves any still.
    const InferredBounds contents[] = {
        {Pose::fromPosition({1, 2, 3}), {Vec3(-1, -1, -1), Vec3(1, 1, 1)}},
        {Pose{normalize(Quat(0.9f, 0.1f, 0.3f, 0.2f)), Vec3(-4, 0, 2), 3}, {Vec3(-5, -3, -0.2f), Vec3(5, 3, 0.2f)}},
        {Pose{Quat::identity(), Vec3(0, 0, 0), 0.5f}, {Vec3(2, 2, 0), Vec3(2.5f, 2.5f, 8)}},
    };
    // The post's box lies off its pose's origin: scaled by 0.5 it runs from (1, 1, 0) to (1.25,
    // 1.25, 4), so the pose's position is not the middle of the content.
    for (const InferredBounds& bounds : contents) {
        const RaytraceSeries series = rotatingSeries(bounds, marchSecond(), std::nullopt, RenderFrameInfo());
        ASSERT_EQ(series.stills.size(), 45u);
        float widest = 0;
        for (size_t view = 0; view < series.stills.size(); ++view) {
            const ViewCamera& camera = series.stills[view].frame.camera;
            for (int index = 0; index < 8; ++index) {
                const Vec3 corner = bounds.pose.transformPoint(bounds.box.corner(index));
                // Must hold before the projection means anything, as a point behind the eye can
                // also land between -1 and 1 after the perspective divide.
                ASSERT_GT(dot(corner - camera.eyePose.position, camera.forward), 0) << "view " << view;
                const Vec3 onPicture = projectPoint(camera.viewProjection, corner);
                // Gathered over all 45 views, so one view that fills more than half of the picture
                // in either direction is enough.
                widest = std::max({widest, std::abs(onPicture.x), std::abs(onPicture.y)});
                EXPECT_LE(std::abs(onPicture.x), 1) << "view " << view << ", corner " << index;
                EXPECT_LE(std::abs(onPicture.y), 1) << "view " << view << ", corner " << index;
            }
        }
        // Framed, not lost in the distance.
        EXPECT_GT(widest, 0.5f);
    }
}

TEST(RaytraceSeries, EachSceneCameraGivesANormalImageAtItsAspectNamedByItsSlot) {
    CameraConfig wide = CameraConfig::perspective();
    wide.aspect = 1.5f;
    CameraConfig tall{.camType = CameraType::Orthographic, .aspect = 0.5f};
    const Pose pose{Quat::identity(), Vec3(0, -4, 1), 1};
    // The slots differ from the positions in the list, so a path numbered by position would give
    // cam__0 and be noticed.
    const std::vector<SeriesCamera> cameras = {{.slot = 7, .pose = pose, .config = wide},
                                               {.slot = 12, .pose = pose, .config = tall}};
    const std::vector<RaytraceSnapshotRequest> untitled = cameraSeries(cameras, std::nullopt, RenderFrameInfo());
    ASSERT_EQ(untitled.size(), 2u);
    struct Expected {
        uint32_t width, height;
        const char* path;
        bool orthographic;
    };
    // The shorter side stays 512 and the aspect stretches the other: 512 * 1.5 = 768 wide, and 512
    // / 0.5 = 1024 high.
    const Expected expected[] = {{768, 512, "cam__7", false}, {512, 1024, "cam__12", true}};
    for (size_t i = 0; i < untitled.size(); ++i) {
        const RaytraceSnapshotRequest& still = untitled[i];
        EXPECT_EQ(still.snapshot.width, expected[i].width);
        EXPECT_EQ(still.snapshot.height, expected[i].height);
        EXPECT_EQ(still.snapshot.path.relative(), expected[i].path);
        EXPECT_EQ(still.snapshot.path.root(), PathRoot::Scratch);
        EXPECT_EQ(still.snapshot.sampleCount, 50u);
        // Only the normal image, as PNG.
        EXPECT_TRUE(still.snapshot.writeNormal && still.snapshot.png);
        EXPECT_FALSE(still.snapshot.writeRender || still.snapshot.writeAlbedo || still.snapshot.writeDepth ||
                     still.snapshot.writeHdr || still.snapshot.alpha);
        EXPECT_TRUE(still.frame.snapshot);
        EXPECT_EQ(still.frame.camera.orthographic, expected[i].orthographic);
        EXPECT_NEAR(distance(still.frame.camera.eyePose.position, pose.position), 0, 1e-5f);
    }
    EXPECT_FLOAT_EQ(untitled[0].frame.camera.nearPlane, CameraConfig::kPerspectiveNear);
    // The sign of the focus distance carries the switch: a negative one turns depth of field off,
    // so the sign bit is tested and not a particular value.
    EXPECT_TRUE(std::signbit(untitled[0].frame.camera.focusDistance)) << "no depth of field";

    // A camera with depth of field hands its focus to the trace.
    std::vector<SeriesCamera> focused = cameras;
    focused[0].config.focusDistance = 2;
    focused[0].config.focusBlur = 0.04f;
    const ViewCamera lens = cameraSeries(focused, std::nullopt, RenderFrameInfo())[0].frame.camera;
    EXPECT_FLOAT_EQ(lens.focusDistance, 2);
    EXPECT_FLOAT_EQ(lens.focusBlur, 0.04f);
    // Named by the document's whole file name, unlike the turntable's folder.
    const Path chair(PathRoot::RawExternal, "Chair.final.zelt");
    EXPECT_EQ(cameraSeries(cameras, chair, RenderFrameInfo())[1].snapshot.path.relative(), "cam_Chair.final.zelt_12");
    // No cameras give an empty list and no error, even for a titled document.
    EXPECT_TRUE(cameraSeries({}, chair, RenderFrameInfo()).empty());
}

} // namespace
} // namespace zq
