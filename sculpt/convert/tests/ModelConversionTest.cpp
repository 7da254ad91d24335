#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "engine/core/async/ProcessExecutors.h"
#include "engine/core/progress/ProgressTracker.h"
#include "engine/mesh/Mesh.h"
#include "engine/resource/CpuTexture.h"
#include "sculpt/convert/MeshToSdf.h"
#include "sculpt/convert/SculptFromMesh.h"
#include "sculpt/convert/StaticMeshConversion.h"
#include "sculpt/convert/solid/ModelToLayerProgress.h"
#include "sculpt/convert/tests/ConversionMeshes.h"
#include "sculpt/convert/voting/VotingConversion.h"
#include "sculpt/mesher/testing/MeshedLayers.h"
#include "sculpt/volume/SculptLevelSet.h"
#include "sculpt/volume/testing/SculptRuntime.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"

namespace morvane::test {
namespace {

using CompactLevelSetDetails::CompactLevelSetInternal::convertNonwatertightMeshesToSDF;

constexpr uint32_t kWhite = 0xffffffff;

/// The half-precision code of a value that it holds exactly.
uint16_t halfOf(float value) {
    if (value == 0) return std::signbit(value) ? 0x8000 : 0;
    int exponent = 0;
    const float mantissa = std::frexp(std::abs(value), &exponent);
    const uint16_t sign = value < 0 ? 0x8000 : 0;
    if (exponent < -13) return uint16_t(sign | uint16_t(std::ldexp(std::abs(value), 24)));
    return uint16_t(sign | uint16_t(exponent + 14) << 10 | uint16_t(std::ldexp(mantissa, 11) - 1024));
}

/// The triangles of a mesh less those that lie wholly in the plane `axis` = `value`.
MeshPosColor withoutFace(const MeshPosColor& mesh, int axis, float value) {
    MeshPosColor open{mesh.vertices, {}};
    for (size_t first = 0; first < mesh.indices.size(); first += 3) {
        const bool inPlane = std::ranges::all_of(std::span(mesh.indices).subspan(first, 3), [&](uint32_t index) {
            return mesh.vertices[index].position[axis] == value;
        });
        if (!inPlane) open.indices.insert(open.indices.end(), &mesh.indices[first], &mesh.indices[first + 3]);
    }
    return open;
}

/// A model of one submesh, in model units.
MeshData modelOf(const MeshPosColor& mesh, const std::vector<Vec2>& uvs = {}) {
    std::vector<RigidVertex> vertices;
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        const ColoredVertex& vertex = mesh.vertices[i];
        RigidVertex rigid{.position = vertex.position};
        for (int channel = 0; channel < 4; ++channel)
            rigid.color[channel] = uint8_t(vertex.color >> (8 * channel));
        // Texture coordinates that are exact in half precision.
        if (i < uvs.size()) rigid.texcoords = {halfOf(uvs[i].x), halfOf(uvs[i].y), 0, 0};
        vertices.push_back(rigid);
    }
    MeshData data;
    data.addSubMesh(vertices, mesh.indices, 0);
    return data;
}

/// Counts the runs of a level set that start at `start` with `length` voxels, and all runs.
struct RunCount {
    size_t matching = 0, total = 0;
};

RunCount countRuns(const CompactLevelSet& levelSet, int start, int length) {
    RunCount count;
    for (const CompactLevelSet::Column& column : levelSet.columns()) {
        count.total += column.size();
        for (const CompactLevelSet::Span& span : column)
            count.matching += span.start == start && span.length == length;
    }
    return count;
}

TEST(TexturedSculptMeshes, SubmeshesKeepTheirOwnVertexRangeAndThePoseAndHalvesAreApplied) {
    MeshData data;
    std::vector<RigidVertex> vertices(120);
    for (size_t i = 0; i < vertices.size(); ++i)
        vertices[i] = {.position = Vec3(float(i), 0.5f, -2), .texcoords = {0x3C00, 0x3800, 0, 0}};
    data.vertices = vertices;
    data.indices = {10, 12, 11, 0, 1, 2};
    data.submeshes = {{.baseVertex = 100, .firstIndex = 0, .indexCount = 3, .materialIndex = 1},
                      {.baseVertex = 0, .firstIndex = 3, .indexCount = 3, .materialIndex = 0}};
    data.bounds = Aabb3f(Vec3(0, 0.5f, -2), Vec3(119, 0.5f, -2));
    data.subsets = {{}};
    data.subsetIndices = {0, 0};
    ASSERT_TRUE(data.isConsistent());

    const CpuTexture texture(Image({.format = PixelFormat::RGBA8, .width = 1, .height = 1}));
    const CpuTexture* textures[] = {nullptr, &texture};
    const auto meshes = buildTexturedSculptMeshes(data, textures, Pose::fromScale(4));
    ASSERT_EQ(meshes.size(), 2u);
    EXPECT_EQ(meshes[0].texture, &texture);
    EXPECT_EQ(meshes[1].texture, nullptr);
    EXPECT_EQ(meshes[0].indices, (std::vector<uint32_t>{0, 2, 1}));
    ASSERT_EQ(meshes[0].vertices.size(), 3u);
    EXPECT_EQ(meshes[0].vertices[0].position, Vec3(440, 2, -8));
    EXPECT_EQ(meshes[0].vertices[2].position, Vec3(448, 2, -8));
    EXPECT_EQ(meshes[0].vertices[1].uv, Vec2(1, 0.5f));
    EXPECT_EQ(meshes[1].vertices.size(), 3u);

    // A layer of resolution 4 puts the model's point (1, 2, 3) on its voxel (4, 8, 12).
    EXPECT_EQ(modelToLayerPose(4).transformPoint(Vec3(1, 2, 3)), Vec3(4, 8, 12));
}

/// The mesh's triangles from `first` to `last` as a textured mesh of its own, with its own copy of every vertex. A
/// triangle is wound the other way when `turned` says so of it.
MeshPosColorUVWithTexture texturedPart(const MeshPosColor& mesh, size_t first, size_t last,
                                       const std::function<bool(size_t)>& turned) {
    MeshPosColorUVWithTexture part;
    for (const ColoredVertex& vertex : mesh.vertices)
        part.vertices.push_back({vertex.position, vertex.color, {}});
    for (size_t t = first; t < last; ++t)
        for (const size_t corner : turned(t) ? std::array<size_t, 3>{0, 2, 1} : std::array<size_t, 3>{0, 1, 2})
            part.indices.push_back(mesh.indices[3 * t + corner]);
    return part;
}

bool everyTriangle(size_t) {
    return true;
}

bool noTriangle(size_t) {
    return false;
}

/// The triangles of the box faces +x, +y and +z, which `boxMesh` makes as triangles 2, 3, 6, 7, 10 and 11.
bool onAPositiveFace(size_t triangle) {
    return triangle / 2 % 2 == 1;
}

// Faces wound against their neighbours are turned to agree with them, across submeshes that share no vertex; a model
// turns outward as a whole only when it is closed and wound inside out: a hollow box, whose inner faces rightly point
// inward, and an open one stay as they are.
TEST(TexturedSculptMeshes, FacesAreWoundLikeTheirNeighboursAndAClosedModelOutward) {
    const MeshPosColor outer = boxMesh(Vec3(0), Vec3(10)), inner = boxMesh(Vec3(3), Vec3(7));
    const size_t triangles = outer.indices.size() / 3;
    const auto faceOf = [](const MeshPosColor& box, size_t face, const std::function<bool(size_t)>& turned) {
        return texturedPart(box, 2 * face, 2 * face + 2, turned);
    };
    std::vector<MeshPosColorUVWithTexture> mixedFaces, outwardFaces;
    for (size_t face = 0; face < 6; ++face) {
        mixedFaces.push_back(faceOf(outer, face, onAPositiveFace));
        outwardFaces.push_back(faceOf(outer, face, noTriangle));
    }
    const MeshPosColorUVWithTexture outward = texturedPart(outer, 0, triangles, noTriangle);
    const MeshPosColorUVWithTexture openOutward = texturedPart(outer, 0, triangles - 2, noTriangle);
    const struct {
        const char* name;
        std::vector<MeshPosColorUVWithTexture> meshes;
        std::vector<MeshPosColorUVWithTexture> expected;
        size_t facesTurnedToAgree;
        bool turnedOutward;
    } cases[] = {
        {"inward in two submeshes",
         {texturedPart(outer, 0, triangles / 2, everyTriangle),
          texturedPart(outer, triangles / 2, triangles, everyTriangle)},
         {texturedPart(outer, 0, triangles / 2, noTriangle), texturedPart(outer, triangles / 2, triangles, noTriangle)},
         0,
         true},
        {"outward", {outward}, {outward}, 0, false},
        {"hollow",
         {outward, texturedPart(inner, 0, triangles, everyTriangle)},
         {outward, texturedPart(inner, 0, triangles, everyTriangle)},
         0,
         false},
        {"open and inward",
         {texturedPart(outer, 0, triangles - 1, everyTriangle)},
         {texturedPart(outer, 0, triangles - 1, everyTriangle)},
         0,
         false},
        {"three faces wound inward", {texturedPart(outer, 0, triangles, onAPositiveFace)}, {outward}, 6, false},
        {"three faces wound inward, a submesh each", mixedFaces, outwardFaces, 6, false},
        {"one face outward, five inward",
         {texturedPart(outer, 0, triangles, [](size_t t) { return t >= 2; })},
         {outward},
         2,
         true},
        {"open, two faces wound inward",
         {texturedPart(outer, 0, triangles - 2, onAPositiveFace)},
         {openOutward},
         4,
         false},
    };
    for (const auto& c : cases) {
        std::vector<MeshPosColorUVWithTexture> meshes = c.meshes;
        const MeshOrientation orientation = orientMeshesOutward(meshes);
        EXPECT_EQ(orientation.facesTurnedToAgree, c.facesTurnedToAgree) << c.name;
        EXPECT_EQ(orientation.turnedOutward, c.turnedOutward) << c.name;
        ASSERT_EQ(meshes.size(), c.expected.size()) << c.name;
        for (size_t m = 0; m < meshes.size(); ++m)
            EXPECT_EQ(meshes[m].indices, c.expected[m].indices) << c.name << ", mesh " << m;
    }
}

// A point that many faces share, such as the apex of a fan, joins them as any other does.
TEST(TexturedSculptMeshes, FacesThatManyShareAPointAreWoundAlikeAndTurnedOutward) {
    // A cone along x whose apex sorts first of its points and is the lower end of all its 96 edge sides.
    constexpr size_t kSides = 48;
    MeshPosColorUVWithTexture cone;
    cone.vertices.push_back({Vec3(0), 0, {}});
    cone.vertices.push_back({Vec3(10, 0, 0), 0, {}});
    for (size_t i = 0; i < kSides; ++i) {
        const float angle = 2 * std::numbers::pi_v<float> * float(i) / kSides;
        cone.vertices.push_back({Vec3(10, 4 * std::cos(angle), 4 * std::sin(angle)), 0, {}});
    }
    const auto rim = [](size_t i) { return uint32_t(2 + i % kSides); };
    for (size_t i = 0; i < kSides; ++i) {
        cone.indices.insert(cone.indices.end(), {0, rim(i + 1), rim(i)});
        cone.indices.insert(cone.indices.end(), {1, rim(i), rim(i + 1)});
    }
    MeshPosColorUVWithTexture inward = cone;
    for (size_t first = 0; first < inward.indices.size(); first += 3)
        std::swap(inward.indices[first + 1], inward.indices[first + 2]);
    MeshPosColorUVWithTexture oneAgainst = cone;
    std::swap(oneAgainst.indices[1], oneAgainst.indices[2]);

    const struct {
        const char* name;
        MeshPosColorUVWithTexture mesh;
        size_t facesTurnedToAgree;
        bool turnedOutward;
    } cases[] = {{"outward", cone, 0, false}, {"inward", inward, 0, true}, {"one face against", oneAgainst, 1, false}};
    for (const auto& c : cases) {
        std::vector<MeshPosColorUVWithTexture> meshes{c.mesh};
        const MeshOrientation orientation = orientMeshesOutward(meshes);
        EXPECT_EQ(orientation.facesTurnedToAgree, c.facesTurnedToAgree) << c.name;
        EXPECT_EQ(orientation.turnedOutward, c.turnedOutward) << c.name;
        EXPECT_EQ(meshes[0].indices, cone.indices) << c.name;
    }
}

// Points are welded across submeshes however many there are, on as many workers as the pool has.
TEST(TexturedSculptMeshes, ALargeModelInTwoSubmeshesIsWeldedAcrossThemAndTurnedOutwardWhole) {
    const RealtimePoolScope workers(3);
    const MeshPosColor sphere = sphereMesh(56);
    const size_t triangles = sphere.indices.size() / 3;
    // Each half keeps a copy of every vertex: far more corners to weld than one worker sorts alone.
    ASSERT_GT(2 * sphere.vertices.size(), size_t(1) << 17);
    const std::vector<MeshPosColorUVWithTexture> inward = {
        texturedPart(sphere, 0, triangles / 2, everyTriangle),
        texturedPart(sphere, triangles / 2, triangles, everyTriangle)};
    std::vector<MeshPosColorUVWithTexture> meshes = inward;
    const MeshOrientation orientation = orientMeshesOutward(meshes);
    EXPECT_EQ(orientation.facesTurnedToAgree, 0u);
    EXPECT_TRUE(orientation.turnedOutward);
    EXPECT_EQ(meshes[0].indices, texturedPart(sphere, 0, triangles / 2, noTriangle).indices);
    EXPECT_EQ(meshes[1].indices, texturedPart(sphere, triangles / 2, triangles, noTriangle).indices);
}

// The sorts, links and measures spread over the pool end alike however many workers it has: a model wound partly
// against itself, closed and open, is turned the same faces and votes the same voxels with no pool as on many workers.
TEST(TexturedSculptMeshes, AnyNumberOfWorkersTurnsTheSameFacesAndVotesTheSameVoxels) {
    const MeshPosColor sphere = sphereMesh(56);
    const size_t triangles = sphere.indices.size() / 3;
    // Two thirds of the faces inward, in patches: once they agree, the closed model is turned outward whole.
    const auto patches = [](size_t t) { return t / 700 % 3 != 0; };
    struct Outcome {
        std::vector<std::vector<uint32_t>> closed, open;
        size_t closedTurned = 0, openTurned = 0;
        bool turnedOutward = false;
        std::vector<std::array<int64_t, 4>> spans;
        std::vector<float> distances;
    };
    const auto convertOn = [&](uint32_t workerCount) {
        std::optional<RealtimePoolScope> workers;
        if (workerCount > 0) workers.emplace(workerCount);
        Outcome outcome;
        std::vector<MeshPosColorUVWithTexture> closed = {texturedPart(sphere, 0, triangles / 2, patches),
                                                         texturedPart(sphere, triangles / 2, triangles, patches)};
        const MeshOrientation orientation = orientMeshesOutward(closed);
        outcome.closedTurned = orientation.facesTurnedToAgree;
        outcome.turnedOutward = orientation.turnedOutward;
        std::vector<MeshPosColorUVWithTexture> open = {texturedPart(sphere, 900, triangles, patches)};
        outcome.openTurned = orientMeshesOutward(open).facesTurnedToAgree;
        for (const MeshPosColorUVWithTexture& mesh : closed)
            outcome.closed.push_back(mesh.indices);
        outcome.open.push_back(open[0].indices);

        MeshPosColor small = sphereMesh(20, Vec3(24));
        CompactLevelSet levelSet(Vec3i(48));
        EXPECT_TRUE(convertNonwatertightMeshesToSDF(levelSet, std::vector{&small}, ConversionErrorPolicy::Ignore));
        for (const CompactLevelSet::Column& column : levelSet.columns())
            for (const CompactLevelSet::Span& span : column)
                outcome.spans.push_back({span.start, span.length, span.colorStart, span.colorEnd});
        for (int z = 0; z < 48; ++z)
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 48; ++x) {
                    const CompactLevelSet::Block* block = levelSet.getBlock({x, y, z});
                    outcome.distances.push_back(block ? block->distance[voxelIndex({x, y, z})]
                                                      : std::numeric_limits<float>::infinity());
                }
        return outcome;
    };
    const Outcome alone = convertOn(0);
    EXPECT_GT(alone.closedTurned, 0u);
    EXPECT_GT(alone.openTurned, 0u);
    EXPECT_TRUE(alone.turnedOutward);
    EXPECT_FALSE(alone.spans.empty());
    for (const uint32_t workerCount : {1u, 4u, 13u}) {
        SCOPED_TRACE(workerCount);
        const Outcome many = convertOn(workerCount);
        EXPECT_EQ(many.closedTurned, alone.closedTurned);
        EXPECT_EQ(many.openTurned, alone.openTurned);
        EXPECT_EQ(many.turnedOutward, alone.turnedOutward);
        EXPECT_TRUE(many.closed == alone.closed);
        EXPECT_TRUE(many.open == alone.open);
        EXPECT_TRUE(many.spans == alone.spans);
        EXPECT_TRUE(std::ranges::equal(many.distances, alone.distances, [](float a, float b) {
            return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
        }));
    }
}

