#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <thread>

#include "editor/document/graph/NodeGraph.h"
#include "editor/document/stores/ModelBigData.h"
#include "editor/editing/Editor.h"
#include "editor/editing/undo/EditorXaGroup.h"
#include "editor/host/Core.h"
#include "editor/settings/ViewSettings.h"
#include "editor/tools/Coordinator.h"
#include "engine/core/File.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/gpu/testing/GpuTest.h"
#include "engine/image/ImageFile.h"
#include "engine/math/Color.h"
#include "engine/mesh/Mesh.h"
#include "engine/render/SceneGraph.h"
#include "engine/render/mesh/MeshRenderer.h"
#include "engine/window/testing/ScriptedDialogs.h"
#include "tests/app/InEditorTest.h"

namespace morvane::test {
namespace {

using namespace zq;

const std::string kTexturedBox = "/usr/share/assimp/models/glTF2/BoxTextured-glTF-Binary/BoxTextured.glb";
const std::string kBoxImage = "/usr/share/assimp/models/glTF2/BoxTextured-glTF/CesiumLogoFlat.png";
const std::string kBunny = "/usr/share/glmark2/models/bunny.obj";

float floatFromHalf(uint16_t half) {
    const uint32_t sign = uint32_t(half >> 15) << 31, exponent = (half >> 10) & 0x1f, mantissa = half & 0x3ff;
    if (exponent == 0) return (sign ? -1.0f : 1.0f) * std::ldexp(float(mantissa), -24);
    if (exponent == 31) return std::bit_cast<float>(sign | 0x7f800000u | (mantissa << 13));
    return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

/// The editor as a user who imports at once finds it, with the mesh readers that the application registers at start.
struct ModelsInEditor : InEditorTest {
    ModelsInEditor() : InEditorTest({640, 400}) {}

    /// File > Import Mesh…, the file picked in the desktop's dialog, Import; then frames until the model is in the
    /// scene and the camera has framed it. Null when no model came.
    NodeRef importThroughTheMenu(const std::string& file) {
        ScriptedDialogs desktop;
        desktop.willChoose({file});
        click(findText("Menu.File.Title"));
        click(findText("Menu.File.ImportMesh"));
        click(findIcon(zgui::SvgIcon::FolderOpen));
        click(findText("Import.Confirm"));
        // The new document's empty layer goes once the model takes the selection from it.
        const auto before = sceneChildren();
        const auto added = [&] {
            const auto now = sceneChildren();
            const bool isNew = !now.empty() && std::ranges::find(before, now.back()) == before.end();
            return isNew && graph().type(now.back()) == NodeType::Model ? now.back() : NodeRef();
        };
        for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
             !added() && std::chrono::steady_clock::now() < deadline;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            editor.frame();
        }
        run();
        // The camera glides to its new place.
        for (int frame = 0; frame < 120; ++frame)
            editor.frame();
        return added();
    }

    /// What the window shows of the scene with the node and without it, from where the camera is, with nothing
    /// selected and the pointer in a corner away from everything.
    std::pair<PixelImage, PixelImage> withAndWithout(NodeRef node) {
        editor.user().moveTo({2, 2});
        {
            auto group = EditorXaGroup::open(document(), "Hide");
            document().selectNode(*group, {node});
            document().hideSelection(*group);
            document().clearSelection(*group);
        }
        settleFrames();
        const PixelImage without = editor.screen();
        {
            auto group = EditorXaGroup::open(document(), "Show");
            document().unhideAll(*group);
            document().clearSelection(*group);
        }
        settleFrames();
        return {editor.screen(), without};
    }

    void settleFrames() {
        run();
        for (int frame = 0; frame < 10; ++frame)
            editor.frame();
    }

    /// The ray from the eye through a point of the window, in pixels from its top-left corner, in the model's space.
    Ray rayThrough(Vec2 pixel, const Pose& worldFromModel) {
        const ViewCamera& camera = editor.core().camera().viewCamera();
        const Vec2 device = pixel / Vec2(editor.size()) * 2.0f - Vec2(1);
        const Vec4 far = camera.inverseViewProjection() * Vec4(device.x, device.y, 0.5f, 1);
        const Vec3 eye = worldFromModel.inverseTransformPoint(camera.eyePose.position);
        const Vec3 through = worldFromModel.inverseTransformPoint(far.xyz() / far.w);
        return {eye, through - eye};
    }

    Pose poseOf(NodeRef node) {
        const InstanceCache& cache = document().instanceCache();
        return cache.pose[cache.instancesOf(node)[0]];
    }

    /// Pixels that the model covers, against the rays through their corners: one whose four corners all hit the mesh
    /// must show it, one whose four corners all miss must not. Pixels on the outline may go either way.
    int silhouetteFaults(NodeRef node, const PixelImage& with, const PixelImage& without) {
        const Mesh& mesh = *graph().getModel(node).get()->mesh;
        const Pose pose = poseOf(node);
        int faults = 0, covered = 0;
        for (uint32_t y = 0; y < with.height; ++y) {
            for (uint32_t x = 0; x < with.width; ++x) {
                const auto hits = [&](float dx, float dy) {
                    return mesh.raycast(rayThrough({x + dx, y + dy}, pose)).has_value();
                };
                const bool shown = !pixelNear(with.at(x, y), without.at(x, y), 0.004f);
                const int corners = hits(0, 0) + hits(1, 0) + hits(0, 1) + hits(1, 1);
                covered += shown;
                faults += (corners == 4 && !shown) || (corners == 0 && shown);
            }
        }
        EXPECT_GT(covered, 1000) << "the model is not drawn";
        return faults;
    }
};

TEST_F(ModelsInEditor, ImportedModelsAreDrawnWhereTheirMeshesLieWithTheColoursOfTheirTextures) {
    const NodeRef bunny = importThroughTheMenu(kBunny);
    ASSERT_TRUE(bunny);
    savePng(*editor.app().offscreenWindow()->colorTexture(), "imported-bunny");
    // The model waits to be drawn once: frames at rest that were not drawn leave nothing of theirs behind, and a
    // still or a thumbnail that brings the sculpt layers up to date within a frame adds no second copy.
    const ZqMeshRenderer* meshes = editor.core().meshRenderer();
    ASSERT_TRUE(meshes);
    const size_t waiting = meshes->renderableCount();
    EXPECT_LE(waiting, 1u);
    document().flushSculptUpdates();
    EXPECT_EQ(meshes->renderableCount(), waiting);
    {
        const auto [with, without] = withAndWithout(bunny);
        EXPECT_EQ(silhouetteFaults(bunny, with, without), 0);
    }
    {
        auto group = EditorXaGroup::open(document(), "Delete the bunny");
        document().selectNode(*group, {bunny});
        document().deleteSelected(*group);
    }

    const NodeRef box = importThroughTheMenu(kTexturedBox);
    ASSERT_TRUE(box);
    // Plain colours: the surface's albedo, unlit and not darkened in its corners.
    settings::enableAmbientOcclusion.set(false);
    SceneGraph::instance()->renderSettings().debugVisualization = SceneDebugModeVisualize::Color;
    const auto [with, without] = withAndWithout(box);
    savePng(*editor.app().offscreenWindow()->colorTexture(), "imported-box-albedo");
    SceneGraph::instance()->renderSettings().debugVisualization = SceneDebugModeVisualize::None;
    settings::enableAmbientOcclusion.set(settings::enableAmbientOcclusion.defaultValue());
    EXPECT_EQ(silhouetteFaults(box, with, without), 0);

    // Points across each face that the camera sees show the texels around the point of the image that they map to,
    // where those agree.
    const auto file = Path::external(kBoxImage).readAll();
    ASSERT_TRUE(file);
    const Image image = decodeImage(std::as_bytes(std::span(*file)));
    ASSERT_FALSE(image.empty());
    const auto texel = [&](int64_t x, int64_t y) {
        const int64_t w = image.width(), h = image.height();
        x = ((x % w) + w) % w;
        y = ((y % h) + h) % h;
        const std::byte* pixel = image.bytes().data() + (y * w + x) * 4;
        return std::array<int, 3>{int(pixel[0]), int(pixel[1]), int(pixel[2])};
    };
    const Mesh& mesh = *graph().getModel(box).get()->mesh;
    const MeshData& data = mesh.data();
    const Pose pose = poseOf(box);
    const Aabb3f bounds = mesh.bounds();
    int facesSeen = 0, pointsChecked = 0, colouredPoints = 0, pointsThatTellTheWayUp = 0;
    constexpr float kAcross[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f};
    for (int face = 0; face < 6; ++face) {
        const int axis = face / 2, first = (axis + 1) % 3, second = (axis + 2) % 3;
        bool seen = false;
        for (const float u : kAcross) {
            for (const float v : kAcross) {
                Vec3 point;
                point[axis] = face % 2 ? bounds.max[axis] : bounds.min[axis];
                point[first] = bounds.min[first] + u * bounds.size()[first];
                point[second] = bounds.min[second] + v * bounds.size()[second];
                const Vec2 middle = floor(editor.pixelAt(pose.transformPoint(point))) + Vec2(0.5f);
                if (middle.x < 0 || middle.y < 0 || middle.x >= float(with.width) || middle.y >= float(with.height))
                    continue;
                const Ray ray = rayThrough(middle, pose);
                // A face seen from behind or at a slant, where the texture's filter blends much of the picture, is
                // not looked at.
                Vec3 outwards;
                outwards[axis] = face % 2 ? 1.0f : -1.0f;
                if (dot(normalize(ray.direction), outwards) > -0.7f) continue;
                const auto hit = mesh.raycast(ray);
                if (!hit || std::abs(hit->position[axis] - point[axis]) > bounds.size()[axis] * 0.001f) continue;
                seen = true;
                Vec2 uv{};
                for (int corner = 0; corner < 3; ++corner) {
                    const RigidVertex& vertex = data.vertices[data.indices[hit->triangle * 3 + corner]];
                    uv += Vec2(floatFromHalf(vertex.texcoords[0]), floatFromHalf(vertex.texcoords[1])) *
                          hit->weights[corner];
                }
                // Stored texture coordinates run up the image, as a stage's do; the picture's rows run down.
                const Vec2 size(float(image.width()), float(image.height()));
                const Vec2 at = Vec2(uv.x, 1 - uv.y) * size - Vec2(0.5f);
                const Vec2 upsideDown = uv * size - Vec2(0.5f);
                const auto x0 = int64_t(std::floor(at.x)), y0 = int64_t(std::floor(at.y));
                // Where the picture changes nearby, the filter's footprint decides: only plain areas are checked.
                std::array<int, 3> least{255, 255, 255}, most{0, 0, 0};
                for (int dy = -3; dy <= 4; ++dy)
                    for (int dx = -3; dx <= 4; ++dx)
                        for (int channel = 0; channel < 3; ++channel) {
                            least[channel] = std::min(least[channel], texel(x0 + dx, y0 + dy)[channel]);
                            most[channel] = std::max(most[channel], texel(x0 + dx, y0 + dy)[channel]);
                        }
                if (most[0] - least[0] > 4 || most[1] - least[1] > 4 || most[2] - least[2] > 4) continue;
                ++pointsChecked;
                colouredPoints += least[1] - least[0] > 40;
                const auto flipped = texel(int64_t(std::floor(upsideDown.x)), int64_t(std::floor(upsideDown.y)));
                pointsThatTellTheWayUp += std::abs(flipped[0] - least[0]) + std::abs(flipped[1] - least[1]) +
                                              std::abs(flipped[2] - least[2]) >
                                          60;
                const auto& shown = with.at(uint32_t(middle.x), uint32_t(middle.y));
                // The colour view encodes the albedo with a power of 1 / 2.2, and the window takes that as sRGB.
                const auto viewed = [](int byte) { return 255 * std::pow(srgbToLinear(float(byte) / 255), 1 / 2.2f); };
                for (int channel = 0; channel < 3; ++channel) {
                    const float encoded = linearToSrgb(shown[channel]) * 255;
                    EXPECT_GE(encoded, viewed(least[channel]) - 2) << face << " " << u << " " << v << " " << channel;
                    EXPECT_LE(encoded, viewed(most[channel]) + 2) << face << " " << u << " " << v << " " << channel;
                }
            }
        }
        facesSeen += seen;
    }
    EXPECT_GE(facesSeen, 1);
    EXPECT_GE(pointsChecked, 10);
    // Not the white that an untextured material would show.
    EXPECT_GE(colouredPoints, 5);
    // Points whose texel differs from the one a picture turned upside down would put there.
    EXPECT_GE(pointsThatTellTheWayUp, 5);
}

} // namespace
} // namespace morvane::test
