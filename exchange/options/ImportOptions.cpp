/*
 * Describes import options as log text, lists the formats that can be imported, and tracks the
 * progress of an import. The tracker's public constructors turn their options into stage weights,
 * pass them with the messages and stage names to the base class, and then log the options.
 * Weights, messages and names share one order, that of ImportStage. Files left out and warnings
 * gather in the tracker under one lock while the import runs.
 */
#include "exchange/options/ImportOptions.h"

#include <algorithm>

#include "engine/core/Log.h"

#include <fmt/format.h>

#include <sstream>

namespace meshio {
namespace {

/// Six significant digits without trailing zeros, as a stream prints them.
std::string number(float value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// The default fallback colour reads "0.501961, 0.34902, 0.27451".
std::string colorText(const FallbackColor& color) {
    return number(color[0]) + ", " + number(color[1]) + ", " + number(color[2]);
}

// One message for each stage, in the order of ImportStage, whose number beginStage passes to the
// base class. A new stage needs an entry here and in both stageWeights.
std::vector<morvane::LocId> importMessages() {
    return {"File.ImportProgress.Load",
            "File.ImportProgress.CopyMorvane",
            "File.ImportProgress.Canonize",
            "File.ImportProgress.Split",
            "File.ImportProgress.ConvertToGpuMesh",
            "File.ImportProgress.Snapshot",
            "File.ImportProgress.ConvertToMorvane"};
}

std::vector<std::string> importStageNames() {
    const auto names = morvane::enumTable<ImportProgressTracker::Stage>().names();
    return {names.begin(), names.end()};
}

} // namespace

std::string ImportOptions::toText() const {
    const auto flag = [](bool value) { return value ? "1" : "0"; };
    std::string text = "\nImportOptions: \n";
    text += "  path: " + path.toString() + "\n";
    text += "  axisConvention: " + optionText(axisConvention, "AxisConvention") + "\n";
    text += "  unit: " + optionText(unit, "Unit") + "\n";
    text += fmt::format("  subdivideAdaptive: {}\n", flag(subdivideAdaptive));
    text += fmt::format("  subdivideIterations: {}\n", subdivideIterations);
    text += "  subdivideDensity: " + number(subdivideDensity) + "\n";
    text += fmt::format("  merge: {}\n", flag(merge));
    text += "  colorSource: " + optionText(colorSource, "ColorFormat") + "\n";
    text += "  expectedColorEncoding: " + optionText(expectedColorEncoding, "ColorEncoding") + "\n";
    text += "  fallbackColor: " + colorText(fallbackColor) + "\n";
    text += fmt::format("  canonize: {}\n", flag(canonize));
    text += fmt::format("  adjustTopLevelXForm: {}\n", flag(adjustTopLevelXForm));
    text += fmt::format("  optimizeForRendering: {}\n", flag(optimizeForRendering));
    text += fmt::format("  asMorvane: {}", flag(asMorvane));
    return text;
}

std::string ImportMorvaneOptions::toText() const {
    return "\nImportMorvaneOptions: \n  path: " + path.toString() + "\n  fallbackColor: " + colorText(fallbackColor);
}

std::span<const FileFormat> importableFormatNames() {
    using enum FileFormat;
    // Static storage is required, because the returned span only points at the array and outlives
    // the call.
    static constexpr FileFormat kFormats[] = {fbx, glb, gltf, obj, stl, usd, usda, usdz, usdc, vdb};
    return kFormats;
}

std::vector<std::string> importableExtensions() {
    std::vector<std::string> extensions;
    for (const FileFormat format : importableFormatNames())
        extensions.push_back(morvane::enumName(format));
    return extensions;
}

std::vector<std::string> importableMeshExtensions() {
    std::vector<std::string> extensions = importableExtensions();
    std::erase(extensions, morvane::enumName(FileFormat::vdb));
    return extensions;
}

// The USD formats, fbx and vdb are among those that reach the default, so the user's choice stands
// for them.
std::optional<AxisConvention> forcedImportAxisConvention(FileFormat format) {
    switch (format) {
        case FileFormat::glb:
        case FileFormat::gltf:
        case FileFormat::obj: return AxisConvention::ForceYUp_XRight_mZForward;
        case FileFormat::stl: return AxisConvention::ForceZUp_XRight_YForward;
        default: return std::nullopt;
    }
}

// With default options the weights are 1, 0, 1, 0, 5, 3, 0, ten in all, so loading takes a tenth
// of the progress and the GPU mesh half. Split has a share only when meshes are kept apart.
std::vector<float> ImportProgressTracker::stageWeights(const ImportOptions& options) {
    return {1,
            0,
            options.canonize ? 1.0f : 0.0f,
            options.merge ? 0.0f : 1.0f,
            5,
            options.keepUsdSnapshot ? 3.0f : 0.0f,
            options.asMorvane ? 5.0f : 0.0f};
}

// Only loading and copying count here, as one sixth and five sixths.
std::vector<float> ImportProgressTracker::stageWeights(const ImportMorvaneOptions&) {
    return {1, 5, 0, 0, 0, 0, 0};
}

ImportProgressTracker::ImportProgressTracker(std::vector<float> weights)
    : StagedProgressTracker(weights, importMessages(), importStageNames()) {}

// Delegates to the options constructor, so this also logs a mesh import, with default options.
ImportProgressTracker::ImportProgressTracker() : ImportProgressTracker(ImportOptions()) {}

ImportProgressTracker::ImportProgressTracker(const ImportOptions& options)
    : ImportProgressTracker(stageWeights(options)) {
    morvane::logInfo("Starting mesh import with options: {}", options.toText());
}

// Names already kept are skipped, also within one call, and first-seen order is preserved: a, b, a
// leaves a, b. The search and the insertion share one lock, so two threads cannot both add the
// same name.
void ImportProgressTracker::noteLeftOut(std::vector<std::string> files) {
    const std::scoped_lock lock(m_leftOutLock);
    for (std::string& file : files)
        if (std::ranges::find(m_leftOut, file) == m_leftOut.end()) m_leftOut.push_back(std::move(file));
}

// Returns a copy made under the lock, which the caller can read while other threads go on adding.
std::vector<std::string> ImportProgressTracker::leftOut() const {
    const std::scoped_lock lock(m_leftOutLock);
    return m_leftOut;
}

// Uses the same lock as the left-out files; unlike those, repeated warnings are all kept.
void ImportProgressTracker::noteWarning(morvane::LocId warning) {
    const std::scoped_lock lock(m_leftOutLock);
    m_warnings.push_back(std::move(warning));
}

std::vector<morvane::LocId> ImportProgressTracker::warnings() const {
    const std::scoped_lock lock(m_leftOutLock);
    return m_warnings;
}

ImportProgressTracker::ImportProgressTracker(const ImportMorvaneOptions& options)
    : ImportProgressTracker(stageWeights(options)) {
    morvane::logInfo("Starting morvane import with options: {}", options.toText());
}

} // namespace meshio
