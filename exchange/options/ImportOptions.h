#pragma once

#include "exchange/options/ExportOptions.h"

#include "engine/core/LocId.h"
#include "engine/core/progress/StagedProgressTracker.h"

#include <array>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace meshio {

/// Linear red, green and blue.
using FallbackColor = std::array<float, 3>;

/// The colour given to imported surfaces that carry none: 128, 89 and 70 of 255.
inline constexpr FallbackColor kDefaultFallbackColor = {128 / 255.0f, 89 / 255.0f, 70 / 255.0f};

/// The choices of a mesh or stage import. The import dialog fills some of them from the user's settings, whose
/// defaults differ from these.
struct ImportOptions {
    morvane::Path path;
    AxisConvention axisConvention = AxisConvention::Auto;
    Unit unit = Unit::Auto;
    bool subdivideAdaptive = false;
    int32_t subdivideIterations = 0;
    float subdivideDensity = 512.0f;
    /// Off keeps the file's meshes apart.
    bool merge = true;
    ColorFormat colorSource = ColorFormat::Auto;
    ColorEncoding expectedColorEncoding = ColorEncoding::Linear;
    FallbackColor fallbackColor = kDefaultFallbackColor;
    bool canonize = true;
    bool adjustTopLevelXForm = true;
    bool optimizeForRendering = true;
    /// The stage is also kept as a package beside the imported model, so that it can be exported again.
    bool keepUsdSnapshot = true;
    /// The file becomes a volume layer instead of a mesh model.
    bool asMorvane = false;

    /// A line break, then one line for each field but the snapshot flag, for the log.
    std::string toText() const;
};

/// The choices of an import into a volume layer.
struct ImportMorvaneOptions {
    morvane::Path path;
    /// Auto and ForceYUp_XRight_mZForward turn the file's +Y up to the scene's +Z.
    AxisConvention axisConvention = AxisConvention::Auto;
    /// The length of the file's unit; Auto takes metres.
    Unit unit = Unit::Auto;
    FallbackColor fallbackColor = kDefaultFallbackColor;

    std::string toText() const;
};

/// The formats that the import file dialog offers, in its order.
std::span<const FileFormat> importableFormatNames();
/// The extensions of `importableFormatNames`, without their dots, in its order.
std::vector<std::string> importableExtensions();
/// The same without the volume format, which is imported as sculpt layers and not as a model.
std::vector<std::string> importableMeshExtensions();
/// The axis convention that files of `format` always use, or nothing when the user's choice stands.
std::optional<AxisConvention> forcedImportAxisConvention(FileFormat format);

MORVANE_NAMED_ENUM(ImportStage, int32_t, Load, CopyMorvane, Canonize, Split, ConvertToGpu, Snapshot, ConvertToMorvane);

/// The stages of an import. Making one logs the options.
class ImportProgressTracker : public morvane::StagedProgressTracker {
public:
    using Stage = ImportStage;

    ImportProgressTracker();
    explicit ImportProgressTracker(const ImportOptions& options);
    explicit ImportProgressTracker(const ImportMorvaneOptions& options);

    void beginStage(Stage stage) { StagedProgressTracker::beginStage(int(stage)); }

    /// The relative share of each stage; a stage that will not run has none.
    static std::vector<float> stageWeights(const ImportOptions& options);
    static std::vector<float> stageWeights(const ImportMorvaneOptions& options);

    /// Keeps the files, as the imported file names them, that the import left out of what it brought in. Any thread.
    void noteLeftOut(std::vector<std::string> files);
    std::vector<std::string> leftOut() const;
    /// Keeps a sentence for the user on what the import lost or changed of a file that still came in. Any thread.
    void noteWarning(morvane::LocId warning);
    std::vector<morvane::LocId> warnings() const;

private:
    ImportProgressTracker(std::vector<float> weights);

    mutable std::mutex m_leftOutLock;
    std::vector<std::string> m_leftOut;
    std::vector<morvane::LocId> m_warnings;
};

} // namespace meshio