TEST(TexturedSculptMeshes, HalfPrecisionCodesWidenExactly) {
    const struct {
        uint16_t code;
        float value;
    } cases[] = {{0x0000, 0.0f},     {0x8000, -0.0f},     {0x3C00, 1.0f},      {0x3800, 0.5f},
                 {0xC000, -2.0f},    {0x7BFF, 65504.0f},  {0x0001, 0x1p-24f},  {0x03FF, 1023 * 0x1p-24f},
                 {0x0400, 0x1p-14f}, {0x7C00, kInfinity}, {0xFC00, -kInfinity}};
    for (const auto& [code, value] : cases) {
        EXPECT_EQ(halfToFloat(code), value) << code;
        EXPECT_EQ(std::signbit(halfToFloat(code)), std::signbit(value)) << code;
    }
    EXPECT_TRUE(std::isnan(halfToFloat(0x7E00)));
    EXPECT_TRUE(std::isnan(halfToFloat(0xFC01)));
    // Every finite code survives the trip back to half precision.
    for (uint32_t code = 0; code < 0x7C00; ++code)
        ASSERT_EQ(halfOf(halfToFloat(uint16_t(code))), code);
}

TEST(TexturedSculptMeshes, TextureCoordinatesReachBothEdgesOfTheImageAndRepeatItBeyond) {
    // Red on the left over green, blue on the right over yellow.
    const uint8_t texels[] = {255, 0, 0, 255, 0, 0, 255, 255, 0, 255, 0, 255, 255, 255, 0, 255};
    const CpuTexture texture(Image({.format = PixelFormat::RGBA8, .width = 2, .height = 2}, texels));
    const Vec4 red(1, 0, 0, 1), blue(0, 0, 1, 1), green(0, 1, 0, 1), yellow(1, 1, 0, 1);
    const struct {
        Vec2 uv;
        Vec4 expected;
    } cases[] = {
        // Texture coordinates run up the image from its bottom row.
        {{0, 0}, green},     {{1, 0}, yellow},      {{0, 1}, red},           {{1, 1}, blue},
        {{0.999f, 1}, blue}, {{1.25f, 0.75f}, red}, {{-0.25f, 0.75f}, blue}, {{2.75f, -0.75f}, yellow},
    };
    for (const auto& [uv, expected] : cases)
        EXPECT_EQ(sampleTexture(&texture, uv), expected) << uv.x << " " << uv.y;
}

