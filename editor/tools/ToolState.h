#pragma once

#include <array>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "editor/document/records/Primitive.h"
#include "editor/input/NamedInput.h"
#include "ui/signals/Payloads.h"

namespace zq {

/// The devices that a setting can keep a value for.
MORVANE_NAMED_ENUM(InputType, int32_t, Mouse, Pen, Spatial);
inline constexpr int32_t kInputTypeCount = 3;

using ToolCategory = std::vector<ToolName>;

/// One setting, shared by the tools of each category: the three surface tools have one strength between them. A tool
/// lies in at most one category; one in none has no value, and its readers take a fallback.
template <class T>
class ToolState {
public:
    /// A table of no category: every tool answers no value.
    ToolState() { m_categoryOf.fill(-1); }
    /// `key` names the table in the tool-state file; none for one that is not saved.
    ToolState(std::vector<ToolCategory> categories, bool perInput, const char* key, const T& initial);

    bool perInput() const { return m_perInput; }
    const char* key() const { return m_key; }
    const std::vector<ToolCategory>& categories() const { return m_categories; }
    /// -1 for a tool without a category.
    int32_t categoryOf(ToolName tool) const { return m_categoryOf[static_cast<size_t>(tool)]; }

    /// The tool's value for this input; a table kept once for all inputs has one value for each. Null when the tool has
    /// no category.
    T* entry(ToolName tool, InputType input);
    const T* entry(ToolName tool, InputType input) const;
    /// Writes every input's value of the tool's category. A tool without a category is reported.
    void setForTool(ToolName tool, const T& value);

    std::span<T> values() { return {m_values.get(), m_count}; }
    std::span<const T> values() const { return {m_values.get(), m_count}; }
    /// Whether the values differ from the last check; the check then takes them as the new reference.
    bool takeChange();

private:
    int32_t stride() const { return m_perInput ? kInputTypeCount : 1; }

    std::vector<ToolCategory> m_categories;
    std::array<int32_t, kToolNameCount> m_categoryOf;
    bool m_perInput = false;
    const char* m_key = nullptr;
    size_t m_count = 0;
    /// Arrays rather than vectors, so that a table of flags can hand out pointers to them.
    std::unique_ptr<T[]> m_values, m_snapshot;
};

/// The coordinator's tables, one for each setting. They hold no category until `_makeToolStates`.
struct ToolStates {
    /// Builds every table with its categories and defaults, then gives single tools' categories their own values.
    void _makeToolStates();

    ToolState<int32_t> subTool;
    ToolState<int32_t> shape;
    ToolState<int32_t> brushFormat;
    ToolState<bool> single;
    ToolState<float> pressureMin;
    ToolState<bool> lazy;
    ToolState<float> lazyRadius;
    ToolState<bool> steady;
    ToolState<float> steadyAmount;
    ToolState<float> scale;
    ToolState<float> hardness;
    ToolState<float> strength;
    ToolState<float> colorIntensity;
    ToolState<float> compressibility;
    /// Each tool's brush is bound to its entries, so that a placement chosen for one input is where the next run
    /// starts; the pen's follows the mouse's.
    ToolState<int32_t> placementMode;
    ToolState<ShapeParams> primitiveParameters;
    ToolState<int32_t> falloffCurve;
    ToolState<int32_t> strokeMode;
    ToolState<float> spacing;
    /// Where the cursor sits relative to the gizmo.
    ToolState<Pose> gizmoFromCursor;
    /// A second offset of the cursor, kept like `gizmoFromCursor`.
    ToolState<Pose> secondOffset;
};

extern template class ToolState<int32_t>;
extern template class ToolState<bool>;
extern template class ToolState<float>;
extern template class ToolState<ShapeParams>;
extern template class ToolState<Pose>;

} // namespace zq
