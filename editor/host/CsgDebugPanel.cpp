#include "editor/host/CsgDebugPanel.h"

#include <fmt/format.h>
#include <imgui.h>
#include <nlohmann/json.hpp>

#include "editor/document/forms/FormBigData.h"
#include "editor/document/graph/NodeGraph.h"
#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/core/PendingFile.h"
#include "engine/devui/ImGuiText.h"
#include "sculpt/convert/PngStack.h"
#include "sculpt/ops/csg/CsgTreeJson.h"
#include "sculpt/volume/BlockKey.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/runtime/SculptLayer.h"

namespace zq {
namespace {

constexpr const char* kSymbols[] = {"!", "+", "-", ".", " ", "<", ">", "[", "]", "(", ")"};
const ImVec4 kDirty{1, 0, 0, 1}, kClean{0, 1, 0, 1};
constexpr const char* kPngStackFolder = "pngStacks";
constexpr const char* kPngStackPattern = "sls_{:0>4}_edit0.png";
constexpr const char* kTreeJsonFile = "csgtree.json";

int chosenTree = 0;

std::string describePosition(const Pose& pose) {
    return fmt::format("v({:.2f}, {:.2f}, {:.2f})", pose.position.x, pose.position.y, pose.position.z);
}

void listNode(const NodeGraph& graph, NodeRef node) {
    const NodeType type = graph.type(node);
    if (type != NodeType::Group && type != NodeType::DynamicCsgTree && type != NodeType::Primitive) return;
    const std::string line = describeCsgNode(graph, node);
    const ImGuiTreeNodeFlags selected = graph.isSelected(node) ? ImGuiTreeNodeFlags_Selected : 0;
    ImGui::PushID(int(node.index));
    if (type == NodeType::Primitive) {
        ImGui::TreeNodeEx(line.c_str(), selected | ImGuiTreeNodeFlags_Leaf | ImGuiTreeNodeFlags_NoTreePushOnOpen);
    } else if (ImGui::TreeNodeEx(line.c_str(), selected | ImGuiTreeNodeFlags_DefaultOpen)) {
        for (const NodeRef child : graph.children(node))
            listNode(graph, child);
        ImGui::TreePop();
    }
    ImGui::PopID();
}

/// The box of the top-level cells that hold the form's blocks, in voxels.
std::pair<Vec3i, Vec3i> cellBox(const SculptState& state) {
    Vec3i min(std::numeric_limits<int>::max()), max(std::numeric_limits<int>::min());
    for (const BlockKey key : state.blocks.keys()) {
        const Vec3i origin = blockOrigin(key);
        const Vec3i corner{int(std::floor(float(origin.x) / kNodeSize)) * kNodeSize,
                           int(std::floor(float(origin.y) / kNodeSize)) * kNodeSize,
                           int(std::floor(float(origin.z) / kNodeSize)) * kNodeSize};
        min = morvane::min(min, corner);
        max = morvane::max(max, corner + Vec3i(kNodeSize));
    }
    return {min, max};
}

} // namespace

void dumpCsgPngStack(const FormBigDataEntry& form) {
    const cow<SculptState> state = form.layer->publishedState();
    if (state->blocks.keys().empty()) return;
    const auto [min, max] = cellBox(*state);
    const Path folder(PathRoot::TempDirectory, kPngStackFolder);
    if (const Result written = savePngStack(state->blocks, min, max, folder, kPngStackPattern); !written) {
        logWarning("Cannot dump the form's slices into {}", folder.toString());
    }
}

void saveCsgTreeJson(const FormBigDataEntry& form) {
    if (!form.sourceFunction) return;
    const nlohmann::json document{{"csgtree", *form.sourceFunction}};
    const Path target(PathRoot::UserAssetsDirectory, kTreeJsonFile);
    if (!replaceFile(target, document.dump())) logWarning("Cannot write {}", target.toString());
}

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

std::string describeCsgNode(const NodeGraph& graph, NodeRef node) {
    const char* symbol = csgOperationSymbol(graph.getCsgParams(node).op);
    const int32_t copies = graph.getRepetitions(node).copyCount();
    const Pose pose = graph.getLocalPose(node);
    if (graph.type(node) != NodeType::Primitive) {
        return fmt::format("{} group-{} x{} / p:{}, s:{:.2f}", symbol, graph.getNumber(node), copies,
                           describePosition(pose), pose.scale);
    }
    const PrimitiveRecord primitive = graph.getPrimitive(node);
    return fmt::format("{} primitive-{} ({}) x{} size={}/ p:{}, s:{:.2f}", symbol, graph.getNumber(node),
                       primitive.type, copies, getPrimitiveExtent(primitive.type, primitive.params),
                       describePosition(pose), pose.scale);
}

void drawCsgDebugPanel(const NodeGraph& graph) {
    const std::vector<NodeRef> trees = listCsgTrees(graph);
    std::vector<std::string> labels;
    for (const NodeRef tree : trees)
        labels.push_back(fmt::format("CsgTree-{}", graph.getNumber(tree)));
    const auto label = [](void* data, int index, const char** text) {
        *text = (*static_cast<const std::vector<std::string>*>(data))[index].c_str();
        return true;
    };
    ImGui::Combo("Select CSG tree", &chosenTree, label, &labels, int(labels.size()));
    if (chosenTree < 0 || chosenTree >= int(trees.size())) return;

    const NodeRef tree = trees[chosenTree];
    const bool dirty = (graph.dirty(tree) & NodeDirty::CsgRebuild) != NodeDirty::None;
    ImGui::TextColored(dirty ? kDirty : kClean, dirty ? "Dirty form" : "Clean form");
    listNode(graph, tree);

    const FormBigDataEntry* form = graph.getForm(tree).tryGet();
    if (ImGui::Button("Dump PNG stack") && form && form->layer) dumpCsgPngStack(*form);
    if (ImGui::Button("Save tree JSON") && form) saveCsgTreeJson(*form);
}

} // namespace zq
