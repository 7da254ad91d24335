#pragma once

#include <span>

#include "editor/panels/outliner/GuiOutliner.h"

namespace zq {

/// The occurrence from the pseudo-root: the root and, after each link, its target are put in, with copy 0.
std::vector<ScopePathElement> fullPathOf(const NodeGraph& graph, std::span<const ScopePathElement> rowPath);
/// The row path of an occurrence: without the pseudo-root, the root and the targets of links.
OutlinerRowPath rowPathOf(const NodeGraph& graph, std::span<const ScopePathElement> fullPath);
/// Copies that are yet to be taken (-1) come from the scope while the two paths agree, and are 0 after that.
void takeCopiesFromScope(std::vector<ScopePathElement>& fullPath, std::span<const ScopePathElement> scopePath);

} // namespace zq
