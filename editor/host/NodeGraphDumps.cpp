/*
 * Draws the editor's node graph, a scope path and the instance cache as rows of icons, labels and
 * state boxes in the scene, and counts nodes and instances for a Dear ImGui window. The scene
 * dumps share helpers that place an icon or a label at a point of the xy plane, while the row
 * labels are built by separate functions that need no drawing. The graph is walked depth first
 * with one row counter shared by the whole recursion. For the window, the counts are gathered
 * first, then formatted as lines, then shown. Without a document the scene dumps draw nothing.
 */
#include "editor/host/NodeGraphDumps.h"

#include <fmt/format.h>
#include <imgui.h>

#include "editor/document/graph/NodeIcon.h"
#include "editor/editing/Editor.h"
#include "engine/core/Assert.h"
#include "engine/devui/ImGuiText.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/math/Color.h"
#include "engine/math/Quat.h"
#include "ui/theme/SvgIcon.h"

namespace zq {
namespace {

/// One row of text, and the height of its icon, in scene units.
constexpr float kRow = 0.015f;
// Rows are placed by their vertical middle, so boxes and icons reach this far above and below it.
constexpr float kHalfRow = kRow / 2;
/// The graph's rows step right by one row for each level.
constexpr float kIndent = kRow;

constexpr color4 kPseudoRootColour{0.9f, 0.8f, 0.8f, 1};
constexpr color4 kRootColour{213 / 255.f, 241 / 255.f, 126 / 255.f, 1};
/// A prototype that links show: a child of the pseudo-root other than the root.
constexpr color4 kPrototypeColour{254 / 255.f, 250 / 255.f, 86 / 255.f, 1};
constexpr color4 kWhite{1, 1, 1, 1};

// Dims the colour but leaves alpha alone, so that a dimmed row does not turn transparent.
color4 scaled(color4 colour, float brightness) {
    return {colour.r * brightness, colour.g * brightness, colour.b * brightness, colour.a};
}

/// Rows read from the +z side with their text upright in the xy plane.
Mat4 textRotation() {
    return Mat4(quatFromEuler(kPi, kPi / 2, 0).toMatrix(), Vec3{});
}

/// The icons lie in the xy plane, the text in the xz plane of its matrix.
Mat4 iconAxes() {
    // A half turn that negates x and swaps y and z: (1, 2, 3) becomes (-1, 3, 2). The matrix is
    // symmetric and its own inverse.
    Mat4 axes;
    axes[0] = {-1, 0, 0, 0};
    axes[1] = {0, 0, 1, 0};
    axes[2] = {0, 1, 0, 0};
    axes[3] = {0, 0, 0, 1};
    return axes;
}

void drawIcon(PrimitiveDraw& draw, SvgIcon icon, Vec2 at, color4 colour) {
    const std::optional<int32_t> slot = SvgIconTable::instance().find(icon);
    // Leaves before the push, so that each push is matched by the pop below. An icon without a
    // slot leaves its place in the row blank.
    if (!slot) return;
    // Read from the right: the icon is first turned into the plane of the text, then rotated as
    // the text is, then moved to its row.
    draw.pushTransform(Mat4::fromTranslation({at.x, at.y, 0}) * textRotation() * iconAxes());
    draw.addIcon(*slot, {0, -kHalfRow}, {kRow, kRow}, packColorRGBA8(colour));
    draw.popTransform();
}

void drawLabel(PrimitiveDraw& draw, std::string_view text, Vec2 at, color4 colour, TextFlags flags) {
    if (text.empty()) return;
    draw.addText(text, {.flags = flags,
                        .matrix = Mat4::fromTranslation({at.x, at.y, 0}) * textRotation(),
                        .colors = {.fill = packColorRGBA8(colour)},
                        .size = kRow});
}

/// The solid box of focus and the wire box of hover or selection over the first `width` of a row.
void drawStateBoxes(PrimitiveDraw& draw, float x, float y, float width, bool focused, bool hovered, bool selected) {
    // Hover brightens both boxes. Focus fills with (1, 0.75, 0) when hovered and (0.7, 0.525, 0)
    // when not. The wire box is white for hover alone, (0.35, 0.35, 0.7) for selection alone and
    // (0.5, 0.5, 1) for both.
    const float bright = hovered ? 1.0f : 0.7f;
    // The boxes take a centre and half sizes, hence the shift by width / 2. The solid box lies
    // just behind the plane of the row and the wire box just in front, so neither shares its depth
    // with the text.
    const Vec3 half{width / 2, kHalfRow, 0};
    if (focused) draw.addAabb({x + width / 2, y, -0.001f}, half, {bright, 0.75f * bright, 0, 1});
    if (hovered || selected) {
        const float share = selected ? 0.5f : 1.0f;
        draw.addWireAabb({x + width / 2, y, 0.001f}, half, Mat4::identity(),
                         {share * bright, share * bright, bright, 1}, DebugDrawPass::Opaque);
    }
}

/// The position of the node on the scope path, found by slot: a live node and an element of its slot with another
/// generation are one node's two handles, which is a fault.
std::optional<size_t> scopePosition(const ScopePath& path, NodeRef node) {
    for (size_t position = 0; position < path.elements.size(); ++position) {
        const NodeRef element = path.elements[position].node;
        // The slot is compared before the whole handle, so that a handle of another generation
        // reaches the assertion instead of passing as a node off the path.
        if (element.index != node.index) continue;
        MORVANE_ASSERT(element.isSameHandle(node), "bad NodeRef");
        return position;
    }
    return std::nullopt;
}

// Passed by reference through the recursion, so that a node's next sibling continues below the
// last row of its subtree. The depth goes by value, since it belongs to one branch.
struct GraphRow {
    int row = 0;
};

void drawNodeRows(const Editor& editor, PrimitiveDraw& draw, NodeGraphDumpOptions options, NodeRef node, GraphRow& rows,
                  bool parentIsScope, bool insideScope, int depth) {
    const NodeGraph& graph = editor.graph();
    const ScopePath& path = editor.scopePath();
    // A node at depth 2 in row 3 lies at x = 0.03 and y = -0.045.
    const float x0 = static_cast<float>(depth) * kIndent;
    const float y = -static_cast<float>(rows.row) * kRow;
    const std::optional<size_t> position = scopePosition(path, node);
    // The scope is the last element of the path. A node off the path has no position, which
    // compares unequal to a number. The test for an empty path comes first, because size() - 1
    // would wrap around.
    const bool isScope = !path.elements.empty() && position == path.elements.size() - 1;

    // Direct children of the scope are drawn at full brightness, deeper descendants at 0.85 and
    // the rest at 0.6. The scope node itself counts as outside, since the flag is raised for its
    // children.
    const float brightness = parentIsScope ? 1.0f : insideScope ? 0.85f : 0.6f;
    // The first match decides, so the pseudo-root and the root keep their own colours whatever
    // isPlatonic says of them.
    const color4 base = node.index == kWujiIdx            ? kPseudoRootColour
                        : node.isSameHandle(graph.root()) ? kRootColour
                        : graph.isPlatonic(node)          ? kPrototypeColour
                                                          : kWhite;
    const color4 colour = scaled(base, brightness);
    drawStateBoxes(draw, x0, y, 3 * kRow, graph.isFocused(node), graph.isHovered(node), graph.isSelected(node));
    // A hidden node's row is struck through, across the same width as its state boxes.
    if (graph.isHidden(node))
        draw.addLine({x0, y, 0.001f}, {x0 + 3 * kRow, y, 0.001f}, Mat4::identity(), kWhite, kWhite);
    drawIcon(draw, nodeIcon(graph, node), {x0, y}, colour);
    drawLabel(draw, nodeDumpLabel(editor, node, options), {x0 + kRow, y}, colour, TextFlags::Left | TextFlags::CenterY);

    // Nodes on the scope path show their position left of the graph and are underlined from there
    // past their label, brighter for the scope itself. The fixed x keeps the numbers in one column
    // at whatever depth the node lies.
    if (position) {
        const color4 marker = isScope ? color4{0.9f, 0.8f, 0.8f, 1} : color4{0.7f, 0.5f, 0.5f, 1};
        drawLabel(draw, fmt::format("{}", *position), {-3 * kRow, y}, marker, TextFlags::CenterX | TextFlags::CenterY);
        draw.addLine({-4 * kRow, y - kHalfRow, 0}, {x0 + 6.5f * kRow, y - kHalfRow, 0}, Mat4::identity(), marker,
                     marker);
    }
    // Counted after this row is drawn and before the children, so that the first child takes the
    // next row.
    ++rows.row;
    for (const NodeRef child : graph.children(node))
        drawNodeRows(editor, draw, options, child, rows, isScope, insideScope || isScope, depth + 1);
}

} // namespace

// Each part brings its own leading space, and parts that don't apply leave no gap: a root that is
// selected with order 2 and has no other number reads " (root) [s2]".
std::string nodeDumpLabel(const Editor& editor, NodeRef node, NodeGraphDumpOptions options) {
    const NodeGraph& graph = editor.graph();
    std::string label;
    if (node.index == kWujiIdx)
        label += " (wuji)";
    else if (node.isSameHandle(graph.root()))
        label += " (root)";
    // The orders are unset at -1.
    if (const int32_t order = graph.hoverIdx(node); order != kNoCopy)
        fmt::format_to(std::back_inserter(label), " [h{}]", order);
    if (const int32_t order = graph.focusIdx(node); order != kNoCopy)
        fmt::format_to(std::back_inserter(label), " [f{}]", order);
    if (const int32_t order = graph.selectIdx(node); order != kNoCopy)
        fmt::format_to(std::back_inserter(label), " [s{}]", order);
    if (const int32_t copy = graph.copyIdx(node); copy != kNoCopy)
        fmt::format_to(std::back_inserter(label), " [c{}]", copy);
    // The arrow needs a target that still resolves, so a link whose target is gone shows none.
    if (graph.linkTarget(node) && graph.deref(graph.linkTarget(node))) label += " → ";
    // The type is tested before getForm is reached. With three instances and form index 12 this
    // adds "  (3 x FH-12)".
    if (options.showInstanceInfo && graph.type(node) == NodeType::Layer)
        fmt::format_to(std::back_inserter(label), "  ({} x FH-{})", editor.instanceCache().instancesOf(node).size(),
                       graph.getForm(node).index());
    return label;
}

void drawDebugNodeGraph(const Editor& editor, PrimitiveDraw& draw, NodeGraphDumpOptions options) {
    if (!editor.hasDocument()) return;
    GraphRow rows;
    // The walk starts at the pseudo-root with both scope flags down, so it also reaches prototypes
    // that hang beside the root.
    drawNodeRows(editor, draw, options, editor.graph().wuji(), rows, false, false, 0);
}

void drawDebugPath(const Editor& editor, std::span<const ScopeElement> path, PrimitiveDraw& draw) {
    if (!editor.hasDocument()) return;
    for (size_t i = 0; i < path.size(); ++i) {
        // Elements lie two rows apart, which leaves room for the arrow: the third one is at y =
        // -0.06.
        const float t = -2 * kRow * static_cast<float>(i);
        const bool last = i + 1 == path.size();
        const color4 colour = last ? kWhite : color4{0.7f, 0.7f, 0.7f, 1};
        drawIcon(draw, nodeIcon(editor.graph(), editor.graph().resolve(path[i].node)), {0, t}, colour);
        drawLabel(draw, fmt::format(" [{}]", path[i].copy), {kRow, t}, colour, TextFlags::None);
        if (last) continue;
        // A small arrow down to the next element.
        const float k = t - 1.5f * kRow;
        // An equilateral triangle pointing down: its corners lie 0.006 from (0.0075, k), and
        // 0.0075 is half the width of a row's icon.
        draw.addTriangle({0.0075f, k - 0.006f, 0}, {0.002304f, k + 0.003f, 0}, {0.012696f, k + 0.003f, 0}, colour,
                         colour, colour, Mat4::identity(), DebugDrawPass::Opaque);
    }
}

void drawDebugInstanceCache(const Editor& editor, PrimitiveDraw& draw) {
    if (!editor.hasDocument()) return;
    const NodeGraph& graph = editor.graph();
    const InstanceCache& cache = editor.instanceCache();
    // The row number is the instance's index, so a row can be matched with the cache's arrays
    // directly.
    for (int32_t i = 0; i < cache.count(); ++i) {
        const float y = -static_cast<float>(i) * kRow;
        const NodeRef node = graph.resolve(cache.node[i]);
        // The node may fail to resolve, so it is tested before its handle is compared.
        const bool isRoot = node && node.isSameHandle(graph.root());
        const std::string label = instanceDumpLabel(editor, i);
        const float brightness = cache.inScope[i] ? 0.85f : 0.6f;
        const color4 colour = scaled(isRoot ? kRootColour : kWhite, brightness);
        drawStateBoxes(draw, 0, y, 5 * kRow, cache.focused[i], cache.hovered[i] != HoverMode::None, cache.selected[i]);
        drawIcon(draw, nodeIcon(graph, node), {0, y}, colour);
        drawLabel(draw, label, {kRow, y}, colour, TextFlags::Left | TextFlags::CenterY);
    }
}

std::string instanceDumpLabel(const Editor& editor, int32_t instance) {
    const NodeGraph& graph = editor.graph();
    const InstanceCache& cache = editor.instanceCache();
    const NodeRef node = graph.resolve(cache.node[instance]);
    // The number comes first and doesn't depend on the node: an instance whose node no longer
    // resolves still gets a label, without place or arrow.
    std::string label = fmt::format("{}: ", instance);
    if (node && node.index == kWujiIdx)
        label += " (wuji)";
    else if (node && node.isSameHandle(graph.root()))
        label += " (root)";
    if (node && graph.linkTarget(node) && graph.deref(graph.linkTarget(node))) label += " → ";
    // Shown through a hovered or selected link of the scope.
    if (cache.linkHovered[instance] || cache.linkSelected[instance]) label += " ∎";
    return label;
}

SceneStatistics sceneStatistics(const Editor& editor) {
    SceneStatistics statistics;
    if (!editor.hasDocument()) return statistics;
    const NodeGraph& graph = editor.graph();
    statistics.nodes = NodeKindCounts::ofGraph(graph);
    const InstanceCache& cache = editor.instanceCache();
    statistics.instances = cache.count();
    for (int32_t i = 0; i < cache.count(); ++i) {
        const NodeRef node = graph.resolve(cache.node[i]);
        // An instance whose node doesn't resolve is counted in the total but under no kind, so the
        // kinds may add up to less than the total.
        switch (node ? graph.type(node) : NodeType::NotANode) {
            case NodeType::Layer:
                ++statistics.layerInstances;
                // A layer's instance must carry its form entry in the cache; the other kinds are
                // not held to this.
                MORVANE_VERIFY(cache.formEntry[i] != nullptr, "Invalid handle in instance cache.");
                break;
            case NodeType::Model: ++statistics.modelInstances; break;
            case NodeType::Group: ++statistics.groupInstances; break;
            case NodeType::Link: ++statistics.linkInstances; break;
            case NodeType::Camera: ++statistics.cameraInstances; break;
            default: break;
        }
    }
    return statistics;
}

std::vector<std::string> sceneStatsLines(const SceneStatistics& s) {
    const NodeKindCounts& nodes = s.nodes;
    // Leaves are the instances of layers, models and cameras; groups and links are left out. The
    // ratio below divides them by the group instances as floats, so 7 leaves over 2 groups print
    // as 3.5 and not 3.
    const int32_t leaves = s.layerInstances + s.modelInstances + s.cameraInstances;
    // Averages and ratios of nothing print as the division gives them, an infinity or NaN.
    return {fmt::format("        Total Nodes: {}", nodes.layers + nodes.models + nodes.groups + nodes.links),
            fmt::format("        Group Nodes: {}", nodes.groups),
            fmt::format("        Link  Nodes: {}", nodes.links),
            fmt::format("     Avg Group Size: {:4.1f}", float(nodes.groupChildren) / float(nodes.groups)),
            fmt::format("        Layer Nodes: {}", nodes.layers),
            fmt::format("        Model Nodes: {}", nodes.models),
            fmt::format("        Cam   Nodes: {}", nodes.cameras),
            std::string(),
            fmt::format("        Total Instances: {}", s.instances),
            fmt::format("        Group Instances: {}", s.groupInstances),
            fmt::format("        Leaf  Instances: {} ({} Layers + {} Models + {} Cameras)", leaves, s.layerInstances,
                        s.modelInstances, s.cameraInstances),
            fmt::format("        Link  Instances: {}", s.linkInstances),
            fmt::format("       Leaf/Group Ratio: {:4.1f}", float(leaves) / float(s.groupInstances))};
}

void drawSceneStats(const Editor& editor) {
    ImGui::Begin("Scene Stats");
    // Gathered anew on each call, which walks the whole instance cache.
    for (const std::string& line : sceneStatsLines(sceneStatistics(editor))) {
        if (line.empty())
            ImGui::Spacing();
        else
            ImGui::TextUnformatted(line.c_str());
    }
    // Dear ImGui wants End after each Begin, whatever Begin returned, so the result is not tested.
    ImGui::End();
}

} // namespace zq
