#pragma once

#include <span>

#include "editor/panels/outliner/GuiOutliner.h"

namespace zq {

/// The occurrence from the pseudo-root: the root and, after each link, its target are put in, with copy 0.
std::vector<ScopeElement> fullPathOf(const NodeGraph& graph, std::span<const ScopeElement> rowPath);
/// The row path of an occurrence: without the pseudo-root, the root and the targets of links.
OutlinerRowPath rowPathOf(const NodeGraph& graph, std::span<const ScopeElement> fullPath);
/// Copies that are yet to be taken (-1) come from the scope while the two paths agree, and are 0 after that.
void takeCopiesFromScope(std::vector<ScopeElement>& fullPath, std::span<const ScopeElement> scopePath);

} // namespace zq
