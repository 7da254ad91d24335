#pragma once

#include <string>
#include <vector>

#include "editor/document/graph/NodeRef.h"
#include "editor/document/records/CsgParams.h"
#include "engine/core/Namespaces.h"
#include "engine/gpu/Texture.h"
#include "engine/math/Aabb.h"
#include "engine/math/Color.h"
#include "engine/math/Pose.h"
#include "sculpt/ops/csg/CsgTreeDiff.h"

namespace morvane {
class PrimitiveDraw;
class CsgUpdateHistory;
struct CsgUpdateStats;
} // namespace morvane

namespace zq {

class Editor;
class NodeGraph;
struct FormBigDataEntry;

/// One character for each CSG operation: "+" union, "-" subtract, "." intersect and so on; "!" for an invalid one.
const char* csgOperationSymbol(CsgOperation operation);

/// The CSG trees of the graph, in slot order, the prototypes that links show left out.
std::vector<NodeRef> listCsgTrees(const NodeGraph& graph);

/// The line of a group, a tree or a primitive in the panel's listing.
std::string describeCsgNode(const NodeGraph& graph, NodeRef node);

/// Asks every CSG tree below `node` to be evaluated again, but those inside other trees.
void markCsgTreesDirty(NodeGraph& graph, NodeRef node);

/// The form's distances as PNG slices over its top-level cells, in "pngStacks" of the temporary folder.
void dumpCsgPngStack(const FormBigDataEntry& form);
/// {"csgtree": the tree that the form was evaluated from} as "csgtree.json" in the user's assets folder.
void saveCsgTreeJson(const FormBigDataEntry& form);

/// A box of an overlay, in voxels of its layer.
struct CsgOverlayBox {
    Aabb3f box;
    color4 color;
};

/// How the hash-octree overlay colours its cells.
enum class CsgOctreeColoring { CellClass, HashId };

/// The wire boxes of the cells of a CSG tree's hash octree: all of them at `depth` 6, else those of that depth
/// below the top-level cells, each inset by a tenth of a voxel for each level down.
std::vector<CsgOverlayBox> csgOctreeBoxes(const CsgTreeDiff& diff, int depth, CsgOctreeColoring coloring);

/// Which of an update's block lists the overlay shows.
struct CsgUpdateLists {
    bool erased = false;
    bool inside = false;
    bool computed = false;
};
/// A box reaching a block's size beyond each side of each block of the shown lists.
std::vector<CsgOverlayBox> csgUpdateBoxes(const CsgUpdateStats& update, CsgUpdateLists shown);

/// The averages of the recorded updates and the longest of them, under the plots; the averages of no update are not
/// numbers.
std::vector<std::string> csgHistorySummaryLines(const CsgUpdateHistory& history);

/// The colour bar under the colour mapping: the Turbo map from left to right, in sRGB bytes, red in the lowest one.
std::vector<uint32_t> turboBarPixels();

/// The "Primitive Layer" window: the colour mapping of every CSG tree's evaluation, the timing of the last updates,
/// a chosen tree's groups and primitives, whether its form waits for an update, overlays of its hash octree and of
/// what the last update wrote, and dumps of its form as PNG slices and of its tree as JSON. It holds its colour bar on
/// the device, so its owner drops it before the device goes. Main thread.
class CsgDebugPanel {
public:
    struct Context {
        Editor& editor;
        /// Null: no colour bar.
        RenderDevice* device = nullptr;
        /// Null: no overlays.
        PrimitiveDraw* primitives = nullptr;
        Pose worldFromScene;
    };

    static constexpr int kTurboBarWidth = 512;

    /// Made on the device at the first call.
    void drawColorBar(RenderDevice& device);

private:
    Texture m_turboBar;
};

/// Draws the window's contents into the open Dear ImGui window.
void drawCsgDebugPanel(CsgDebugPanel& panel, const CsgDebugPanel::Context& context);

} // namespace zq
