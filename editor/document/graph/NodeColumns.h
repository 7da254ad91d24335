#pragma once

#include "editor/document/graph/NodeRef.h"
#include "editor/document/graph/NodeType.h"
#include "editor/document/records/CameraConfig.h"
#include "editor/document/records/CsgParams.h"
#include "editor/document/records/Primitive.h"
#include "editor/document/records/Repetition.h"
#include "editor/document/stores/MaterialList.h"
#include "editor/document/stores/StoreHandle.h"
#include "engine/core/containers/Cow.h"

#include <array>

namespace zq {

struct AssetRecord;
using AssetRecordRef = cow<AssetRecord>;

/// The value of the columns that name a repetition copy or a drag copy, when there is none.
inline constexpr int32_t kNoCopy = -1;

struct NodeItem {
    uint32_t genId = kNoIdx;
    /// A free slot holds the index of the next free one here.
    NodeType type = NodeType::NotANode;

    static NodeItem makeFree(uint32_t nextFree) { return {kNoIdx, NodeType(nextFree)}; }
    bool isFree() const { return genId == kNoIdx; }
    uint32_t nextFree() const { return uint32_t(type); }
};

/// The levels of detail at which a node is exported, as steps above or below the layer's own.
inline constexpr int32_t kLowestExportDetail = -2;
inline constexpr int32_t kHighestExportDetail = 2;

struct ExportDetail {
    int32_t topoDetail = 0;
    int32_t uvDetail = 0;

    bool operator==(const ExportDetail&) const = default;
};

/// For each type, the number that its next node gets in its default name.
using NodeTypeCounters = std::array<int32_t, kNodeTypeCount>;

constexpr NodeTypeCounters initialTypeCounters() {
    NodeTypeCounters counters{};
    counters.fill(1);
    return counters;
}

/// The columns that the live graph and its snapshots have in common, indexed by slot. `Link` names another slot.
template <template <class> class Column, class Link>
struct NodeColumns {
    Column<NodeItem> items;

    Column<Link> parent;
    Column<Link> firstChild;
    /// Siblings form a ring, so the last child comes before the first.
    Column<Link> prevSibling;
    Column<Link> nextSibling;
    Column<Link> prevVariant;
    Column<Link> nextVariant;
    Column<Link> linkTarget;

    /// How many links show this node.
    Column<int32_t> linkCount;
    /// Which of the copies that a drag is making this node is; 0 is their source.
    Column<int32_t> copyIdx;
    Column<uint8_t> selected;
    /// The repetition copy through which the node was selected.
    Column<int32_t> selectIdx;
    Column<int32_t> number;

    Column<uint8_t> hidden;
    /// Non-zero while the node takes part in a boolean operation.
    Column<uint8_t> boolean;
    Column<CsgParams> csgParams;
    Column<int32_t> expMaxBlendRadius;
    /// In the scene or, below a platonic node, in the space of the link that shows it. A group does not move its
    /// children.
    Column<Pose> sceneFromNode;
    Column<FormHandle> form;
    Column<MaterialHandle> material;
    Column<AssetRecordRef> assetRecord;
    Column<ModelHandle> model;
    Column<PrimitiveParams> primitive;
    /// sRGB, as RGBA8.
    Column<uint32_t> primitiveColor;
    Column<CameraConfig> camera;
    Column<Pose> nodeFromControl;
    /// Repeats the strokes on the node.
    Column<Repetition> symmetries;
    /// Repeats the node itself, with all below it.
    Column<Repetition> repetitions;
    Column<SymmetryLocks> locks;
    /// Empty for a node that goes by its default name.
    Column<LocId> name;
    Column<ExportDetail> exportDetail;
};

// Each of these calls `visit` once for each column of its kind, with that column of every one of the `tables`.

void forEachLinkColumn(auto&& visit, auto&... tables) {
    visit(tables.parent...);
    visit(tables.firstChild...);
    visit(tables.prevSibling...);
    visit(tables.nextSibling...);
    visit(tables.prevVariant...);
    visit(tables.nextVariant...);
    visit(tables.linkTarget...);
}

/// What a copy of a node takes from the original.
void forEachContentColumn(auto&& visit, auto&... tables) {
    visit(tables.hidden...);
    visit(tables.boolean...);
    visit(tables.csgParams...);
    visit(tables.expMaxBlendRadius...);
    visit(tables.sceneFromNode...);
    visit(tables.form...);
    visit(tables.material...);
    visit(tables.assetRecord...);
    visit(tables.model...);
    visit(tables.primitive...);
    visit(tables.primitiveColor...);
    visit(tables.camera...);
    visit(tables.nodeFromControl...);
    visit(tables.symmetries...);
    visit(tables.repetitions...);
    visit(tables.locks...);
    visit(tables.name...);
    visit(tables.exportDetail...);
}

/// All but the links.
void forEachValueColumn(auto&& visit, auto&... tables) {
    visit(tables.items...);
    visit(tables.linkCount...);
    visit(tables.copyIdx...);
    visit(tables.selected...);
    visit(tables.selectIdx...);
    visit(tables.number...);
    forEachContentColumn(visit, tables...);
}

} // namespace zq