TEST(VotingConversion, ACubeIsOneRunPerColumnAndAnOpenFaceIsOutvoted) {
    const RealtimePoolScope workers(2);
    const MeshPosColor closed = boxMesh(Vec3(2.5f), Vec3(10.5f));
    const MeshPosColor open = withoutFace(closed, 0, 10.5f);
    ASSERT_EQ(open.indices.size(), 30u);
    for (const MeshPosColor& source : {closed, open}) {
        MeshPosColor mesh = source;
        CompactLevelSet levelSet(Vec3i(16));
        ASSERT_TRUE(convertNonwatertightMeshesToSDF(levelSet, std::vector{&mesh}, ConversionErrorPolicy::Ignore));
        const RunCount runs = countRuns(levelSet, 3, 8);
        EXPECT_EQ(runs.matching, 64u);
        EXPECT_EQ(runs.total, 64u);
        EXPECT_TRUE(levelSet.column(3, 10).size() == 1 && levelSet.column(2, 5).empty() &&
                    levelSet.column(5, 11).empty());
        EXPECT_EQ(levelSet.column(5, 5)[0].colorStart, levelSet.getBlock({3, 5, 5})->color[voxelIndex({3, 5, 5})]);
    }

    LogCapture log;
    MeshPosColor mesh = open;
    CompactLevelSet levelSet(Vec3i(16));
    EXPECT_FALSE(convertNonwatertightMeshesToSDF(levelSet, std::vector{&mesh}, ConversionErrorPolicy::Fail));
    EXPECT_TRUE(log.contains("MeshToSdf: There was a split vote!"));
    EXPECT_TRUE(levelSet.columns().empty() && levelSet.blocks().empty());

    MeshPosColor cube = closed;
    CompactLevelSet strict(Vec3i(16));
    EXPECT_TRUE(convertNonwatertightMeshesToSDF(strict, std::vector{&cube}, ConversionErrorPolicy::Fail));
    EXPECT_EQ(countRuns(strict, 3, 8).matching, 64u);
}

