// Writes the models that the program draws for things that are not sculpted, as GLB files: the controllers that the
// headset shows in the user's hands, a simple body for each family of controllers with its buttons and stick in
// darker materials and a node at each place where the program draws a button's icon; and the scene's cameras, a film
// camera whose materials the program tints by the camera's state. glTF's axes: +Y up, the controller and the camera
// point along -Z, metres.

#include <tiny_gltf.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kSegments = 24;

struct Vec3 {
    float x = 0, y = 0, z = 0;
};
Vec3 operator+(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

struct Material {
    const char* name;
    std::array<double, 4> color;
    bool blend = false;
};

constexpr Material kBody{"Body", {0.18, 0.19, 0.21, 1}};
constexpr Material kControls{"Controls", {0.05, 0.05, 0.06, 1}};
constexpr Material kAccent{"Accent", {0.55, 0.58, 0.62, 1}};
constexpr Material kGhost{"Ghost", {0.85, 0.9, 1.0, 0.35}, true};

/// The triangles of one material.
struct Part {
    const Material* material;
    std::vector<Vec3> positions, normals;
    std::vector<uint32_t> indices;

    void quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 normal) {
        const auto base = uint32_t(positions.size());
        positions.insert(positions.end(), {a, b, c, d});
        normals.insert(normals.end(), 4, normal);
        indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }

    /// An axis-aligned box.
    void box(Vec3 centre, Vec3 half) {
        const auto at = [&](float sx, float sy, float sz) {
            return Vec3{centre.x + sx * half.x, centre.y + sy * half.y, centre.z + sz * half.z};
        };
        quad(at(1, -1, -1), at(1, 1, -1), at(1, 1, 1), at(1, -1, 1), {1, 0, 0});
        quad(at(-1, -1, 1), at(-1, 1, 1), at(-1, 1, -1), at(-1, -1, -1), {-1, 0, 0});
        quad(at(-1, 1, -1), at(-1, 1, 1), at(1, 1, 1), at(1, 1, -1), {0, 1, 0});
        quad(at(-1, -1, 1), at(-1, -1, -1), at(1, -1, -1), at(1, -1, 1), {0, -1, 0});
        quad(at(-1, -1, 1), at(1, -1, 1), at(1, 1, 1), at(-1, 1, 1), {0, 0, 1});
        quad(at(1, -1, -1), at(-1, -1, -1), at(-1, 1, -1), at(1, 1, -1), {0, 0, -1});
    }

    /// A closed cylinder about the Y axis, or about Z with `alongZ`.
    void cylinder(Vec3 centre, float radius, float halfLength, bool alongZ = false) {
        const auto place = [&](float u, float v, float h) {
            return alongZ ? centre + Vec3{u, v, h} : centre + Vec3{u, h, v};
        };
        const auto axis = [&](float sign) { return alongZ ? Vec3{0, 0, sign} : Vec3{0, sign, 0}; };
        for (int i = 0; i < kSegments; ++i) {
            const float a0 = 2 * kPi * i / kSegments, a1 = 2 * kPi * (i + 1) / kSegments;
            const float c0 = std::cos(a0), s0 = std::sin(a0), c1 = std::cos(a1), s1 = std::sin(a1);
            const float cm = std::cos((a0 + a1) / 2), sm = std::sin((a0 + a1) / 2);
            const Vec3 side = alongZ ? Vec3{cm, sm, 0} : Vec3{cm, 0, sm};
            const Vec3 low0 = place(c0 * radius, s0 * radius, -halfLength),
                       low1 = place(c1 * radius, s1 * radius, -halfLength);
            const Vec3 high0 = place(c0 * radius, s0 * radius, halfLength),
                       high1 = place(c1 * radius, s1 * radius, halfLength);
            // Outward winding is counter-clockwise seen from outside in both orientations.
            if (alongZ)
                quad(low0, low1, high1, high0, side);
            else
                quad(low0, high0, high1, low1, side);
            const Vec3 top = place(0, 0, halfLength), bottom = place(0, 0, -halfLength);
            const auto base = uint32_t(positions.size());
            positions.insert(positions.end(), {top, high0, high1, bottom, low1, low0});
            normals.insert(normals.end(), 3, axis(1));
            normals.insert(normals.end(), 3, axis(-1));
            if (alongZ)
                indices.insert(indices.end(), {base, base + 1, base + 2, base + 3, base + 4, base + 5});
            else
                indices.insert(indices.end(), {base, base + 2, base + 1, base + 3, base + 5, base + 4});
        }
    }
};

