/*
 * Holds the gizmo's single set of tunable values and moves it between memory and a YAML file. The
 * reflection table ties each stored key to a field, and the reader and writer go through that
 * table. A load first puts the whole set back to its defaults and then lays the file's values over
 * them, so a field without a key, such as `transitionTime` or either colour array, returns to its
 * default on each load that gets that far. Loading changes the shared object in place, so
 * references to it stay good.
 */
#include "editor/tools/gizmo/GizmoParams.h"

#include "engine/core/Log.h"
#include "engine/core/Path.h"
#include "engine/core/PendingFile.h"
#include "engine/reflect/RTTIBuilder.h"
#include "engine/reflect/YAMLArchiveReader.h"
#include "engine/reflect/YAMLArchiveWriter.h"

namespace zq {
namespace {

// Red goes in the lowest byte and the alpha is full: rgb(236, 119, 136) gives 0xFF8877EC. Each
// component must stay within 255, or its bits spill into the next one.
constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) {
    return 0xFF000000u | b << 16 | g << 8 | r;
}

// Loading and saving both resolve their names here, so a name that was saved to is found again by
// a load.
Path gizmoFile(std::string_view fileName) {
    return Path(PathRoot::DataDirectory, "vireo").join(fileName);
}

} // namespace

// The strings are the keys in the file: changing one cuts the values already saved under it off
// from their field.
MORVANE_REFLECT(GizmoParams, "GizmoParams") {
    using Self = GizmoParams;
    type.value("kAxisTranslateRadius", &Self::kAxisTranslateRadius);
    type.value("kAxisTranslateHeight", &Self::kAxisTranslateHeight);
    type.value("kAxisTranslateBevel", &Self::kAxisTranslateBevel);
    type.value("kAxisTranslatePos", &Self::kAxisTranslatePos);
    type.value("kAxisTranslateHitzoneRadius", &Self::kAxisTranslateHitzoneRadius);
    type.value("kAxisTranslateHitzoneHeight", &Self::kAxisTranslateHitzoneHeight);
    type.value("kAxisRotateRadius", &Self::kAxisRotateRadius);
    type.value("kAxisRotateR0", &Self::kAxisRotateR0);
    type.value("kAxisRotateR1", &Self::kAxisRotateR1);
    type.value("kAxisRotateHeight", &Self::kAxisRotateHeight);
    type.value("kAxisRotateHitzoneRadius", &Self::kAxisRotateHitzoneRadius);
    type.value("kAxisRotateHitzoneHeight", &Self::kAxisRotateHitzoneHeight);
    type.value("kAxisRotateSnapRadius", &Self::kAxisRotateSnapRadius);
    type.value("kPlanarTranslateHalfext_xy", &Self::kPlanarTranslateHalfext_xy);
    type.value("kPlanarTranslateHalfext_z", &Self::kPlanarTranslateHalfext_z);
    type.value("kPlanarTranslateRounding", &Self::kPlanarTranslateRounding);
    type.value("kPlanarTranslateBevel", &Self::kPlanarTranslateBevel);
    type.value("kPlanarTranslateHitzoneRadius", &Self::kPlanarTranslateHitzoneRadius);
    type.value("kPlanarTranslateHitzoneHeight", &Self::kPlanarTranslateHitzoneHeight);
    type.value("kRotateAndPlanarPos", &Self::kRotateAndPlanarPos);
    type.value("kUniformScaleRadius", &Self::kUniformScaleRadius);
    type.value("kUniformScalePos", &Self::kUniformScalePos);
    type.value("kUniformScaleHitzoneRadius", &Self::kUniformScaleHitzoneRadius);
    type.value("translateHideAngle", &Self::translateHideAngle);
    type.value("cameraGizmoDesaturation", &Self::cameraGizmoDesaturation);
    type.value("backFacingThreshold", &Self::backFacingThreshold);
    type.value("viewAlignmentThreshold", &Self::viewAlignmentThreshold);
}

// The order is the index. A state colour sits at family * 6 + state * 2, plus 1 for the alt, so
// Z's hover alt is entry 15, rgb(140, 175, 246). `axisColor(1, DeltaBackground)` reads entry 7 + 3
// = 10, rgb(81, 177, 50).
GizmoParams::GizmoParams()
    : stateColors{
          // X
          rgb(236, 119, 136), rgb(200, 35, 60), rgb(251, 213, 213), rgb(236, 119, 136), rgb(247, 213, 213),
          rgb(200, 35, 60),
          // Y
          rgb(147, 229, 121), rgb(81, 177, 50), rgb(215, 255, 206), rgb(147, 229, 121), rgb(215, 255, 206),
          rgb(81, 177, 50),
          // Z
          rgb(140, 175, 246), rgb(76, 115, 194), rgb(217, 228, 253), rgb(140, 175, 246), rgb(217, 228, 253),
          rgb(76, 115, 194),
          // The scale knob
          rgb(188, 188, 188), rgb(50, 50, 50), rgb(255, 255, 255), rgb(188, 188, 188), rgb(255, 255, 255),
          rgb(38, 128, 235)},
      axisColors{
          rgb(236, 119, 136), rgb(236, 119, 136), rgb(251, 213, 213), rgb(200, 35, 60), rgb(251, 213, 213),
          rgb(251, 213, 213), rgb(200, 35, 60), //
          rgb(152, 229, 121), rgb(147, 229, 121), rgb(206, 255, 206), rgb(81, 177, 50), rgb(206, 255, 206),
          rgb(206, 255, 206), rgb(81, 177, 50), //
          rgb(140, 175, 246), rgb(140, 175, 246), rgb(217, 228, 253), rgb(76, 115, 194), rgb(217, 228, 253),
          rgb(217, 228, 253), rgb(76, 115, 194)} {}

GizmoParams& gizmoParams() {
    static GizmoParams params;
    return params;
}

bool loadGizmoParams(std::string_view fileName) {
    const Path path = gizmoFile(fileName);
    // Both ways to fail before the parse come ahead of the reset, so a missing or unreadable file
    // leaves the current values alone.
    if (!path.isFile()) return false;
    const std::optional<std::string> text = path.readAll();
    if (!text) return false;
    GizmoParams& params = gizmoParams();
    // What the file leaves out, the colours among it, takes its default.
    params = GizmoParams();
    // The old values are already gone here: when the parse fails, the set does not go back to
    // them.
    YAMLArchiveReader reader(*text, YamlMode::Container, kCurrentArchiveVersion);
    return reader.read(params);
}

void saveGizmoParams(std::string_view fileName) {
    YAMLArchiveWriter writer(YamlMode::Container);
    writer.write(gizmoParams());
    // A failed write is only logged; the caller gets no sign of it.
    if (const Result written = replaceFile(gizmoFile(fileName), writer.finish()); !written)
        logWarning("Could not save the gizmo's parameters: {}", written.error());
}

} // namespace zq