TEST(VotingConversion, RunsReachTheLastVoxelAndASheetOrNothingFillsNoVoxel) {
    const RealtimePoolScope workers(1);
    MeshPosColor throughEnd = boxMesh(Vec3(2.5f, 2.5f, 2.5f), Vec3(20, 10.5f, 10.5f));
    CompactLevelSet cut(Vec3i(16));
    ASSERT_TRUE(convertNonwatertightMeshesToSDF(cut, std::vector{&throughEnd}, ConversionErrorPolicy::Ignore));
    EXPECT_EQ(countRuns(cut, 3, 13).matching, 64u);

    MeshPosColor sheet{{{{1, 1, 5}, kWhite}, {{14, 1, 5}, kWhite}, {{1, 14, 5}, kWhite}}, {0, 1, 2}};
    CompactLevelSet flat(Vec3i(16));
    ASSERT_TRUE(convertNonwatertightMeshesToSDF(flat, std::vector{&sheet}, ConversionErrorPolicy::Ignore));
    EXPECT_EQ(countRuns(flat, 0, 0).total, 0u);
    EXPECT_FALSE(flat.blocks().empty());

    for (const ConversionErrorPolicy policy : {ConversionErrorPolicy::Ignore, ConversionErrorPolicy::Fail}) {
        CompactLevelSet empty(Vec3i(16));
        EXPECT_TRUE(convertNonwatertightMeshesToSDF(empty, std::vector<MeshPosColor*>{}, policy));
        EXPECT_EQ(countRuns(empty, 0, 0).total, 0u);
    }
}