/// A closed tube about `axis` (0 x, 1 y, 2 z) from `low` to `high` along it, of radius `lowRadius` at the one end and
/// `highRadius` at the other: a cylinder, or a cone cut short.
void tube(Part& part, Vec3 centre, int axis, float low, float high, float lowRadius, float highRadius) {
    // (u, v, h) is right-handed about every axis.
    const auto place = [&](float u, float v, float h) {
        const Vec3 offset = axis == 0 ? Vec3{h, u, v} : (axis == 1 ? Vec3{v, h, u} : Vec3{u, v, h});
        return centre + offset;
    };
    const auto axisVector = [&](float sign) { return place(0, 0, sign) + Vec3{-centre.x, -centre.y, -centre.z}; };
    // The side leans by the change of radius over the length.
    const float slope = (lowRadius - highRadius) / (high - low);
    const float norm = std::sqrt(1 + slope * slope);
    for (int i = 0; i < kSegments; ++i) {
        const float a0 = 2 * kPi * i / kSegments, a1 = 2 * kPi * (i + 1) / kSegments, am = (a0 + a1) / 2;
        const float c0 = std::cos(a0), s0 = std::sin(a0), c1 = std::cos(a1), s1 = std::sin(a1);
        const Vec3 low0 = place(c0 * lowRadius, s0 * lowRadius, low), low1 = place(c1 * lowRadius, s1 * lowRadius, low);
        const Vec3 high0 = place(c0 * highRadius, s0 * highRadius, high),
                   high1 = place(c1 * highRadius, s1 * highRadius, high);
        const Vec3 side =
            place(std::cos(am) / norm, std::sin(am) / norm, slope / norm) + Vec3{-centre.x, -centre.y, -centre.z};
        part.quad(low0, low1, high1, high0, side);
        const auto base = uint32_t(part.positions.size());
        part.positions.insert(part.positions.end(), {place(0, 0, high), high0, high1, place(0, 0, low), low1, low0});
        part.normals.insert(part.normals.end(), 3, axisVector(1));
        part.normals.insert(part.normals.end(), 3, axisVector(-1));
        part.indices.insert(part.indices.end(), {base, base + 1, base + 2, base + 3, base + 4, base + 5});
    }
}

/// A node where the program draws a button's icon, flat on the surface there: the node's +Y leaves the surface, and
/// its -Z is the icon's up. `rotation` is a glTF quaternion (x, y, z, w).
struct Anchor {
    const char* name;
    Vec3 position;
    std::array<double, 4> rotation{0, 0, 0, 1};
};

/// Turns +Y towards -Z, the way the controller points, and -Z up.
constexpr std::array<double, 4> kFacingForward{0, 0.70710678, -0.70710678, 0};
/// Turns +Y down, keeping -Z.
constexpr std::array<double, 4> kFacingDown{0, 0, 1, 0};
/// Turns +Y towards +X (`side` +1) or -X (`side` -1), and -Z up.
std::array<double, 4> facingSide(float side) {
    return {0.5, 0.5 * side, -0.5 * side, 0.5};
}

/// How far the buttons stand above the head.
constexpr float kButtonHeight = 0.004f, kMenuButtonHeight = 0.002f;

struct Model {
    std::vector<Part> parts;
    std::vector<Anchor> anchors;
};

