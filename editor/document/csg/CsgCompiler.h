#pragma once

#include "editor/document/instances/InstanceCache.h"
#include "sculpt/ops/csg/CsgTree.h"

namespace zq {

/// The solid of an instance, in its own frame: for a `DynamicCsgTree` or a group, that of its visible children folded
/// together in order; for a primitive, its shape. The cache must be up to date.
CsgTree compileCsgTree(const NodeGraph& graph, const InstanceCache& instances, int32_t instance);

/// Folds a child into the solid of the siblings before it. Only a union makes something of nothing.
void appendCsgChild(CsgTree& accumulated, CsgTree child, const CsgParams& params);

} // namespace zq