TEST(StaticMeshConversion, PlacedLevelSetsStartAtTheAlignedMarginAndFailOnlyUnderTheStrictPolicy) {
    const RealtimePoolScope workers(3);
    const MeshData box = modelOf(boxMesh(Vec3(10.3f), Vec3(20.6f)));
    const PlacedCompactLevelSet placed =
        convertStaticMeshToPlacedSculpt(box, {}, Pose::identity(), ConversionErrorPolicy::Fail);
    ASSERT_TRUE(placed.levelSet);
    EXPECT_EQ(placed.offset, Vec3i(8));
    EXPECT_EQ(placed.levelSet->size(), Vec3i(16));

    const MeshData open = modelOf(withoutFace(boxMesh(Vec3(10.3f), Vec3(20.6f)), 2, 10.3f));
    EXPECT_TRUE(convertStaticMeshToPlacedSculpt(open, {}, Pose::identity(), ConversionErrorPolicy::Ignore).levelSet);
    LogCapture log;
    EXPECT_FALSE(convertStaticMeshToPlacedSculpt(open, {}, Pose::identity(), ConversionErrorPolicy::Fail).levelSet);
}

TEST(StaticMeshConversion, FittingScalesByTheTightestAxisAndCentresTheOthers) {
    const RealtimePoolScope workers(3);
    constexpr int kGrid = 128;
    struct Case {
        MeshPosColor mesh;
        Vec3 min, max;
    };
    // A box twice as long as it is high fills x and sits in the middle of y and z; a square without depth takes its
    // scale from x and lies in the middle plane.
    const MeshPosColor square{{{{0, 0, 0}, kWhite}, {{4, 0, 0}, kWhite}, {{4, 2, 0}, kWhite}, {{0, 2, 0}, kWhite}},
                              {0, 1, 2, 0, 2, 3}};
    const Case cases[] = {{boxMesh(Vec3(0), Vec3(2, 1, 1)), {0, 31.75f, 31.75f}, {127, 95.25f, 95.25f}},
                          {square, {0, 31.75f, 63.5f}, {127, 95.25f, 63.5f}}};
    for (const Case& c : cases) {
        std::vector<MeshPosColor> meshes{c.mesh};
        const std::unique_ptr<CompactLevelSet> levelSet = convertStaticMeshToSculpt(Clock::now(), meshes, Vec3i(kGrid));
        ASSERT_TRUE(levelSet);
        EXPECT_EQ(levelSet->size(), Vec3i(kGrid));
        Aabb3f fitted;
        for (const ColoredVertex& vertex : meshes[0].vertices)
            fitted.extend(vertex.position);
        EXPECT_EQ(fitted.min, c.min);
        EXPECT_EQ(fitted.max, c.max);
    }

    // The box's inside reaches from end to end along x, also when its textured form is fitted and converted by vote.
    std::vector<MeshPosColor> plain{boxMesh(Vec3(0), Vec3(2, 1, 1))};
    std::vector<MeshPosColorUVWithTexture> textured =
        buildTexturedSculptMeshes(modelOf(plain[0]), {}, Pose::identity());
    for (const std::unique_ptr<CompactLevelSet>& box :
         {convertStaticMeshToSculpt(Clock::now(), plain, Vec3i(kGrid)),
          convertTexturedStaticMeshToSculpt(Clock::now(), textured, Vec3i(kGrid))}) {
        ASSERT_TRUE(box);
        ASSERT_EQ(box->column(64, 64).size(), 1u);
        const CompactLevelSet::Span& run = box->column(64, 64)[0];
        EXPECT_LE(run.start, 1);
        EXPECT_GE(run.start + run.length, 127);
        EXPECT_TRUE(box->column(20, 64).empty() && box->column(64, 100).empty());
    }

    std::vector<MeshPosColor> nothing;
    EXPECT_FALSE(convertStaticMeshToSculpt(Clock::now(), nothing, Vec3i(kGrid)));
}