/// The anchors of a controller with a head on top: buttons on the outer side of the stick, `side` +1 for the right
/// hand and -1 for the left. The buttons' anchors lie on their caps; `grip` is the middle of the grip's outer face.
std::vector<Anchor> headAnchors(float side, float top, Vec3 grip) {
    const float buttons = 0.012f * side, stick = -0.012f * side;
    return {
        {"ButtonLower", {buttons, top + kButtonHeight, -0.004f}},
        {"ButtonMenu", {0.018f * side, top + kMenuButtonHeight, 0.014f}},
        {"ButtonUpper", {buttons, top + kButtonHeight, -0.022f}},
        {"GrabFace", grip, facingSide(side)},
        {"GrabRotation", {0, grip.y, grip.z}},
        {"ZuroCenter", {stick, top + 0.004f, -0.012f}},
        {"ZuroDown", {stick, top, 0.003f}},
        {"ZuroLeft", {stick - 0.015f, top, -0.012f}},
        {"ZuroRight", {stick + 0.015f, top, -0.012f}},
        {"ZuroUp", {stick, top, -0.027f}},
        {"JoystickCenterTop", {stick, top + 0.014f, -0.012f}},
        // Below the head, so that the head hides nothing of its face.
        {"TriggerFace", {0, top - 0.036f, -0.047f}, kFacingForward},
        {"TouchArea", {0.002f * side, top, 0.002f}},
    };
}

/// Buttons, stick and trigger of a headed controller.
Part controls(const std::vector<Anchor>& anchors, const Material& material) {
    Part part{&material};
    for (const Anchor& anchor : anchors) {
        const std::string name = anchor.name;
        if (name == "ButtonLower" || name == "ButtonUpper")
            part.cylinder(anchor.position + Vec3{0, -kButtonHeight / 2, 0}, 0.006f, kButtonHeight / 2);
        else if (name == "ButtonMenu")
            part.cylinder(anchor.position + Vec3{0, -kMenuButtonHeight / 2, 0}, 0.003f, kMenuButtonHeight / 2);
        else if (name == "ZuroCenter")
            part.cylinder(anchor.position + Vec3{0, 0.004f, 0}, 0.009f, 0.006f);
        else if (name == "TriggerFace")
            part.box(anchor.position + Vec3{0, 0, 0.006f}, {0.008f, 0.012f, 0.006f});
    }
    return part;
}

enum class Family { Quest, QuestPro, Knuckles, XrElite };

Model headedController(Family family, float side, const Material& bodyMaterial) {
    Model model;
    Part body{&bodyMaterial};
    Part accent{&kAccent};
    float top = 0.02f;
    Vec3 grip;
    switch (family) {
        case Family::Quest:
            body.cylinder({0, 0.005f, -0.012f}, 0.038f, 0.015f);
            body.box({0.004f * side, -0.045f, 0.004f}, {0.017f, 0.05f, 0.02f});
            accent.cylinder({0, 0.005f, -0.012f}, 0.04f, 0.004f);
            grip = {0.021f * side, -0.04f, 0};
            break;
        case Family::QuestPro:
            body.cylinder({0, 0.005f, -0.012f}, 0.034f, 0.015f);
            body.box({0.004f * side, -0.048f, 0.006f}, {0.019f, 0.055f, 0.022f});
            grip = {0.023f * side, -0.04f, 0};
            break;
        case Family::Knuckles:
            top = 0.03f;
            body.box({0, 0.015f, -0.01f}, {0.022f, 0.015f, 0.03f});
            body.box({0.002f * side, -0.06f, 0.006f}, {0.016f, 0.07f, 0.018f});
            accent.box({0.024f * side, -0.06f, 0.012f}, {0.003f, 0.065f, 0.012f});
            // On the strap.
            grip = {0.027f * side, -0.06f, 0.012f};
            break;
        case Family::XrElite:
            body.box({0, 0.005f, -0.012f}, {0.032f, 0.015f, 0.032f});
            body.box({0.003f * side, -0.047f, 0.004f}, {0.018f, 0.052f, 0.021f});
            grip = {0.021f * side, -0.04f, 0};
            break;
    }
    model.anchors = headAnchors(side, top, grip);
    model.parts.push_back(std::move(body));
    if (!accent.indices.empty()) model.parts.push_back(std::move(accent));
    model.parts.push_back(controls(model.anchors, bodyMaterial.blend ? bodyMaterial : kControls));
    return model;
}

