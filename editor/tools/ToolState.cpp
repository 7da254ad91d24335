/*
 * Holds the tools' settings as tables in which the tools of a category share one value, or one per
 * input device. The constructor turns the category lists into an index by tool, through which
 * `entry` and `setForTool` find their place in a flat array. A second array keeps the values of
 * the last check, so that `takeChange` can tell whether anything differs. `_makeToolStates` builds
 * the tables first and then overrides single defaults, an order it must keep because building a
 * table resets its values.
 */
#include "editor/tools/ToolState.h"

#include <algorithm>

#include "engine/core/Assert.h"

namespace zq {
namespace {

using enum ToolName;

/// The palette's groups.
const std::vector<ToolCategory> kPaletteGroups = {{Move},
                                                  {Morvane},
                                                  {Erase, Split, Crop},
                                                  {InelasticWarp, ElasticWarp},
                                                  {Raise, Buildup, Inflate},
                                                  {Smooth},
                                                  {Crease},
                                                  {Flatten},
                                                  {Paint}};
// Unlike the palette's groups, these keep the two warps apart and leave out Move, which therefore
// has no value in a table built from this list.
const std::vector<ToolCategory> kBrushTools = {
    {Morvane, Erase, Split, Crop}, {ElasticWarp}, {InelasticWarp}, {Paint}, {Smooth},
    {Buildup, Raise, Inflate},     {Crease},      {Flatten}};
// Split and Crop are absent, so the lazy and steady tables have no value for them.
const std::vector<ToolCategory> kStrokeTools = {
    {Move},   {Morvane, Erase},          {ElasticWarp}, {InelasticWarp}, {Paint},
    {Smooth}, {Buildup, Raise, Inflate}, {Crease},      {Flatten}};
const std::vector<ToolCategory> kPoseTools = {
    {Morvane, Erase, Split, Crop}, {ElasticWarp}, {InelasticWarp}, {Paint},  {Move},
    {Buildup, Raise, Inflate},     {Crease},      {Smooth},        {Flatten}};

} // namespace

// A tool listed in two categories would end up in the later one, as the index holds a single
// category for each tool.
template <class T>
ToolState<T>::ToolState(std::vector<ToolCategory> categories, bool perInput, const char* key, const T& initial)
    : m_categories(std::move(categories)), m_perInput(perInput), m_key(key) {
    m_categoryOf.fill(-1);
    for (size_t category = 0; category < m_categories.size(); ++category)
        for (const ToolName tool : m_categories[category])
            m_categoryOf[static_cast<size_t>(tool)] = int32_t(category);
    // Seven categories kept per input give 7 * 3 = 21 values; the nine palette groups, kept once,
    // give 9.
    m_count = m_categories.size() * stride();
    m_values = std::make_unique<T[]>(m_count);
    m_snapshot = std::make_unique<T[]>(m_count);
    std::fill_n(m_values.get(), m_count, initial);
    // Starting the snapshot equal to the values keeps `takeChange` false until a value is altered.
    std::fill_n(m_snapshot.get(), m_count, initial);
}

template <class T>
T* ToolState<T>::entry(ToolName tool, InputType input) {
    return const_cast<T*>(std::as_const(*this).entry(tool, input));
}

template <class T>
const T* ToolState<T>::entry(ToolName tool, InputType input) const {
    // Catches `kNoTool`, whose number is `kToolNameCount`, before it would index past the end of
    // `m_categoryOf`.
    if (static_cast<size_t>(tool) >= kToolNameCount) return nullptr;
    const int32_t category = categoryOf(tool);
    if (category < 0) return nullptr;
    // The pen keeps a value of its own, which the file saves and reads like the others.
    const int32_t variant = m_perInput ? int32_t(input) : 0;
    // The variants of a category lie next to each other: Paint is category 3 of `placementMode`,
    // so its variant 1 is at 3 * 3 + 1 = 10.
    return &m_values[category * stride() + variant];
}

template <class T>
void ToolState<T>::setForTool(ToolName tool, const T& value) {
    // The range is tested before the lookup, so an invalid tool is reported like one without a
    // category.
    const int32_t category = static_cast<size_t>(tool) < kToolNameCount ? categoryOf(tool) : -1;
    if (!MORVANE_VERIFY(category >= 0, "{} has no category", int32_t(tool))) return;
    std::fill_n(m_values.get() + category * stride(), stride(), value);
}

// Compares the whole table, so a value changed and set back between two checks counts as no
// change.
template <class T>
bool ToolState<T>::takeChange() {
    if (std::equal(m_values.get(), m_values.get() + m_count, m_snapshot.get())) return false;
    std::copy_n(m_values.get(), m_count, m_snapshot.get());
    return true;
}

// The member templates are defined in this source file, so a new value type needs a line here and
// an `extern` one in the header.
template class ToolState<int32_t>;
template class ToolState<bool>;
template class ToolState<float>;
template class ToolState<ShapeParams>;
template class ToolState<Pose>;

// Each assignment replaces a table's arrays, so pointers from `entry` taken before this call
// dangle after it. The overrides at the end do not touch the snapshots, so the first `takeChange`
// of a table whose values they altered returns true.
void ToolStates::_makeToolStates() {
    subTool = decltype(subTool)(kPaletteGroups, false, "subTool", 0);
    shape = decltype(shape)(kBrushTools, false, "shape", 0);
    brushFormat = decltype(brushFormat)(kBrushTools, false, "brushFormat", 0);
    single = decltype(single)({{Morvane, Erase}, {ElasticWarp}, {InelasticWarp}, {Buildup, Raise, Inflate}, {Paint}},
                              false, "single", false);
    pressureMin =
        decltype(pressureMin)({{Morvane, Erase}, {Paint}, {Crease}, {Smooth}, {Buildup, Raise, Inflate}, {Flatten}},
                              false, "pressureMin", 1.0f);
    lazy = decltype(lazy)(kStrokeTools, false, "lazy", false);
    lazyRadius = decltype(lazyRadius)(kStrokeTools, false, "lazyRadius", 0.045f);
    steady = decltype(steady)(kStrokeTools, false, "steady", false);
    steadyAmount = decltype(steadyAmount)(kStrokeTools, false, "steadyAmount", 1.0f);
    scale = decltype(scale)(kBrushTools, false, "scale", 1.0f);
    hardness =
        decltype(hardness)({{InelasticWarp}, {Paint}, {Buildup, Raise, Inflate}, {Flatten}}, false, "hardness", 1.0f);
    strength =
        decltype(strength)({{InelasticWarp}, {ElasticWarp}, {Smooth}, {Buildup, Raise, Inflate}, {Crease}, {Flatten}},
                           false, "strength", 1.0f);
    colorIntensity = decltype(colorIntensity)({{Buildup, Raise, Inflate}, {Crease}, {Flatten}, {Paint}}, false,
                                              "colorIntensity", 0.0f);
    compressibility = decltype(compressibility)({{ElasticWarp}}, false, "compressibility", 0.0f);
    // Kept per input, unlike the other tables. Flatten is in no category here, so `entry` gives
    // null for it.
    placementMode = decltype(placementMode)({{Move},
                                             {Morvane, Erase, Split, Crop},
                                             {ElasticWarp, InelasticWarp},
                                             {Paint},
                                             {Buildup, Raise, Inflate},
                                             {Crease},
                                             {Smooth}},
                                            true, "placementMode", int32_t(PlacementMode::Gizmo));
    primitiveParameters = decltype(primitiveParameters)(kPoseTools, false, "primitiveParameters", ShapeParams{});
    falloffCurve = decltype(falloffCurve)({{InelasticWarp}, {Buildup, Raise, Inflate}, {Flatten}, {Paint}}, false,
                                          "falloffCurve", 0);
    strokeMode = decltype(strokeMode)({{Smooth}}, false, "strokeMode", 0);
    spacing = decltype(spacing)({{Buildup, Raise, Inflate}, {Crease}, {Flatten}, {Paint}}, false, "spacing", 0.05f);
    gizmoFromCursor = decltype(gizmoFromCursor)(kPoseTools, false, nullptr, Pose{});
    secondOffset = decltype(secondOffset)(kPoseTools, false, nullptr, Pose{});
    // The value is a tool's number, which `ToolGroup::shownTool` turns back into a name. Left at
    // the initial 0, every group would show the same tool.
    for (const ToolCategory& group : kPaletteGroups)
        subTool.setForTool(group.front(), int32_t(group.front()));
    // Writes the whole category, so Erase, Split and Crop start at 2 as well.
    shape.setForTool(Morvane, 2);

    single.setForTool(ElasticWarp, true);
    single.setForTool(InelasticWarp, true);
    // One tool stands for its category: Raise also sets Buildup and Inflate. Only Morvane and
    // Erase keep the initial 1.0.
    for (const ToolName tool : {Paint, Crease, Smooth, Raise, Flatten})
        pressureMin.setForTool(tool, 0.05f);
    hardness.setForTool(InelasticWarp, 0.0f);
    hardness.setForTool(Paint, 0.85f);
    hardness.setForTool(Raise, 0.75f);
    hardness.setForTool(Flatten, 0.75f);
    strength.setForTool(InelasticWarp, 1.0f);
    strength.setForTool(Smooth, 0.5f);
    // Buildup and Inflate share this value, while ElasticWarp is not overridden and stays at 1.0.
    strength.setForTool(Raise, 0.1f);
    strength.setForTool(Crease, 0.1f);
    strength.setForTool(Flatten, 0.75f);
    colorIntensity.setForTool(Paint, 1.0f);
    spacing.setForTool(Paint, 0.0f);
}

} // namespace zq