TEST(StaticMeshConversion, TheLoggedPreparationCountsFromWhenTheCallerBeganToMakeTheMeshes) {
    const RealtimePoolScope workers(1);
    ManualClock clock;
    const LogCapture log;
    const Clock::time_point started = Clock::now();
    clock.advance(0.25);
    std::vector<MeshPosColor> plain{boxMesh(Vec3(0), Vec3(2, 1, 1))};
    ASSERT_TRUE(convertStaticMeshToSculpt(started, plain, Vec3i(32)));
    clock.advance(0.125);
    std::vector<MeshPosColorUVWithTexture> textured =
        buildTexturedSculptMeshes(modelOf(boxMesh(Vec3(0), Vec3(2, 1, 1))), {}, Pose::identity());
    ASSERT_TRUE(convertTexturedStaticMeshToSculpt(started, textured, Vec3i(32)));
    EXPECT_EQ(log.count(" Converting from Static -> Sculpt mesh: 250.0ms"), 1);
    EXPECT_EQ(log.count(" Converting from Static -> Sculpt mesh: 375.0ms"), 1);
}

TEST(StaticMeshConversion, TexturesColourTheVoxelsNearestThem) {
    const RealtimePoolScope workers(3);
    // Four texels of distinct colours; each face of the box takes its texture coordinates from one texel's centre.
    const uint8_t texels[] = {200, 40, 10, 255, 10, 180, 60, 255, 30, 60, 220, 255, 250, 250, 20, 255};
    const CpuTexture texture(Image({.format = PixelFormat::RGBA8, .width = 2, .height = 2}, texels));
    const CpuTexture* textures[] = {&texture};
    // Texture coordinates run up from the image's bottom row.
    const Vec2 texelCentres[] = {{0.25f, 0.75f}, {0.75f, 0.75f}, {0.25f, 0.25f}, {0.75f, 0.25f}};
    const MeshPosColor box = boxMesh(Vec3(-6), Vec3(6), kWhite);
    // One corner's coordinates for all: every point of the box samples texel `corner`'s colour.
    for (int texel = 0; texel < 4; ++texel) {
        const MeshData model = modelOf(box, std::vector<Vec2>(box.vertices.size(), texelCentres[texel]));
        const PlacedCompactLevelSet placed =
            convertStaticMeshToPlacedSculpt(model, textures, Pose::fromScale(2), ConversionErrorPolicy::Fail);
        ASSERT_TRUE(placed.levelSet);
        const Vec3i onFace = Vec3i(12, 0, 0) - placed.offset;
        const uint32_t color = placed.levelSet->getBlock(onFace)->color[voxelIndex(onFace)];
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(int(color >> (8 * channel) & 0xff), texels[4 * texel + channel], 1) << texel;
    }
}

TEST(ModelToLayerProgress, StagesMapOntoOneBarThatApproachesEachEnd) {
    using Stage = ModelToLayerProgress::Stage;
    ModelToLayerProgress progress;
    const struct {
        Stage stage;
        uint64_t total, wave, done;
        float expected;
    } cases[] = {{Stage::ConvertMesh, 1, 0, 0, 0},        {Stage::NarrowBand, 4, 0, 2, 0.125f},
                 {Stage::Propagation, 8, 0, 4, 0.325f},   {Stage::Propagation, 8, 3, 0, 0.7625f},
                 {Stage::Propagation, 2, 5000, 2, 0.85f}, {Stage::InsideBlocks, 0, 0, 0, 0.85f},
                 {Stage::FinishSurface, 3, 0, 3, 1},      {Stage::Done, 1, 0, 0, 1},
                 {Stage::ApplyToLayer, 1, 0, 0, 0.1f},    {Stage::UpdateSurface, 1, 0, 0, 0.55f}};
    for (const auto& [stage, total, wave, done, expected] : cases) {
        progress.setStage(stage, total, wave);
        progress.advance(done);
        EXPECT_NEAR(progress.progress(), expected, 1e-5) << int(stage) << " " << wave;
    }
    progress.setStage(Stage::Propagation, 1, 5000);
    EXPECT_EQ(progress.wave(), ModelToLayerProgress::kMaxWave);
}

/// A layer of resolution 1 with meshed surfaces, and a model on it.
struct LayerConversion {
    SculptLevelSet layer = makeMeshedLevelSet();
    bool converted = false;

    LayerConversion(const MeshPosColor& source, MeshToLayerAlgorithm algorithm, ComposedProgressTracker* parent = {}) {
        const Mesh model(modelOf(source));
        converted = convertMeshToMorvane(layer, {.mesh = model, .textures = {}}, algorithm, parent);
    }
};

/// The mesh with the triangles for which `turned` holds wound the other way.
MeshPosColor turnedWhere(MeshPosColor mesh, const std::function<bool(size_t)>& turned) {
    for (size_t first = 0; first < mesh.indices.size(); first += 3)
        if (turned(first / 3)) std::swap(mesh.indices[first + 1], mesh.indices[first + 2]);
    return mesh;
}