/// A stylus lying along -Z, its barrel buttons on top.
Model stylus() {
    Model model;
    Part body{&kBody};
    body.cylinder({0, 0, 0}, 0.0075f, 0.075f, true);
    Part tip{&kAccent};
    tip.cylinder({0, 0, -0.083f}, 0.003f, 0.008f, true);
    Part buttons{&kControls};
    const float top = 0.0075f;
    buttons.box({0, top, -0.03f}, {0.003f, 0.001f, 0.005f});
    buttons.box({0, top, -0.045f}, {0.003f, 0.001f, 0.005f});
    model.parts = {std::move(body), std::move(tip), std::move(buttons)};
    model.anchors = {
        {"ButtonLower", {0, top + 0.001f, -0.03f}},
        {"ButtonMenu", {0, top, 0.05f}},
        {"ButtonUpper", {0, top + 0.001f, -0.045f}},
        {"GrabFace", {0.0075f, 0, 0.01f}, facingSide(1)},
        {"GrabRotation", {0, 0, 0.01f}},
        {"ZuroCenter", {0, top, -0.06f}},
        {"ZuroDown", {0, top, -0.055f}},
        {"ZuroLeft", {-0.005f, top, -0.06f}},
        {"ZuroRight", {0.005f, top, -0.06f}},
        {"ZuroUp", {0, top, -0.065f}},
        {"JoystickCenterTop", {0, top + 0.002f, -0.06f}},
        {"TriggerFace", {0, -0.0075f, -0.08f}, kFacingDown},
        {"TouchArea", {0, top, -0.015f}},
    };
    return model;
}

constexpr Material kCameraAccent{"Accent", {0.1, 0.1, 0.1, 1}};
constexpr Material kCameraBody{"Body", {0.6, 0.6, 0.6, 1}};
constexpr Material kCameraLens{"Lens", {0.1, 0.1, 0.1, 1}};

/// A film camera some 12 cm long that looks along -Z from the origin: its body behind, two reels on top, and the lens
/// with its hood in front. The parts come in the order of the materials that the program tints: accent, body, lens.
Model camera() {
    Part accent{&kCameraAccent}, body{&kCameraBody}, lens{&kCameraLens};
    body.box({0, 0, 0.105f}, {0.028f, 0.035f, 0.055f});
    // The reels stand on the body, one behind the other, turning about x.
    for (const float z : {0.078f, 0.132f})
        tube(accent, {0, 0.062f, z}, 0, -0.01f, 0.01f, 0.026f, 0.026f);
    tube(accent, {0, 0, 0}, 2, 0.035f, 0.05f, 0.016f, 0.016f);
    tube(lens, {0, 0, 0}, 2, 0, 0.035f, 0.03f, 0.014f);
    return {.parts = {accent, body, lens}};
}

template <class T>
int addView(tinygltf::Model& gltf, const std::vector<T>& values, int target) {
    tinygltf::Buffer& buffer = gltf.buffers[0];
    // Views start on four-byte boundaries.
    while (buffer.data.size() % 4)
        buffer.data.push_back(0);
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = buffer.data.size();
    view.byteLength = values.size() * sizeof(T);
    view.target = target;
    const auto* bytes = reinterpret_cast<const unsigned char*>(values.data());
    buffer.data.insert(buffer.data.end(), bytes, bytes + view.byteLength);
    gltf.bufferViews.push_back(view);
    return int(gltf.bufferViews.size() - 1);
}

int addVectors(tinygltf::Model& gltf, const std::vector<Vec3>& values, bool bounds) {
    tinygltf::Accessor accessor;
    accessor.bufferView = addView(gltf, values, TINYGLTF_TARGET_ARRAY_BUFFER);
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    accessor.type = TINYGLTF_TYPE_VEC3;
    accessor.count = values.size();
    if (bounds) {
        accessor.minValues = {1e9, 1e9, 1e9};
        accessor.maxValues = {-1e9, -1e9, -1e9};
        for (const Vec3& v : values) {
            const float c[] = {v.x, v.y, v.z};
            for (int i = 0; i < 3; ++i) {
                accessor.minValues[i] = std::min(accessor.minValues[i], double(c[i]));
                accessor.maxValues[i] = std::max(accessor.maxValues[i], double(c[i]));
            }
        }
    }
    gltf.accessors.push_back(accessor);
    return int(gltf.accessors.size() - 1);
}

