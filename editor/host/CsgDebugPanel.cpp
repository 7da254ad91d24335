/*
 * Draws the developer window for CSG trees and makes the texts, boxes and dumps it offers.
 * drawCsgDebugPanel lists the graph's trees, takes the one at the chosen place, describes it as
 * text and ends with the overlays. Octree cells and the newest update's blocks become boxes in
 * voxels, which drawOverlays carries into the world. The choices live in variables of this file,
 * so all panels share them, while each panel has its own colour bar. A new colour mapping marks
 * the trees dirty and evaluates nothing here.
 */
#include "editor/host/CsgDebugPanel.h"

#include <fmt/format.h>
#include <imgui.h>
#include <nlohmann/json.hpp>

#include "editor/document/forms/FormBigData.h"
#include "editor/document/graph/NodeGraph.h"
#include "editor/editing/Editor.h"
#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/core/PendingFile.h"
#include "engine/devui/ImGuiText.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/math/TurboColormap.h"
#include "sculpt/convert/PngStack.h"
#include "sculpt/ops/csg/CsgTreeJson.h"
#include "sculpt/ops/csg/CsgUpdateHistory.h"
#include "sculpt/volume/BlockKey.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/runtime/SculptLayer.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"

namespace zq {
namespace {

// Indexed by the value of CsgOperation, so the order must follow that enum; index 0 also stands in
// for values past the end.
constexpr const char* kSymbols[] = {"!", "+", "-", ".", " ", "<", ">", "[", "]", "(", ")"};
const ImVec4 kDirty{1, 0, 0, 1}, kClean{0, 1, 0, 1};
constexpr const char* kPngStackFolder = "pngStacks";
// The slice number is padded with zeros to four digits: 7 gives sls_0007_edit0.png.
constexpr const char* kPngStackPattern = "sls_{:0>4}_edit0.png";
constexpr const char* kTreeJsonFile = "csgtree.json";

// The place in this list is cast to CsgColorPolicy, so the entries must keep that enum's order.
constexpr const char* kColorMappings[] = {"Uniform (release)", "Prune rate", "Mask map", "Min tree hash"};
constexpr const char* kOctreeColorings[] = {"Cell classification", "HashID"};
/// Of the top-level cells, and of the smallest, a block's.
constexpr int kTopLevel = 5;
/// The slider's value that shows every level.
constexpr int kAllLevels = 6;
// In voxels. Nested cells can share faces; a different inset for each level keeps their wires from
// falling on one another.
constexpr float kInsetPerLevel = 0.1f;
constexpr color4 kCellClassColors[] = {{0, 1, 0, 1}, {1, 0, 0, 1}, {0, 0, 1, 1}, {0, 0, 0, 1}};
constexpr float kHashIdSaturation = 0.7f, kHashIdValue = 0.7f;
constexpr uint64_t kHashIdHues = 32;
constexpr color4 kErasedColor{0.25f, 0, 0, 1}, kInsideColor{0, 0.25f, 0, 1}, kComputedColor{0, 0, 0.25f, 1};
const ImVec2 kPlotSize{512, 128};
const ImVec4 kPruneRateBars{0, 0, 0.25f, 1}, kPruneDurationLine{0, 0.25f, 0, 1}, kDurationLine{0.25f, 0, 0, 1};
constexpr float kTurboBarHeight = 24;

// The panel's switches last as long as the process.
int chosenTree = 0;
int octreeColoring = int(CsgOctreeColoring::CellClass);
bool showHashOctree = false;
int octreeDepth = kAllLevels;
CsgUpdateLists shownUpdateLists;

std::string describePosition(const Pose& pose) {
    return fmt::format("v({:.2f}, {:.2f}, {:.2f})", pose.position.x, pose.position.y, pose.position.z);
}

void listCsgTreeNode(const NodeGraph& graph, NodeRef node) {
    const NodeType type = graph.type(node);
    if (type != NodeType::Group && type != NodeType::DynamicCsgTree && type != NodeType::Primitive) return;
    const std::string line = describeCsgNode(graph, node);
    const ImGuiTreeNodeFlags selected = graph.isSelected(node) ? ImGuiTreeNodeFlags_Selected : 0;
    // The node's index enters the ImGui ids, so lines that read alike keep apart. The pop below
    // serves both branches.
    ImGui::PushID(int(node.index));
    if (type == NodeType::Primitive) {
        // NoTreePushOnOpen spares the leaf a TreePop, which the branch for groups needs whenever
        // its node is open.
        ImGui::TreeNodeEx(line.c_str(), selected | ImGuiTreeNodeFlags_Leaf | ImGuiTreeNodeFlags_NoTreePushOnOpen);
    } else if (ImGui::TreeNodeEx(line.c_str(), selected | ImGuiTreeNodeFlags_DefaultOpen)) {
        for (const NodeRef child : graph.children(node))
            listCsgTreeNode(graph, child);
        ImGui::TreePop();
    }
    ImGui::PopID();
}

/// The box of the top-level cells that hold the form's blocks, in voxels.
std::pair<Vec3i, Vec3i> cellBox(const SculptState& state) {
    // Inverted start values let the first block set both corners. With no blocks the box stays
    // inverted, which is why dumpCsgPngStack returns before calling this.
    Vec3i min(std::numeric_limits<int>::max()), max(std::numeric_limits<int>::min());
    for (const BlockKey key : state.blocks.keys()) {
        const Vec3i origin = blockOrigin(key);
        // Rounds down, also below zero: an origin of -kBlockSize gives -kNodeSize, where integer
        // division would give 0 and leave the block outside the box.
        const Vec3i corner{int(std::floor(float(origin.x) / kNodeSize)) * kNodeSize,
                           int(std::floor(float(origin.y) / kNodeSize)) * kNodeSize,
                           int(std::floor(float(origin.z) / kNodeSize)) * kNodeSize};
        min = morvane::min(min, corner);
        max = morvane::max(max, corner + Vec3i(kNodeSize));
    }
    return {min, max};
}

} // namespace

// Needs a form with a layer, which the panel tests before it calls. The state is fetched once, so
// the box and the slices describe the same blocks.
void dumpCsgPngStack(const FormBigDataEntry& form) {
    const cow<SculptState> state = form.layer->publishedState();
    if (state->blocks.keys().empty()) return;
    const auto [min, max] = cellBox(*state);
    const Path folder(PathRoot::TempDirectory, kPngStackFolder);
    if (const Result written = savePngStack(state->blocks, min, max, folder, kPngStackPattern); !written) {
        logWarning("Cannot dump the form's slices into {}", folder.toString());
    }
}

// A form with no source function leaves the file as it was. Each save replaces the former one,
// whichever tree it came from.
void saveCsgTreeJson(const FormBigDataEntry& form) {
    if (!form.sourceFunction) return;
    const nlohmann::json document{{"csgtree", *form.sourceFunction}};
    const Path target(PathRoot::UserAssetsDirectory, kTreeJsonFile);
    if (!replaceFile(target, document.dump())) logWarning("Cannot write {}", target.toString());
}

// A value past the table, such as 11, raises the failure and, where execution goes on, gives the
// symbol for an invalid operation.
const char* csgOperationSymbol(CsgOperation operation) {
    const auto index = size_t(operation);
    if (index >= std::size(kSymbols)) {
        MORVANE_FAIL("Bad op");
        return kSymbols[0];
    }
    return kSymbols[index];
}

std::vector<NodeRef> listCsgTrees(const NodeGraph& graph) {
    std::vector<NodeRef> trees;
    graph.forEachNode([&](NodeRef node) {
        if (graph.type(node) == NodeType::DynamicCsgTree && !graph.isPlatonic(node)) trees.push_back(node);
    });
    return trees;
}

// Any type but a primitive reads as a group, a CSG tree included. A single union group numbered 3
// gives, at the origin, "+ group-3 x1 / p:v(0.00, 0.00, 0.00), s:1.00".
std::string describeCsgNode(const NodeGraph& graph, NodeRef node) {
    const char* symbol = csgOperationSymbol(graph.getCsgParams(node).op);
    const int32_t copies = graph.getRepetitions(node).copyCount();
    const Pose pose = graph.getLocalPose(node);
    if (graph.type(node) != NodeType::Primitive) {
        return fmt::format("{} group-{} x{} / p:{}, s:{:.2f}", symbol, graph.getNumber(node), copies,
                           describePosition(pose), pose.scale);
    }
    const PrimitiveParams primitive = graph.getPrimitive(node);
    return fmt::format("{} primitive-{} ({}) x{} size={}/ p:{}, s:{:.2f}", symbol, graph.getNumber(node),
                       primitive.type, copies, getPrimitiveExtent(primitive.type, primitive.params),
                       describePosition(pose), pose.scale);
}

// The node passed in is not marked, so a start at a tree would reach just the trees inside it.
void markCsgTreesDirty(NodeGraph& graph, NodeRef node) {
    for (const NodeRef child : graph.children(node)) {
        if (graph.type(child) == NodeType::DynamicCsgTree)
            graph.markDirty(child, NodeDirty::CsgRebuild);
        else
            markCsgTreesDirty(graph, child);
    }
}

std::vector<CsgOverlayBox> csgOctreeBoxes(const CsgTreeDiff& diff, int depth, CsgOctreeColoring coloring) {
    std::vector<CsgOverlayBox> boxes;
    diff.forEachCell([&](const CsgTreeDiff::CellView& cell) {
        // The size must be a block's size times a power of two, whose trailing zero bits give the
        // level. Four blocks wide is level 2, so depth 3 and an inset of 0.3 voxels; a single
        // block is depth 5, inset 0.5.
        const int level = std::countr_zero(unsigned(cell.size / kBlockSize));
        if (depth != kAllLevels && depth != kTopLevel - level) return;
        const float inset = float(kTopLevel - level) * kInsetPerLevel;
        const Aabb3f box{Vec3(cell.origin) + inset, Vec3(cell.origin + cell.size) - inset};
        // The hash picks one of 32 hues, so equal hashes share a colour, though different ones may
        // too: 40 % 32 = 8 gives hue 0.25. For the cell classes the modulo keeps the index inside
        // the colour table.
        const color4 color = coloring == CsgOctreeColoring::HashId
                                 ? color4(hsvToRgb({float(cell.hash % kHashIdHues) / float(kHashIdHues),
                                                    kHashIdSaturation, kHashIdValue}))
                                 : kCellClassColors[size_t(cell.state) % std::size(kCellClassColors)];
        boxes.push_back({box, color});
    });
    return boxes;
}

std::vector<CsgOverlayBox> csgUpdateBoxes(const CsgUpdateStats& update, CsgUpdateLists shown) {
    std::vector<CsgOverlayBox> boxes;
    const auto add = [&](const std::vector<BlockKey>& keys, color4 color) {
        for (const BlockKey key : keys) {
            const Vec3 corner(blockOrigin(key));
            boxes.push_back({{corner - float(kBlockSize), corner + float(kBlockSize)}, color});
        }
    };
    if (shown.erased) add(update.erased, kErasedColor);
    if (shown.inside) add(update.inside, kInsideColor);
    if (shown.computed) add(update.computed, kComputedColor);
    return boxes;
}

// One summary feeds all four lines, so they speak of the same updates. The prune rate is a
// fraction: 0.25 prints as 25.0%.
std::vector<std::string> csgHistorySummaryLines(const CsgUpdateHistory& history) {
    const CsgUpdateHistory::Summary summary = history.summary();
    return {fmt::format("Average duration: {:.2f} ms", summary.averageMs),
            fmt::format("Max duration: {:.2f} ms", summary.maxMs),
            fmt::format("Average prune duration: {:.1f} ms", summary.averagePruneMs),
            fmt::format("Average prune rate: {:.1f}%", summary.averagePruneRate * 100)};
}

std::vector<uint32_t> turboBarPixels() {
    std::vector<uint32_t> pixels(CsgDebugPanel::kTurboBarWidth);
    for (size_t texel = 0; texel < pixels.size(); ++texel) {
        // Dividing by the size less one puts both ends of the map on the bar: texel 0 samples 0
        // and texel 511 samples 1.
        const auto [red, green, blue] = turboColor(float(texel) / float(pixels.size() - 1));
        pixels[texel] = packColorRGBA8(color4(linearToSrgb(color3{red, green, blue})));
    }
    return pixels;
}

namespace {

// Lays three plots over one another by returning the cursor to the same corner. They share the
// range 0 to 1, so a duration of 0.5 ms stands as high as a prune rate of 50%.
void drawUpdateHistory() {
    CsgUpdateHistory& history = csgUpdateHistory();
    ImGui::Separator();
    const CsgUpdateHistory::Plots plots = history.plots();
    const ImVec2 corner = ImGui::GetCursorPos();
    const int values = int(CsgUpdateHistory::kCapacity);
    ImGui::PushStyleColor(ImGuiCol_PlotHistogram, kPruneRateBars);
    ImGui::PlotHistogram("##Prune rate", plots.pruneRates.data(), values, 0, nullptr, 0, 1, kPlotSize);
    ImGui::PopStyleColor();
    // The lines are drawn over the bars, on no background of their own.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
    ImGui::SetCursorPos(corner);
    ImGui::PushStyleColor(ImGuiCol_PlotLines, kPruneDurationLine);
    ImGui::PlotLines("Duration ms##Prune", plots.pruneDurations.data(), values, 0, nullptr, 0, 1, kPlotSize);
    ImGui::PopStyleColor();
    ImGui::SetCursorPos(corner);
    ImGui::PushStyleColor(ImGuiCol_PlotLines, kDurationLine);
    ImGui::PlotLines("Duration ms##Update", plots.durations.data(), values, 0, nullptr, 0, 1, kPlotSize);
    // Takes off the line colour and the clear frame background together; popping one alone would
    // leave the background clear for later widgets.
    ImGui::PopStyleColor(2);

    for (const std::string& line : csgHistorySummaryLines(history))
        ImGui::TextUnformatted(line.c_str());
    if (ImGui::Button("Clear history")) history.clear();
    ImGui::Separator();
}

// Draws with an identity matrix, so the caller's ScopedDrawTransform must be open to carry the
// voxels into the world.
void addBoxes(PrimitiveDraw& primitives, const std::vector<CsgOverlayBox>& boxes) {
    for (const CsgOverlayBox& box : boxes)
        primitives.addWireBox(box.box, Mat4::identity(), box.color);
}

} // namespace

void CsgDebugPanel::drawColorBar(RenderDevice& device) {
    if (m_turboBar.empty()) {
        const std::vector<uint32_t> pixels = turboBarPixels();
        auto context = device.beginRenderContext("Create turbo color map");
        // The texels are sRGB bytes: sampled as such they give back the map's values, which the window's image
        // encodes again.
        m_turboBar = Texture(device, {.width = kTurboBarWidth, .height = 1, .format = PixelFormat::SRGB8A8},
                             pixels.data(), context.get());
        device.submit(std::move(context));
    }
    // Dear ImGui keeps the texture's address until the frame is rendered, so the panel must
    // neither move nor go before then.
    ImGui::Image(&m_turboBar, {float(kTurboBarWidth), kTurboBarHeight});
}

namespace {

void drawOverlays(const CsgDebugPanel::Context& context, NodeRef tree) {
    const bool showsUpdates = shownUpdateLists.erased || shownUpdateLists.inside || shownUpdateLists.computed;
    if (!context.primitives || !(showHashOctree || showsUpdates)) return;
    // The sculpt thread writes the octree and the history while it works.
    if (!context.editor.sculptLayers().checkQueuesEmpty()) return;
    const NodeGraph& graph = context.editor.graph();
    const FormBigDataEntry* form = graph.getForm(tree).tryGet();
    if (!form || !form->csgTreeDiff) return;
    const CsgTreeDiff& diff = *form->csgTreeDiff;
    if (diff.resolution() <= 0) return;

    // Read from the right: voxels shrink to the tree's units, then pass through its local pose and
    // worldFromScene. At a resolution of 50, voxel 100 lies at 2 units.
    const Pose worldFromVoxels =
        context.worldFromScene * graph.getLocalPose(tree) * Pose::fromScale(1 / diff.resolution());
    const ScopedDrawTransform voxels(*context.primitives, worldFromVoxels);
    if (showHashOctree)
        addBoxes(*context.primitives, csgOctreeBoxes(diff, octreeDepth, CsgOctreeColoring(octreeColoring)));
    if (showsUpdates)
        csgUpdateHistory().readNewest([&](const CsgUpdateStats& newest) {
            addBoxes(*context.primitives, csgUpdateBoxes(newest, shownUpdateLists));
        });
}

} // namespace

void drawCsgDebugPanel(CsgDebugPanel& panel, const CsgDebugPanel::Context& context) {
    NodeGraph& graph = context.editor.graph();
    int mapping = int(csgColorMapping());
    if (ImGui::Combo("Color mapping", &mapping, kColorMappings, int(std::size(kColorMappings))) &&
        mapping != int(csgColorMapping())) {
        // The new mapping is stored before the trees are marked, so their next evaluation finds
        // it. Picking the mapping already in force marks nothing.
        csgColorMapping() = CsgColorPolicy(mapping);
        markCsgTreesDirty(graph, graph.root());
    }
    if (context.device) panel.drawColorBar(*context.device);
    drawUpdateHistory();

    const std::vector<NodeRef> trees = listCsgTrees(graph);
    std::vector<std::string> labels;
    for (const NodeRef tree : trees)
        labels.push_back(fmt::format("CsgTree-{}", graph.getNumber(tree)));
    const auto label = [](void* data, int index, const char** text) {
        *text = (*static_cast<const std::vector<std::string>*>(data))[index].c_str();
        return true;
    };
    ImGui::Combo("Select CSG tree", &chosenTree, label, &labels, int(labels.size()));
    // chosenTree is a place, not a node: once an earlier tree is gone it means the next one. With
    // no tree there, the rest of the window is left out.
    if (chosenTree < 0 || chosenTree >= int(trees.size())) return;

    const NodeRef tree = trees[chosenTree];
    const bool dirty = (graph.dirty(tree) & NodeDirty::CsgRebuild) != NodeDirty::None;
    ImGui::TextColored(dirty ? kDirty : kClean, dirty ? "Dirty form" : "Clean form");
    listCsgTreeNode(graph, tree);

    ImGui::Combo("Color coding", &octreeColoring, kOctreeColorings, int(std::size(kOctreeColorings)));
    ImGui::Checkbox("Show hash-octree", &showHashOctree);
    // The slider works on a float, so the depth is rounded back: 2.6 gives 3. The clamp catches
    // numbers typed in beyond the slider's ends.
    float depth = float(octreeDepth);
    if (ImGui::SliderFloat("Show octree depth (6 = all)", &depth, 0, kAllLevels, "%.0f"))
        octreeDepth = std::clamp(int(std::lround(depth)), 0, kAllLevels);

    const FormBigDataEntry* form = graph.getForm(tree).tryGet();
    // The button is tested first, so it is drawn even when the tree has no form or layer; a click
    // then does nothing.
    if (ImGui::Button("Dump PNG stack") && form && form->layer) dumpCsgPngStack(*form);
    if (ImGui::Button("Save tree JSON") && form) saveCsgTreeJson(*form);
    ImGui::Checkbox("Show update cmd erase", &shownUpdateLists.erased);
    ImGui::Checkbox("Show update cmd inside", &shownUpdateLists.inside);
    ImGui::Checkbox("Show update cmd compute", &shownUpdateLists.computed);
    drawOverlays(context, tree);
}

} // namespace zq
