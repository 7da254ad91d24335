#pragma once

#include <cstdint>
#include <functional>

namespace zq {

class Editor;
struct GuiAccessibleState;

/// Which level of a node's export detail: that of its exported topology, or of its UVs.
enum class ExportDetailKind : int32_t { Topology, Uv };

int32_t decreaseExportDetail(int32_t level);
int32_t increaseExportDetail(int32_t level);

/// Steps the level of every layer and CSG tree in or below the selected children of the scope, each once, as one undo
/// step "detail".
void applyExportDetailChange(Editor& editor, ExportDetailKind kind, const std::function<int32_t(int32_t)>& step);

/// The label and preview switch of one kind, over its Minus and Plus buttons. `tooltipsAbove` for the bottom bar. The
/// kind's preview goes into the GUI core's pending preview signal: the first slot while its switch is on, the second
/// while the pointer rests on its buttons.
void guiExportDetailRow(const GuiAccessibleState& state, ExportDetailKind kind, bool tooltipsAbove);

} // namespace zq