bool write(const Model& model, const std::string& name, const std::string& path) {
    tinygltf::Model gltf;
    gltf.asset.version = "2.0";
    gltf.asset.generator = "Formwell models";
    gltf.buffers.resize(1);
    tinygltf::Mesh mesh;
    mesh.name = name;
    for (const Part& part : model.parts) {
        tinygltf::Material material;
        material.name = part.material->name;
        material.pbrMetallicRoughness.baseColorFactor = {part.material->color.begin(), part.material->color.end()};
        material.pbrMetallicRoughness.metallicFactor = 0;
        material.pbrMetallicRoughness.roughnessFactor = 0.6;
        if (part.material->blend) material.alphaMode = "BLEND";
        gltf.materials.push_back(material);

        tinygltf::Primitive primitive;
        primitive.mode = TINYGLTF_MODE_TRIANGLES;
        primitive.material = int(gltf.materials.size() - 1);
        primitive.attributes["POSITION"] = addVectors(gltf, part.positions, true);
        primitive.attributes["NORMAL"] = addVectors(gltf, part.normals, false);
        tinygltf::Accessor indices;
        indices.bufferView = addView(gltf, part.indices, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
        indices.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
        indices.type = TINYGLTF_TYPE_SCALAR;
        indices.count = part.indices.size();
        gltf.accessors.push_back(indices);
        primitive.indices = int(gltf.accessors.size() - 1);
        mesh.primitives.push_back(primitive);
    }
    gltf.meshes.push_back(mesh);

    tinygltf::Node root;
    root.name = name;
    root.mesh = 0;
    for (const Anchor& anchor : model.anchors) {
        tinygltf::Node node;
        node.name = anchor.name;
        node.translation = {anchor.position.x, anchor.position.y, anchor.position.z};
        node.rotation = {anchor.rotation.begin(), anchor.rotation.end()};
        gltf.nodes.push_back(node);
        root.children.push_back(int(gltf.nodes.size() - 1));
    }
    gltf.nodes.push_back(root);
    tinygltf::Scene scene;
    scene.nodes = {int(gltf.nodes.size() - 1)};
    gltf.scenes.push_back(scene);
    gltf.defaultScene = 0;

    tinygltf::TinyGLTF writer;
    if (!writer.WriteGltfSceneToFile(&gltf, path, false, false, false, true)) {
        std::fprintf(stderr, "Cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) return EXIT_FAILURE;
    const std::string folder = std::string(argv[1]) + "/data/xrmodels/";
    const struct {
        const char* name;
        Model model;
    } models[] = {
        {"QuestLeft", headedController(Family::Quest, -1, kBody)},
        {"QuestRight", headedController(Family::Quest, 1, kBody)},
        {"QuestLeftPro", headedController(Family::QuestPro, -1, kBody)},
        {"QuestRightPro", headedController(Family::QuestPro, 1, kBody)},
        {"KnucklesLeft", headedController(Family::Knuckles, -1, kBody)},
        {"KnucklesRight", headedController(Family::Knuckles, 1, kBody)},
        {"XREliteLeft", headedController(Family::XrElite, -1, kBody)},
        {"XREliteRight", headedController(Family::XrElite, 1, kBody)},
        {"PenRot", stylus()},
        {"PassthroughLeft", headedController(Family::Quest, -1, kGhost)},
        {"PassthroughRight", headedController(Family::Quest, 1, kGhost)},
    };
    for (const auto& [name, model] : models)
        if (!write(model, "Controller", folder + name + ".glb")) return EXIT_FAILURE;
    return write(camera(), "Camera", std::string(argv[1]) + "/data/big/models/Camera.glb") ? EXIT_SUCCESS
                                                                                           : EXIT_FAILURE;
}