// However its faces are wound, a closed box becomes the solid that it bounds and an open one the solid it nearly
// bounds: inside at every face, outside beyond it, with the volume of the box and about the band of the box wound
// outward.
TEST(SculptFromMesh, ClosedMeshesTakeTheVoteAndOpenOnesGrowIntoClosedSolidsWhateverTheirWinding) {
    const RealtimePoolScope workers(3);
    const MeshPosColor closed = boxMesh(Vec3(4.5f), Vec3(20.5f));
    const MeshPosColor open = withoutFace(closed, 0, 20.5f);
    // The open box lacks the face +x, triangles 2 and 3: its faces +y and +z are now triangles 4, 5, 8 and 9.
    const auto openPositiveFaces = [](size_t t) { return t == 4 || t == 5 || t == 8 || t == 9; };
    const MeshPosColor inward = turnedWhere(closed, everyTriangle), openInward = turnedWhere(open, everyTriangle);
    const MeshPosColor mixed = turnedWhere(closed, onAPositiveFace), openMixed = turnedWhere(open, openPositiveFaces);
    constexpr double kCubeVolume = 16 * 16 * 16;
    const struct {
        const char* name;
        const MeshPosColor& mesh;
        bool nonManifold;
        double volumeTolerance;
    } cases[] = {{"closed", closed, false, 0.02},
                 {"open", open, true, 0.05},
                 {"wound inward", inward, false, 0.02},
                 {"open and wound inward", openInward, true, 0.05},
                 {"three faces wound inward", mixed, false, 0.02},
                 {"open, two faces wound inward", openMixed, true, 0.05}};
    // Three and a half voxels within each face of the box, and as far beyond it.
    const Vec3i inside[] = {{8, 12, 12}, {17, 12, 12}, {12, 8, 12}, {12, 17, 12}, {12, 12, 8}, {12, 12, 17}};
    const Vec3i outside[] = {{1, 12, 12}, {24, 12, 12}, {12, 1, 12}, {12, 24, 12}, {12, 12, 1}, {12, 12, 24}};
    // The band of a box wound outward, to which every other band must come near.
    const size_t outwardBlocks = LayerConversion(closed, MeshToLayerAlgorithm::WatertightOrSolid).layer.blockCount();
    constexpr double kBandRatio = 1.5;
    for (const auto& [name, mesh, nonManifold, tolerance] : cases) {
        LogCapture log;
        LayerConversion conversion(mesh, MeshToLayerAlgorithm::WatertightOrSolid);
        ASSERT_TRUE(conversion.converted) << name;
        EXPECT_EQ(log.contains("Convert to morvane: Mesh is not manifold, switching to non-manifold process"),
                  nonManifold)
            << name;
        EXPECT_EQ(log.contains("solidFromNonManifoldMesh"), nonManifold) << name;
        EXPECT_NEAR(meshVolume(*conversion.layer.state()), kCubeVolume, tolerance * kCubeVolume) << name;
        const MeshTopology topology = meshTopology(*conversion.layer.state());
        EXPECT_TRUE(topology.isClosed()) << name;
        EXPECT_EQ(topology.eulerCharacteristic, 2) << name;
        for (const Vec3i& voxel : inside)
            EXPECT_LT(conversion.layer.getDistance(voxel), -1.9f)
                << name << " at " << voxel.x << ", " << voxel.y << ", " << voxel.z;
        for (const Vec3i& voxel : outside)
            EXPECT_GT(conversion.layer.getDistance(voxel), 1.9f)
                << name << " at " << voxel.x << ", " << voxel.y << ", " << voxel.z;
        EXPECT_LE(double(conversion.layer.blockCount()), kBandRatio * double(outwardBlocks)) << name;
    }

    LayerConversion vote(open, MeshToLayerAlgorithm::Vote);
    ASSERT_TRUE(vote.converted);
    EXPECT_NEAR(meshVolume(*vote.layer.state()), kCubeVolume, 0.02 * kCubeVolume);
}

TEST(SculptFromMesh, ASheetGivesOnlyItsBand) {
    const RealtimePoolScope workers(2);
    const MeshPosColor sheet{{{{-20, -20, 5}, kWhite}, {{40, -20, 5}, kWhite}, {{-20, 40, 5}, kWhite}}, {0, 1, 2}};
    // A sheet splits no vote in the distance band, but the vote finds nothing inside: the distance check fails it.
    LayerConversion conversion(sheet, MeshToLayerAlgorithm::WatertightOrSolid);
    EXPECT_TRUE(conversion.converted);
    EXPECT_GT(conversion.layer.blockCount(), 0u);
    conversion.layer.blocks().forEachBlock(
        [](BlockKey key, const SDFBlockReadPtr& block) { EXPECT_GE(block.range().min, 0) << key; });
}

