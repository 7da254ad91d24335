/*
 * Runs USD stages written as text through the two steps of scene import and reads the results back
 * by prim path. The CanonizeUsdStage tests check that a stage becomes a new one in Z-up metres,
 * with unusable geometry removed, point instancers expanded and bound materials gathered under the
 * default prim. The SplitUsdStage tests check that importUsdScene cuts a stage into one small
 * stage per mesh, with a transform for each placement. The helpers at the top write prims as text
 * to be joined into a scene, and worldPoints reduces a stage to its points in world space, so that
 * stages of different structure can be compared.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "engine/version/BuildInfo.h"
#include "exchange/meshio/CanonizeUsdStage.h"
#include "exchange/meshio/SplitUsdStage.h"
#include "libs/usd/Usda.h"
#include "libs/usd/schema/Geometry.h"
#include "libs/usd/schema/MatrixMath.h"
#include "libs/usd/schema/Primvars.h"
#include "libs/usd/schema/Shading.h"
#include "libs/usd/schema/Xformable.h"

namespace meshio {
namespace {

// The unnamed namespace keeps this helper local to its file, so another test file can have its own
// function of the same name.
std::shared_ptr<usd::Stage> stageOf(std::string_view text) {
    auto layer = usd::readUsda(text, "scene.usda");
    EXPECT_TRUE(layer.ok()) << (layer.ok() ? std::string() : layer.error());
    return usd::Stage::openLayer(*layer);
}

/// A triangle, with faces and extra lines as given.
std::string mesh(std::string_view name, std::string_view counts = "[3]", std::string_view indices = "[0, 1, 2]",
                 std::string_view extra = "") {
    // There are three points whatever the arguments say, so 2 is the highest index that fits. The
    // extra text lands inside the mesh's braces and can therefore hold attributes, a relationship
    // or a child prim; fmt does not read braces in an argument as placeholders.
    return fmt::format(R"(def Mesh "{}" {{
    int[] faceVertexCounts = {}
    int[] faceVertexIndices = {}
    point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
    {}
}}
)",
                       name, counts, indices, extra);
}

std::string material(std::string_view name) {
    // The connection is relative to the material, so the same text works under any parent and
    // still points to its own Surface after the prim is placed elsewhere in a scene.
    return fmt::format(R"(def Material "{}" {{
    token outputs:surface.connect = <Surface.outputs:surface>
    def Shader "Surface" {{
        uniform token info:id = "UsdPreviewSurface"
        token outputs:surface
    }}
}}
)",
                       name);
}

/// Instanceable Xforms named prefix1, prefix2..., each referencing /World/Proto and moved by its translation.
std::string instancesOf(std::string_view prefix, int count, const std::function<morvane::Vec3(int)>& translation) {
    std::string instances;
    for (int i = 0; i < count; ++i) {
        // The callback counts from 0 and the names from 1: prefix "I" with i = 0 gives I1 at
        // translation(0).
        const morvane::Vec3 t = translation(i);
        // The tests declare /World/Proto inactive so that it is not drawn where it stands. That
        // opinion comes in through the reference too, and the stronger local active = true is what
        // brings the instance back.
        instances += fmt::format(R"(def Xform "{}{}" (active = true
        instanceable = true
        prepend references = </World/Proto>) {{
    double3 xformOp:translate = ({}, {}, {})
    uniform token[] xformOpOrder = ["xformOp:translate"]
}}
)",
                                 prefix, i + 1, t.x, t.y, t.z);
    }
    return instances;
}

// The ops come in the order of xformOpOrder, in which the first is the outermost and so is applied
// to a point last.
std::vector<usd::XformOp> opsOf(const usd::Prim& prim) {
    return *usd::Xformable(prim).orderedOps();
}

// A point (x, y, z) of the Y-up file becomes (x, -z, y) times 0.01. The adjustment is a single op
// placed before the ops that the prim already has.
TEST(CanonizeUsdStage, TurnsAYUpStageInCentimetresIntoZUpMetresWithOneTopLevelOp) {
    auto stage = stageOf(
        "#usda 1.0\n(\n    defaultPrim = \"World\"\n    upAxis = \"Y\"\n    metersPerUnit = 0.01\n)\n"
        "def Xform \"World\" {\n    double3 xformOp:translate = (0, 5, 0)\n"
        "    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n" +
        mesh("Tri") + "}\n");
    auto canonical = canonizeUsdStage(stage, {});
    ASSERT_TRUE(canonical);
    const usd::Prim world = canonical->primAt(usd::ScenePath("/World"));
    auto ops = opsOf(world);
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0].attribute.name().view(), "xformOp:transform:AdjustTopLevel");
    const usd::Matrix4d adjust = *ops[0].matrix();
    // The scale is rounded to float and widened again, which is not the double 0.01. The exact
    // comparisons below hold only against that rounded value.
    const double s = static_cast<float>(0.01);
    // Matrices work on row vectors, so row 1 is where the Y axis goes: +Z, scaled. Row 2 sends the
    // old Z axis to -Y, which keeps the system right-handed.
    EXPECT_EQ(adjust[1][2], s);
    EXPECT_EQ(adjust[2][1], -s);
    EXPECT_EQ(adjust[0][0], s);
    EXPECT_EQ(adjust[1][1], 0.0);
    EXPECT_EQ(usd::stageUpAxis(*canonical).view(), "Z");
    EXPECT_EQ(usd::stageMetersPerUnit(*canonical), 1.0);
    // The translation along +Y now lies along +Z, in metres.
    const usd::Matrix4d local = *usd::Xformable(world).localTransformation();
    EXPECT_EQ(local[3][2], 5 * s);
    // The source keeps its own transform, and a second conversion multiplies into the same op.
    EXPECT_EQ(opsOf(stage->primAt(usd::ScenePath("/World"))).size(), 1u);
    ImportOptions forced;
    // The canonical stage already says metres, so without a forced unit there would be nothing to
    // convert. With it the scale applies once more, and the count stays at two because no second
    // adjusting op is added.
    forced.unit = Unit::Centimeters;
    auto again = canonizeUsdStage(canonical, forced);
    EXPECT_EQ(opsOf(again->primAt(usd::ScenePath("/World"))).size(), 2u);

    auto metres = stageOf(
        "#usda 1.0\n(\n    defaultPrim = \"World\"\n    upAxis = \"Z\"\n    metersPerUnit = 1\n)\n"
        "def Xform \"World\" {\n" +
        mesh("Tri") + "}\n");
    // A stage that is already Z-up and in metres gets no op at all, not even an identity.
    EXPECT_TRUE(opsOf(canonizeUsdStage(metres, {})->primAt(usd::ScenePath("/World"))).empty());

    morvane::Cancellable cancelled;
    cancelled.cancel();
    // A token cancelled before the call yields a null stage in place of a partial one.
    EXPECT_FALSE(canonizeUsdStage(metres, {}, cancelled));
}

TEST(CanonizeUsdStage, DeletesBrokenMeshesAndLeavesWithTheirEmptiedAncestorsButNotTheDefaultPrim) {
    struct Case {
        std::string counts, indices;
    };
    // In order: a face of two corners, a negative index, index 3 where the points end at 2, counts
    // that ask for three corners when two indices are given, and a mesh without faces.
    const std::vector<Case> broken = {
        {"[2]", "[0, 1]"}, {"[3]", "[0, -1, 2]"}, {"[3]", "[0, 1, 3]"}, {"[3]", "[0, 1]"}, {"[]", "[]"},
    };
    for (const Case& c : broken) {
        // Group holds nothing but the broken mesh and must go with it. Cam is a leaf without a
        // mesh and goes as well, while Rig, also a camera, stays because a good mesh hangs below
        // it.
        auto stage = stageOf(
            "#usda 1.0\n(\n    defaultPrim = \"World\"\n)\ndef Xform \"World\" {\n"
            "def Xform \"Group\" {\n" +
            mesh("Bad", c.counts, c.indices) + "}\n" + mesh("Good") +
            "def Camera \"Cam\" {\n}\ndef Camera \"Rig\" {\n" + mesh("Held") + "}\n}\n");
        auto canonical = canonizeUsdStage(stage, {});
        ASSERT_TRUE(canonical);
        EXPECT_FALSE(canonical->primAt(usd::ScenePath("/World/Group")).valid()) << c.counts << " " << c.indices;
        EXPECT_TRUE(canonical->primAt(usd::ScenePath("/World/Good")).valid());
        EXPECT_FALSE(canonical->primAt(usd::ScenePath("/World/Cam")).valid());
        EXPECT_TRUE(canonical->primAt(usd::ScenePath("/World/Rig/Held")).valid());
    }
    // A degenerate triangle stays with its mesh.
    auto degenerate = stageOf("#usda 1.0\n(\n    defaultPrim = \"World\"\n)\ndef Xform \"World\" {\n" +
                              mesh("Flat", "[3, 3]", "[0, 1, 1, 0, 1, 2]") + "}\n");
    EXPECT_TRUE(canonizeUsdStage(degenerate, {})->primAt(usd::ScenePath("/World/Flat")).valid());
    auto alone = stageOf("#usda 1.0\n(\n    defaultPrim = \"World\"\n)\ndef Xform \"World\" {\n" +
                         mesh("Bad", "[2]", "[0, 1]") + "}\n");
    // The emptied World stays here, though Group in the same state was removed above, because it
    // is the default prim.
    EXPECT_TRUE(canonizeUsdStage(alone, {})->primAt(usd::ScenePath("/World")).valid());
    // Without a default prim the walk may empty a root prim: the pseudo-root is never removed.
    auto rootless = stageOf("#usda 1.0\ndef Xform \"A\" {\n" + mesh("Bad", "[2]", "[0, 1]") + "}\n");
    auto emptied = canonizeUsdStage(rootless, {});
    ASSERT_TRUE(emptied);
    EXPECT_TRUE(emptied->pseudoRoot().valid());
    EXPECT_FALSE(emptied->primAt(usd::ScenePath("/A")).valid());
}

// Spheres from other programs close their poles with quads whose pole corners are one point: each such quad keeps
// its other corners as a triangle, with the values of its corners, and only a polygon that still names a point twice
// is dropped, and told.
TEST(CanonizeUsdStage, PolygonsThatRepeatAPointLoseTheRepeatedCornerOrElseTheFaceAndKeepTheirMesh) {
    // The faces own corners 0 to 3, 4 to 7, 8 to 11 and 12 to 14. Each value of primvars:corner
    // and primvars:face equals its own position, so the arrays that come out show directly which
    // corners and faces were kept.
    const std::string square = R"(def Mesh "Quads" {
    int[] faceVertexCounts = [4, 4, 4, 3]
    int[] faceVertexIndices = [0, 0, 1, 2, 0, 1, 2, 3, 0, 1, 0, 2, 1, 1, 2]
    point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
    float[] primvars:corner = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14] (interpolation = "faceVarying")
    float[] primvars:face = [0, 1, 2, 3] (interpolation = "uniform")
    texCoord2f[] primvars:st = [(0, 0), (1, 1)] (interpolation = "faceVarying")
    int[] primvars:st:indices = [0, 0, 1, 1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0]
    def GeomSubset "Last" {
        uniform token elementType = "face"
        int[] indices = [2, 3]
    }
}
)";
    // The two mentions of point 0 are not neighbours, so leaving out adjacent repeats does not
    // help, and this is the mesh's only face.
    const std::string broken = R"(def Mesh "Broken" {
    int[] faceVertexCounts = [4]
    int[] faceVertexIndices = [0, 1, 0, 2]
    point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
}
)";
    // A face may repeat its corners past the number of points, as a box written by another program does: it goes,
    // or becomes the polygon of its distinct corners, and the rest of its mesh stays.
    const std::string looped = R"(def Mesh "Looped" {
    int[] faceVertexCounts = [12, 8, 4]
    int[] faceVertexIndices = [0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 0, 0, 0, 0, 1, 1, 2, 3, 2, 1, 0]
    point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
}
)";
    auto stage = stageOf("#usda 1.0\n(\n    defaultPrim = \"World\"\n)\ndef Xform \"World\" {\n" + square + broken +
                         looped + "}\n");
    CanonizeReport report;
    // The report is the last parameter, so the token before it has to be spelled out even though
    // nothing cancels this run.
    auto canonical = canonizeUsdStage(stage, {}, morvane::Cancellable::none(), &report);
    ASSERT_TRUE(canonical);
    const usd::Prim quads = canonical->primAt(usd::ScenePath("/World/Quads"));
    ASSERT_TRUE(quads.valid());
    // When no array of the asked type comes back, the result is an empty vector, which the
    // comparisons below show as a mismatch.
    const auto ints = [&](const usd::Prim& prim, std::string_view name) {
        const auto values = prim.attribute(name).get()->getArray<int32_t>();
        return values ? std::vector<int32_t>(values->begin(), values->end()) : std::vector<int32_t>{};
    };
    const auto floats = [&](std::string_view name) {
        const auto values = quads.attribute(name).get()->getArray<float>();
        return values ? std::vector<float>(values->begin(), values->end()) : std::vector<float>{};
    };
    // The first quad becomes a triangle, the bow tie goes, and the triangle that repeats a point stays as it is.
    EXPECT_EQ(ints(quads, "faceVertexCounts"), (std::vector<int32_t>{3, 4, 3}));
    EXPECT_EQ(ints(quads, "faceVertexIndices"), (std::vector<int32_t>{0, 1, 2, 0, 1, 2, 3, 1, 1, 2}));
    // Corner 1 went with the repeated point of the first quad, and corners 8 to 11 went with the
    // bow tie.
    EXPECT_EQ(floats("primvars:corner"), (std::vector<float>{0, 2, 3, 4, 5, 6, 7, 12, 13, 14}));
    EXPECT_EQ(floats("primvars:face"), (std::vector<float>{0, 1, 3}));
    // For an indexed primvar the indices are thinned like corners: 0 0 1 1 loses its second entry
    // and becomes 0 1 1, and the four of the bow tie are left out.
    EXPECT_EQ(ints(quads, "primvars:st:indices"), (std::vector<int32_t>{0, 1, 1, 0, 1, 0, 1, 1, 1, 0}));
    // The subset named faces 2 and 3. Face 2 was dropped, and the old face 3 is now number 2, so
    // subsets have to be renumbered along with the faces.
    EXPECT_EQ(ints(canonical->primAt(usd::ScenePath("/World/Quads/Last")), "indices"), (std::vector<int32_t>{2}));
    // A mesh with no face left goes whole; every dropped face is told.
    EXPECT_FALSE(canonical->primAt(usd::ScenePath("/World/Broken")).valid());
    const usd::Prim kept = canonical->primAt(usd::ScenePath("/World/Looped"));
    ASSERT_TRUE(kept.valid());
    EXPECT_EQ(ints(kept, "faceVertexCounts"), (std::vector<int32_t>{3, 4}));
    EXPECT_EQ(ints(kept, "faceVertexIndices"), (std::vector<int32_t>{0, 1, 2, 3, 2, 1, 0}));
    // The three are the bow tie in Quads, the single face of Broken and the 12-cornered face of
    // Looped. Faces that merely lost corners are not counted.
    EXPECT_EQ(report.droppedFaces, 3u);
}

/// The points of every mesh of the stage in world space, rounded to thousandths and sorted.
std::vector<std::array<double, 3>> worldPoints(const usd::Stage& stage) {
    // Sorting by x, then y, then z makes the result independent of the order in which prims are
    // visited. Rounding takes up small errors such as those of a half-precision quaternion; a
    // rounded negative zero compares equal to zero and does no harm.
    std::vector<std::array<double, 3>> points;
    for (const usd::Prim& prim : stage.traverse()) {
        if (prim.typeName()->view() != "Mesh") continue;
        const usd::Matrix4d world = *usd::localToWorld(prim);
        const auto value = usd::Mesh(prim).points().get();
        const auto array = value->getArray<usd::Vec3f>();
        for (const usd::Vec3f& p : *array) {
            // The points are stored as floats and widened here, so that the transform and the
            // rounding run in double.
            const usd::Vec3d moved = usd::transformPoint({{p[0], p[1], p[2]}}, world);
            points.push_back({std::round(moved[0] * 1000) / 1000, std::round(moved[1] * 1000) / 1000,
                              std::round(moved[2] * 1000) / 1000});
        }
    }
    std::ranges::sort(points);
    return points;
}

// Each placement of a point instancer comes in as a copy of its prototype, moved, turned and scaled as the
// instancer places it; the prototype itself is drawn only through them.
TEST(CanonizeUsdStage, EveryPlacementOfAPointInstancerBecomesACopyOfItsPrototype) {
    // The second orientation, with its real part first, is a quarter turn about Z. The triangle's
    // corner (1, 0, 0) turns to (0, 1, 0) and moves to (5, 1, 0), and (0, 1, 0) turns to (-1, 0,
    // 0) and moves to (4, 0, 0).
    const std::string instancer = R"(def PointInstancer "Pebbles" {
    rel prototypes = </World/Pebbles/Prototypes/Pebble>
    int[] protoIndices = [0, 0, 0]
    point3f[] positions = [(0, 0, 0), (5, 0, 0), (0, 5, 0)]
    quath[] orientations = [(1, 0, 0, 0), (0.70710677, 0, 0, 0.70710677), (1, 0, 0, 0)]
    float3[] scales = [(1, 1, 1), (1, 1, 1), (2, 2, 2)]
    def Scope "Prototypes" {
)" + mesh("Pebble") + "}\n}\n";
    // The body in a Z-up stage in metres under the default prim /World, canonized.
    const auto canonizedWorld = [](const std::string& body, CanonizeReport& report) {
        // The stage is already Z-up and in metres, so no adjustment gets mixed into the expected
        // positions.
        return canonizeUsdStage(
            stageOf("#usda 1.0\n(\n    defaultPrim = \"World\"\n    upAxis = \"Z\"\n    metersPerUnit = 1\n)\n"
                    "def Xform \"World\" {\n" +
                    body + "}\n"),
            {}, morvane::Cancellable::none(), &report);
    };
    CanonizeReport report;
    auto canonical = canonizedWorld(instancer, report);
    ASSERT_TRUE(canonical);
    // Three placements of three points, listed in the sorted order that worldPoints returns. The
    // third placement scales before it moves: (0, 1, 0) becomes (0, 2, 0) and then (0, 7, 0),
    // where the other order would give (0, 12, 0). A prototype that was also drawn by itself would
    // add three more points.
    const std::vector<std::array<double, 3>> expected = {{0, 0, 0}, {0, 1, 0}, {0, 5, 0}, {0, 7, 0}, {1, 0, 0},
                                                         {2, 5, 0}, {4, 0, 0}, {5, 0, 0}, {5, 1, 0}};
    EXPECT_EQ(worldPoints(*canonical), expected);
    EXPECT_EQ(report.droppedPlacements, 0u);
    EXPECT_FALSE(canonical->primAt(usd::ScenePath("/World/Pebbles/Prototypes")).valid());

    // A placement whose prototype is not there is counted, and the others still come in.
    const std::string missing = R"(def PointInstancer "Stray" {
    rel prototypes = </World/Stray/Pebble>
    int[] protoIndices = [0, 1]
    point3f[] positions = [(0, 0, 0), (9, 0, 0)]
)" + mesh("Pebble") + "}\n";
    CanonizeReport strayReport;
    auto placed = canonizedWorld(missing, strayReport);
    // Three points are one copy of the triangle. The placement at x = 9 is missing, and so is the
    // prototype as a mesh of its own.
    EXPECT_EQ(worldPoints(*placed).size(), 3u);
    EXPECT_EQ(strayReport.droppedPlacements, 1u);
}

// A default prim that does not transform, such as a Scope, passes the up axis and unit on to the prims below it, so
// that a Y-up file comes in standing as it does under an Xform.
TEST(CanonizeUsdStage, AYUpStageWhoseDefaultPrimIsAScopeTurnsThePrimsBelowIt) {
    // Box can take the adjustment itself, but Inner is a Scope as well, so the conversion has to
    // be passed down one level further to reach the mesh Loose.
    const auto withRoot = [](std::string_view type) {
        return stageOf(
            fmt::format("#usda 1.0\n(\n    defaultPrim = \"Root\"\n    upAxis = \"Y\"\n"
                        "    metersPerUnit = 0.01\n)\ndef {} \"Root\" {{\n"
                        "def Xform \"Box\" {{\n    double3 xformOp:translate = (0, 200, 0)\n"
                        "    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n{}}}\n"
                        "def Scope \"Inner\" {{\n{}}}\n}}\n",
                        type, mesh("Tri"), mesh("Loose")));
    };
    // The Xform root can carry the adjustment itself, which makes its result the yardstick for the
    // roots that cannot.
    const auto xform = canonizeUsdStage(withRoot("Xform"), {});
    // The pair of quotes stands for a prim without a type. It gives the failure message something
    // to show and is turned into an empty type before the stage is written.
    for (const char* type : {"Scope", "\"\""}) {
        std::shared_ptr<usd::Stage> canonical =
            canonizeUsdStage(withRoot(type == std::string_view("\"\"") ? "" : type), {});
        ASSERT_TRUE(canonical);
        EXPECT_EQ(usd::stageUpAxis(*canonical).view(), "Z") << type;
        EXPECT_EQ(usd::stageMetersPerUnit(*canonical), 1.0) << type;
        EXPECT_EQ(worldPoints(*canonical), worldPoints(*xform)) << type;
    }
    // The box stood 200 cm up the file's Y axis: it now stands 2 m up Z, and its triangle, 1 cm across, stands in the
    // XZ plane.
    EXPECT_EQ(worldPoints(*xform).back(), (std::array<double, 3>{0.01, 0, 2}));
}

TEST(CanonizeUsdStage, RemovesPrimvarsAndNormalsThatDoNotFitButKeepsTheMesh) {
    // The triangle has three points, three corners and one face. Two values per vertex are too
    // few, as is one normal; bad has the right number of indices, but index 2 lies past its two
    // values.
    auto stage = stageOf("#usda 1.0\n(\n    defaultPrim = \"World\"\n)\ndef Xform \"World\" {\n" +
                         mesh("Tri", "[3]", "[0, 1, 2]",
                              "texCoord2f[] primvars:st = [(0, 0), (1, 0), (0, 1)] (interpolation = \"faceVarying\")\n"
                              "    float[] primvars:short = [1, 2] (interpolation = \"vertex\")\n"
                              "    float[] primvars:bad = [1, 2] (interpolation = \"faceVarying\")\n"
                              "    int[] primvars:bad:indices = [0, 1, 2]\n"
                              "    normal3f[] normals = [(0, 0, 1)] (interpolation = \"vertex\")\n"
                              // Colour and opacity may be empty where they are constant, and only there.
                              "    color3f[] primvars:displayColor (interpolation = \"vertex\")\n"
                              "    float[] primvars:displayOpacity = [] (interpolation = \"constant\")") +
                         "}\n");
    auto canonical = canonizeUsdStage(stage, {});
    const usd::Prim tri = canonical->primAt(usd::ScenePath("/World/Tri"));
    ASSERT_TRUE(tri.valid());
    EXPECT_TRUE(*tri.hasAttribute("primvars:st"));
    EXPECT_FALSE(*tri.hasAttribute("primvars:short"));
    EXPECT_FALSE(*tri.hasAttribute("primvars:bad"));
    EXPECT_FALSE(*tri.hasAttribute("normals"));
    EXPECT_FALSE(*tri.hasAttribute("primvars:displayColor"));
    EXPECT_TRUE(*tri.hasAttribute("primvars:displayOpacity"));
}

// An indexed primvar holds one index for each element that its interpolation asks for, and may hold fewer values.
TEST(CanonizeUsdStage, AnIndexedPrimvarIsSizedByItsIndicesWhateverItsInterpolation) {
    // On this one triangle, vertex and varying ask for three indices and uniform asks for one. The
    // refused cases are two indices where three are needed, an index 1 into a single value, and a
    // negative index.
    const struct {
        std::string_view lines;
        bool kept;
    } cases[] = {
        {"color3f[] primvars:displayColor = [(1, 0, 0)] (interpolation = \"vertex\")\n"
         "    int[] primvars:displayColor:indices = [0, 0, 0]",
         true},
        {"float[] primvars:tone = [0.5] (interpolation = \"uniform\")\n    int[] primvars:tone:indices = [0]", true},
        {"float[] primvars:tone = [0.5, 1] (interpolation = \"varying\")\n"
         "    int[] primvars:tone:indices = [1, 0, 1]",
         true},
        {"float[] primvars:tone = [0.5] (interpolation = \"vertex\")\n    int[] primvars:tone:indices = [0, 0]", false},
        {"float[] primvars:tone = [0.5] (interpolation = \"vertex\")\n    int[] primvars:tone:indices = [0, 1, 0]",
         false},
        {"float[] primvars:tone = [0.5, 1] (interpolation = \"uniform\")\n    int[] primvars:tone:indices = [-1]",
         false},
    };
    for (const auto& [lines, kept] : cases) {
        SCOPED_TRACE(lines);
        auto stage = stageOf("#usda 1.0\n(\n    defaultPrim = \"World\"\n)\ndef Xform \"World\" {\n" +
                             mesh("Tri", "[3]", "[0, 1, 2]", lines) + "}\n");
        auto canonical = canonizeUsdStage(stage, {});
        const usd::Prim tri = canonical->primAt(usd::ScenePath("/World/Tri"));
        ASSERT_TRUE(tri.valid());
        // The attribute to look for is taken from the case's own text, since the first case writes
        // displayColor and the others tone.
        const bool colour = lines.find("displayColor") != std::string_view::npos;
        EXPECT_EQ(*tri.hasAttribute(colour ? "primvars:displayColor" : "primvars:tone"), kept);
    }
}

// A moved material is named after its old path with the slashes turned into underscores.
// /Looks/Red and /Looks_Red both give _Looks_Red, so the second gets the suffix _0. Inside already
// lies below the default prim and stays where it is.
TEST(CanonizeUsdStage, MovesBoundMaterialsIntoTheDefaultPrimUnderNamesOfTheirOwn) {
    auto stage = stageOf("#usda 1.0\n(\n    defaultPrim = \"World\"\n)\ndef Xform \"World\" {\n" +
                         mesh("A", "[3]", "[0, 1, 2]", "rel material:binding = </Looks/Red>") +
                         mesh("B", "[3]", "[0, 1, 2]", "rel material:binding = </Looks_Red>") +
                         mesh("C", "[3]", "[0, 1, 2]", "rel material:binding = </World/Inside>") + material("Inside") +
                         "}\ndef Scope \"Looks\" {\n" + material("Red") + "}\n" + material("Looks_Red"));
    auto canonical = canonizeUsdStage(stage, {});
    // A mesh without a binding, or bound to a target that is not there, gives an empty string, so
    // a binding left pointing at the old place fails the comparison too.
    auto boundTo = [&](std::string_view path) {
        auto bound = usd::MaterialBinding(canonical->primAt(usd::ScenePath(path))).directBinding();
        return bound && bound->valid() ? bound->prim().path().text() : std::string();
    };
    EXPECT_EQ(boundTo("/World/A"), "/World/material/_Looks_Red");
    EXPECT_EQ(boundTo("/World/B"), "/World/material/_Looks_Red_0");
    EXPECT_EQ(boundTo("/World/C"), "/World/Inside");
    // The shader below the material has to move with it, as the surface connection leads there.
    EXPECT_TRUE(canonical->primAt(usd::ScenePath("/World/material/_Looks_Red/Surface")).valid());
    EXPECT_FALSE(canonical->primAt(usd::ScenePath("/Looks/Red")).valid());

    // Without a default prim a new one is made above all root prims. The name root is taken by the
    // file, so it becomes root_0. The material then lies below the default prim already and keeps
    // its place as /root_0/B/Mat.
    auto noDefault = stageOf("#usda 1.0\ndef Xform \"root\" {\n" +
                             mesh("Geo", "[3]", "[0, 1, 2]", "rel material:binding = </B/Mat>") +
                             "}\ndef Xform \"B\" {\n" + material("Mat") + "}\n");
    auto rerooted = canonizeUsdStage(noDefault, {});
    ASSERT_TRUE(rerooted->hasDefaultPrim());
    EXPECT_EQ(rerooted->defaultPrim().path().text(), "/root_0");
    EXPECT_TRUE(rerooted->primAt(usd::ScenePath("/root_0/root/Geo")).valid());
    auto bound = usd::MaterialBinding(rerooted->primAt(usd::ScenePath("/root_0/root/Geo"))).directBinding();
    ASSERT_TRUE(bound && bound->valid());
    EXPECT_EQ(bound->prim().path().text(), "/root_0/B/Mat");

    ImportOptions colours;
    colours.colorSource = ColorFormat::VertexOrMesh;
    // This starts again from the source stage, whose materials and bindings must therefore have
    // outlived the first conversion.
    auto stripped = canonizeUsdStage(stage, colours);
    EXPECT_FALSE(stripped->primAt(usd::ScenePath("/World/Inside")).valid());
    EXPECT_FALSE(*stripped->primAt(usd::ScenePath("/World/A")).hasRelationship("material:binding"));
}

// The colour source keeps what the user asked for: vertex colours, materials with their bindings, or both or neither.
TEST(CanonizeUsdStage, TheColourSourceDropsVertexColoursOrMaterialsAndKeepsSubsetsAndStampsTheStage) {
    // The colour has one value and no interpolation, which USD reads as constant, so it fits the
    // mesh and is not removed for its size. Only the colour source decides whether it stays.
    const std::string text =
        "#usda 1.0\n(\n    defaultPrim = \"World\"\n    doc = \"theirs\"\n)\n"
        "def Xform \"World\" {\n" +
        mesh("Tri", "[3]", "[0, 1, 2]",
             "color3f[] primvars:displayColor = [(1, 0, 0)]\n"
             "rel material:binding = </World/Red>\n"
             "def GeomSubset \"Half\" {\n    int[] indices = [0]\n}") +
        material("Red") + "}\n";
    struct Case {
        ColorFormat source;
        bool colours, materials;
    };
    for (const Case c :
         {Case{ColorFormat::Auto, true, true}, Case{ColorFormat::None, false, false},
          Case{ColorFormat::VertexOrMesh, true, false}, Case{ColorFormat::TextureOrMaterial, false, true}}) {
        SCOPED_TRACE(int(c.source));
        ImportOptions options;
        options.colorSource = c.source;
        auto canonical = canonizeUsdStage(stageOf(text), options);
        ASSERT_TRUE(canonical);
        const usd::Prim tri = canonical->primAt(usd::ScenePath("/World/Tri"));
        ASSERT_TRUE(tri.valid());
        EXPECT_EQ(*usd::PrimvarsApi(tri).hasPrimvar("displayColor"), c.colours);
        EXPECT_EQ(canonical->primAt(usd::ScenePath("/World/Red")).valid(), c.materials);
        EXPECT_EQ(*tri.hasRelationship("material:binding"), c.materials);
        // The subset has no mesh below it, and yet it must not be cleared away like an empty leaf
        // such as a camera.
        EXPECT_TRUE(canonical->primAt(usd::ScenePath("/World/Tri/Half")).valid()) << "a subset is no prim to drop";
        // The text form writes this layer field as doc, while its key is documentation. The stamp
        // replaces the file's own "theirs".
        const usd::Value stamp = canonical->metadata(usd::Token("documentation"));
        ASSERT_TRUE(stamp.get<std::string>());
        EXPECT_EQ(*stamp.get<std::string>(), "Synthesized in Formwell - " + morvane::semanticVersion());
    }
}

// Proto is inactive and appears only through I1 to I3, so Leaf has three placements and not four.
// The pieces are expected in the order in which the stage first reaches each mesh: A, B inside
// Group, Leaf through the first instance, then Plain.
TEST(SplitUsdStage, MakesOneStagePerMeshWithItsMaterialAndOnePlacementPerInstance) {
    auto stage = stageOf(R"(#usda 1.0
(
    defaultPrim = "World"
    upAxis = "Z"
    metersPerUnit = 1
)
def Xform "World" {
)" + mesh("A") +
                         "def Xform \"Group\" {\n    double3 xformOp:translate = (0, 0, 4)\n"
                         "    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n" +
                         mesh("B", "[3]", "[0, 1, 2]", "rel material:binding = </World/Looks/Red>") + "}\n" +
                         "def Scope \"Looks\" {\n" + material("Red") + "}\n" +
                         R"(    def Xform "Proto" (active = false) {
)" + mesh("Leaf") + "}\n" +
                         instancesOf("I", 3, [](int i) { return morvane::Vec3(float(i + 1), 0, 0); }) +
                         "def Xform \"Loose\" (instanceable = true) {\n" + mesh("Plain") + "}\n}\n");
    auto tracker = std::make_shared<ImportProgressTracker>();
    auto split = importUsdScene(stage, tracker);
    ASSERT_TRUE(split.ok());
    const std::vector<SplitStage>& pieces = *split;
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[0].name, "A");
    EXPECT_EQ(pieces[1].name, "B");
    EXPECT_EQ(pieces[2].name, "Leaf");
    EXPECT_EQ(pieces[3].name, "Plain");
    ASSERT_EQ(pieces[1].instanceTransforms.size(), 1u);
    // Row 3 of the transform is the translation, here that of the parent Group: a piece keeps the
    // mesh in its own space and the whole way to the world in the placement.
    EXPECT_EQ(pieces[1].instanceTransforms[0][3].xyz(), morvane::Vec3(0, 0, 4));
    ASSERT_EQ(pieces[2].instanceTransforms.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pieces[2].instanceTransforms[static_cast<size_t>(i)][3].xyz(), morvane::Vec3(float(i + 1), 0, 0));
    // An instanceable prim without arcs is no instance: its mesh is placed where it stands.
    EXPECT_EQ(pieces[3].instanceTransforms.size(), 1u);

    const usd::Stage& b = *pieces[1].stage;
    EXPECT_EQ(b.defaultPrim().path().text(), "/B");
    EXPECT_EQ(b.defaultPrim().typeName()->view(), "Xform");
    EXPECT_EQ(usd::stageUpAxis(b).view(), "Z");
    // Each piece has an Xform root named after the mesh with the mesh itself below it, hence the
    // doubled name.
    const usd::Prim copied = b.primAt(usd::ScenePath("/B/B"));
    ASSERT_TRUE(copied.valid());
    EXPECT_EQ(usd::Mesh(copied).points().get()->size(), 3u);
    auto bound = usd::MaterialBinding(copied).directBinding();
    ASSERT_TRUE(bound && bound->valid());
    // The binding has to be pointed at the copy within the piece, as /World/Looks/Red does not
    // exist there. The copy takes the material's own name, unlike the names built from paths
    // during canonizing.
    EXPECT_EQ(bound->prim().path().text(), "/B/material/Red");
    EXPECT_TRUE(b.primAt(usd::ScenePath("/B/material/Red/Surface")).valid());
    EXPECT_FALSE(pieces[0].stage->primAt(usd::ScenePath("/A/material")).valid());
    EXPECT_TRUE(pieces[2].stage->primAt(usd::ScenePath("/Leaf/Leaf")).valid());

    auto empty = importUsdScene(stageOf("#usda 1.0\ndef Xform \"World\" {\n}\n"), tracker);
    // A stage without meshes is a failure with an error of its own, and not a successful result
    // with an empty list.
    ASSERT_FALSE(empty.ok());
    EXPECT_TRUE(empty.error().is("Error.NothingToImport"));
}

// The binding sits on the instance I1, and neither Proto nor Leaf says anything about a material.
// It therefore has to be worked out through the instance before the mesh is cut loose from it.
TEST(SplitUsdStage, AnInstancesMaterialReachesItsPrototypesMeshAndACancelledSplitStops) {
    auto stage = stageOf(R"(#usda 1.0
(
    defaultPrim = "World"
)
def Xform "World" {
    def Xform "Proto" (active = false) {
)" + mesh("Leaf") + R"(    }
    def Xform "I1" (active = true
        instanceable = true
        prepend references = </World/Proto>) {
        rel material:binding = </World/Looks/Red>
    }
    def Scope "Looks" {
)" + material("Red") + "    }\n}\n");
    auto split = importUsdScene(stage, std::make_shared<ImportProgressTracker>());
    ASSERT_TRUE(split.ok()) << split.error().text();
    ASSERT_EQ(split->size(), 1u);
    const usd::Stage& leaf = *split->front().stage;
    // directBinding looks at the mesh prim alone, so the material that was inherited in the scene
    // must be written onto the copied mesh.
    auto bound = usd::MaterialBinding(leaf.primAt(usd::ScenePath("/Leaf/Leaf"))).directBinding();
    ASSERT_TRUE(bound && bound->valid());
    EXPECT_EQ(bound->prim().path().text(), "/Leaf/material/Red");

    auto cancelled = std::make_shared<ImportProgressTracker>();
    const morvane::Cancellable cancellable;
    cancelled->setCancellable(cancellable);
    // The token is cancelled after it was given to the tracker, so the tracker has to notice the
    // later change. The stage is the one that was split successfully above, which leaves the token
    // as the reason for stopping.
    cancellable.cancel();
    auto stopped = importUsdScene(stage, cancelled);
    ASSERT_FALSE(stopped.ok());
    // Being cancelled is told apart from failing: the result is not ok, and it also says that it
    // was aborted.
    EXPECT_TRUE(stopped.isAborted());
}

// A prototype with two meshes gives two pieces, each with both placements, rather than one piece
// for the whole prototype. The two meshes called Twin remain two pieces and are not merged or
// renamed.
TEST(SplitUsdStage, EveryMeshOfAPrototypeIsPlacedByEachInstanceAndPiecesKeepTheStageUnits) {
    // Two instances of a prototype holding two meshes, and two loose meshes of one name under different parents.
    auto stage = stageOf(R"(#usda 1.0
(
    defaultPrim = "World"
    upAxis = "Z"
    metersPerUnit = 1
)
def Xform "World" {
    def Xform "Proto" (active = false) {
)" + mesh("Seat") + mesh("Back") +
                         R"(    }
    def Xform "Left" {
)" + mesh("Twin") + R"(    }
    def Xform "Right" {
)" + mesh("Twin") + "    }\n" +
                         instancesOf("Chair", 2, [](int i) { return morvane::Vec3(0, float(2 * (i + 1)), 0); }) +
                         "}\n");
    auto split = importUsdScene(stage, std::make_shared<ImportProgressTracker>());
    ASSERT_TRUE(split.ok()) << split.error().text();
    const std::vector<SplitStage>& pieces = *split;
    ASSERT_EQ(pieces.size(), 4u);
    // The chairs stand at y = 2 * (i + 1), which is 2 and 4, and the loose meshes have no
    // transform above them and stay at 0. Placements are compared in the order of the instances.
    const struct {
        const char* name;
        std::vector<float> placedAtY;
    } expected[] = {{"Twin", {0}}, {"Twin", {0}}, {"Seat", {2, 4}}, {"Back", {2, 4}}};
    for (size_t i = 0; i < pieces.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pieces[i].name, expected[i].name);
        // The sizes are asserted before the loop below, which indexes both lists with the same
        // counter.
        ASSERT_EQ(pieces[i].instanceTransforms.size(), expected[i].placedAtY.size());
        for (size_t j = 0; j < expected[i].placedAtY.size(); ++j)
            EXPECT_EQ(pieces[i].instanceTransforms[j][3].xyz(), morvane::Vec3(0, expected[i].placedAtY[j], 0));
        const usd::Stage& own = *pieces[i].stage;
        // Both differ from what a stage says when it says nothing.
        EXPECT_EQ(usd::stageUpAxis(own).view(), "Z");
        // A stage without these settings would be read as Y-up with 0.01 metres per unit, so a
        // piece that did not carry them over would be turned and shrunk when read.
        EXPECT_DOUBLE_EQ(usd::stageMetersPerUnit(own), 1.0);
        // Both Twin pieces may use /Twin as their root, because each lives in a stage of its own.
        EXPECT_EQ(own.defaultPrim().path().text(), "/" + std::string(expected[i].name));
    }
}

} // namespace
} // namespace meshio