// A face that is turned to agree with its neighbours still blends its corners' colours by where the nearest point lies
// on it. The box's colours grow evenly with the position, so beside the middle of each face a voxel takes the colour of
// the point of the face across from it.
TEST(SculptFromMesh, TheSolidColoursEachVoxelByItsNearestPointAlsoOnFacesTurnedToAgree) {
    const RealtimePoolScope workers(3);
    constexpr float kBytesPerVoxel = 8;
    const auto colorAt = [](const Vec3& point) {
        uint32_t color = kOpaqueBlack;
        for (int channel = 0; channel < 3; ++channel)
            color |= uint32_t(point[channel] * kBytesPerVoxel + 0.5f) << (8 * channel);
        return color;
    };
    MeshPosColor box = boxMesh(Vec3(4.5f), Vec3(20.5f));
    for (ColoredVertex& vertex : box.vertices)
        vertex.color = colorAt(vertex.position);
    // Without its face +x, and with its faces +y and +z (now triangles 4, 5, 8 and 9) wound inward.
    const MeshPosColor open =
        turnedWhere(withoutFace(box, 0, 20.5f), [](size_t t) { return t == 4 || t == 5 || t == 8 || t == 9; });
    LogCapture log;
    LayerConversion conversion(open, MeshToLayerAlgorithm::WatertightOrSolid);
    ASSERT_TRUE(conversion.converted);
    ASSERT_TRUE(log.contains("solidFromNonManifoldMesh"));
    const struct {
        Vec3i voxel;
        Vec3 nearest;
    } besideFaces[] = {{{5, 12, 12}, {4.5f, 12, 12}},
                       {{12, 5, 12}, {12, 4.5f, 12}},
                       {{12, 20, 12}, {12, 20.5f, 12}},
                       {{12, 12, 5}, {12, 12, 4.5f}},
                       {{12, 12, 20}, {12, 12, 20.5f}}};
    for (const auto& [voxel, nearest] : besideFaces) {
        const SDFBlockReadPtr block = conversion.layer.blocks().findAt(voxel);
        ASSERT_TRUE(block && block.colorData());
        EXPECT_EQ((*block.colorData())[voxelIndex(voxel)] | kOpaqueBlack, colorAt(nearest))
            << voxel.x << ", " << voxel.y << ", " << voxel.z;
    }
}

TEST(SculptFromMesh, ABadAlgorithmOrACancellationLeavesNoSurface) {
    const RealtimePoolScope workers(3);
    const MeshPosColor open = withoutFace(boxMesh(Vec3(4.5f), Vec3(20.5f)), 0, 20.5f);
    {
        ExpectAssertion expected("bad algo", 1);
        LayerConversion conversion(open, MeshToLayerAlgorithm(2));
        EXPECT_FALSE(conversion.converted);
        EXPECT_EQ(conversion.layer.blockCount(), 0u);
    }
    for (const MeshToLayerAlgorithm algorithm : {MeshToLayerAlgorithm::Vote, MeshToLayerAlgorithm::WatertightOrSolid}) {
        ComposedProgressTracker parent;
        const Cancellable cancellable;
        parent.setCancellable(cancellable);
        cancellable.cancel();
        LogCapture log;
        LayerConversion conversion(open, algorithm, &parent);
        EXPECT_FALSE(conversion.converted);
        EXPECT_FALSE(log.contains("solidFromNonManifoldMesh"));
    }
}

TEST(SculptFromMesh, ModelsWithoutTrianglesOrExtentAreRefused) {
    const RealtimePoolScope workers(1);
    MeshPosColor point{{{{3, 3, 3}, kWhite}, {{3, 3, 3}, kWhite}, {{3, 3, 3}, kWhite}}, {0, 1, 2}};
    const MeshData models[] = {MeshData{}, modelOf(point)};
    for (const MeshData& data : models) {
        EXPECT_FALSE(isConvertibleModel(data));
        const Mesh model(data);
        SculptLevelSet layer = makeMeshedLevelSet();
        for (const MeshToLayerAlgorithm algorithm :
             {MeshToLayerAlgorithm::Vote, MeshToLayerAlgorithm::WatertightOrSolid})
            EXPECT_FALSE(convertMeshToMorvane(layer, {.mesh = model, .textures = {}}, algorithm));
        EXPECT_EQ(layer.blockCount(), 0u);
    }
    EXPECT_TRUE(isConvertibleModel(modelOf(boxMesh(Vec3(0), Vec3(1)))));
}

} // namespace
} // namespace morvane::test

namespace morvane::test {
namespace {

TEST(SculptFromMesh, ACancelDuringTheWavesStopsTheSolidWithoutAProfile) {
    const RealtimePoolScope workers(3);
    // A sphere with its top cut off, large enough that its waves take a while.
    const MeshPosColor sphere = sphereMesh(40, Vec3(48));
    MeshPosColor open{sphere.vertices, {}};
    for (size_t first = 0; first < sphere.indices.size(); first += 3) {
        const bool top = std::ranges::all_of(std::span(sphere.indices).subspan(first, 3),
                                             [&](uint32_t index) { return sphere.vertices[index].position.z > 80; });
        if (!top) open.indices.insert(open.indices.end(), &sphere.indices[first], &sphere.indices[first + 3]);
    }
    ASSERT_LT(open.indices.size(), sphere.indices.size());

    auto parent = std::make_shared<ComposedProgressTracker>();
    const Cancellable cancellable;
    parent->setCancellable(cancellable);
    // The bar enters the waves at 0.15; the watcher cancels there, as a user would from the progress display.
    std::atomic<bool> done = false;
    std::atomic<float> cancelledAt = 0;
    std::thread watcher([&] {
        while (!done && parent->progress() < 0.15f)
            std::this_thread::yield();
        cancelledAt = parent->progress();
        cancellable.cancel();
    });
    LogCapture log;
    LayerConversion conversion(open, MeshToLayerAlgorithm::WatertightOrSolid, parent.get());
    done = true;
    watcher.join();
    EXPECT_FALSE(conversion.converted);
    EXPECT_TRUE(log.contains("switching to non-manifold process"));
    EXPECT_FALSE(log.contains("solidFromNonManifoldMesh")) << "cancelled at " << cancelledAt.load();
    EXPECT_LT(cancelledAt.load(), 0.85f);
}

} // namespace
} // namespace morvane::test
