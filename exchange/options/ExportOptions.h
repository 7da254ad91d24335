#pragma once

#include "engine/core/NamedEnum.h"
#include "engine/core/Path.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace meshio {

// Settings store the numbers of these enumerations, and documents their names.
MORVANE_NAMED_ENUM(FileFormat, int32_t, fbx, glb, gltf, igs, jt, obj, step, stl, stp, usd, usda, usdz, usdc, vdb);
MORVANE_NAMED_ENUM(Content, int32_t, AllLayers, Selection);
MORVANE_NAMED_ENUM(ColorFormat, int32_t, Auto, None, VertexOrMesh, TextureOrMaterial);
MORVANE_NAMED_ENUM(ColorEncoding, int32_t, Auto, Linear, SRGB);
MORVANE_NAMED_ENUM(FixNormals, int32_t, Enabled, Disabled);
MORVANE_NAMED_ENUM(InstancingMode, int32_t, InstanceCopiesAndLinks, InstanceLinks, NoInstancing);
MORVANE_NAMED_ENUM(AxisConvention, int32_t, Auto, ForceYUp_XRight_mZForward, ForceZUp_XRight_YForward);
MORVANE_NAMED_ENUM(Unit, int32_t, Auto, Millimeters, Centimeters, Meters, Kilometers, Inches, Feet, Yards, Miles);
MORVANE_NAMED_ENUM(Mesher, int32_t, MarchingCubes, DualContouring, DualMarchingCubes);
MORVANE_NAMED_ENUM(LOD, int32_t, Lowest, Low, Medium, High, Highest);
MORVANE_NAMED_ENUM(ExportTopology, int32_t, Triangles, Quads, RawMesh);
MORVANE_NAMED_ENUM(ComputeNormals, int32_t, UseExisting, Uniform, Angle, Area);

/// Metadata written with an exported file: the stage keeps the texts, a volume file the texts and the float lists.
using CustomLayerData = std::map<std::string, std::variant<std::string, std::vector<float>>, std::less<>>;

/// The choices of a mesh export. They are built up in layers, and an unset field leaves its choice to an earlier one.
struct ExportOptions {
    std::optional<morvane::Path> path = morvane::Path();
    std::optional<FileFormat> fileFormat = FileFormat::usd;
    std::optional<Content> content = Content::AllLayers;
    std::optional<bool> includeHidden = true;
    std::optional<ColorFormat> colorFormat = ColorFormat::None;
    std::optional<ColorEncoding> colorEncoding = ColorEncoding::Linear;
    std::optional<FixNormals> fixNormals = FixNormals::Disabled;
    std::optional<InstancingMode> instancingMode = InstancingMode::InstanceCopiesAndLinks;
    std::optional<bool> flattenHierarchy = false;
    std::optional<AxisConvention> axisConvention = AxisConvention::ForceZUp_XRight_YForward;
    std::optional<Unit> unit = Unit::Meters;
    std::optional<bool> forceContentAtOrigin = false;
    std::optional<Mesher> mesher = Mesher::DualMarchingCubes;
    std::optional<LOD> rawMeshLod = LOD::Highest;
    std::optional<bool> computeSdfNormals = true;
    std::optional<bool> contourHardEdges = true;
    std::optional<float> contourEdgeLength = 1.0f;
    std::optional<bool> contourQuadraticInterpolation = false;
    std::optional<ExportTopology> topology = ExportTopology::Triangles;
    std::optional<uint32_t> targetQuadCount = 60000;
    std::optional<uint32_t> targetTris = 60000;
    std::optional<bool> useRatio = false;
    std::optional<float> targetRatio = 0.8f;
    std::optional<float> adaptiveAmount = 0.4f;
    std::optional<bool> globalAdaptivity = false;
    std::optional<float> normalWeight = 100.0f;
    std::optional<ComputeNormals> recomputeNormals = ComputeNormals::Area;
    std::optional<bool> enableUv = false;
    std::optional<bool> enableUdims = false;
    std::optional<int32_t> additionalUvTiles = 0;
    std::optional<float> minimumIslandScale = -1.0f;
    std::optional<CustomLayerData> customLayerData = CustomLayerData();
    std::optional<bool> dumpSettingsAndStatsToFile = false;

    /// Calls `visit(key, pointer to member)` for each field, in order. The key is the field's name in JSON; the custom
    /// layer data has none and is visited with a null key.
    static void forEachField(auto&& visit) {
        visit("Path", &ExportOptions::path);
        visit("FileFormat", &ExportOptions::fileFormat);
        visit("Content", &ExportOptions::content);
        visit("IncludeHidden", &ExportOptions::includeHidden);
        visit("ColorFormat", &ExportOptions::colorFormat);
        visit("ColorEncoding", &ExportOptions::colorEncoding);
        visit("FixNormals", &ExportOptions::fixNormals);
        visit("InstancingMode", &ExportOptions::instancingMode);
        visit("FlattenHierarchy", &ExportOptions::flattenHierarchy);
        visit("AxisConvention", &ExportOptions::axisConvention);
        visit("Unit", &ExportOptions::unit);
        visit("ForceContentAtOrigin", &ExportOptions::forceContentAtOrigin);
        visit("Mesher", &ExportOptions::mesher);
        visit("RawMeshLod", &ExportOptions::rawMeshLod);
        visit("ComputeSDFNormals", &ExportOptions::computeSdfNormals);
        visit("ContourHardEdges", &ExportOptions::contourHardEdges);
        visit("ContourEdgeLength", &ExportOptions::contourEdgeLength);
        visit("ContourQuadraticInterpolation", &ExportOptions::contourQuadraticInterpolation);
        visit("Topology", &ExportOptions::topology);
        visit("TargetQuadCount", &ExportOptions::targetQuadCount);
        visit("TargetTris", &ExportOptions::targetTris);
        visit("UseRatio", &ExportOptions::useRatio);
        visit("TargetRatio", &ExportOptions::targetRatio);
        visit("AdaptiveAmount", &ExportOptions::adaptiveAmount);
        visit("GlobalAdaptivity", &ExportOptions::globalAdaptivity);
        visit("NormalWeight", &ExportOptions::normalWeight);
        visit("RecomputeNormals", &ExportOptions::recomputeNormals);
        visit("EnableUv", &ExportOptions::enableUv);
        visit("EnableUdims", &ExportOptions::enableUdims);
        visit("AdditionalUvTiles", &ExportOptions::additionalUvTiles);
        visit("MinimumIslandScale", &ExportOptions::minimumIslandScale);
        visit(static_cast<const char*>(nullptr), &ExportOptions::customLayerData);
        visit("DumpSettingsAndStatsToFile", &ExportOptions::dumpSettingsAndStatsToFile);
    }

    /// Unsets every field.
    void clear();
    /// Takes over the fields that `other` has set.
    void mergeFrom(const ExportOptions& other);
    /// Every field is set, the custom layer data too.
    bool isComplete() const;

    /// Compares every field but the custom layer data. Paths ignore the case of ASCII letters; a NaN equals nothing.
    bool operator==(const ExportOptions& other) const;
};

/// The selection, written to a file that is named after the asset.
ExportOptions defaultAssetExportOptions();

/// "." and the format's name: ".glb".
std::string extensionForFormat(FileFormat format);
/// The extensions, with their dots, that a file of the format may carry: the format's own first, and for usd those of
/// both its encodings.
std::vector<std::string> formatExtensions(FileFormat format);
/// `path` as a file of the format: the extension that the user chose is kept when it is one of the format's in any
/// case, written as the format writes it, and otherwise replaced by the format's own.
morvane::Path withFormatExtension(const morvane::Path& path, FileFormat format);
/// What the export dialog's filter calls files of the format: "Volume" for vdb, "Mesh" for the rest.
std::string_view formatKind(FileFormat format);
/// The format whose extension is `extension` (with its dot), ignoring case; usd for anything else.
FileFormat formatFromExtension(std::string_view extension);
/// The length of one unit in metres; `fallback` for Auto and for values outside the enumeration.
double metersPerUnit(Unit unit, double fallback);

/// The name of a set value, or `typeName` for a value outside its enumeration; nothing for an unset value.
template <morvane::NamedEnum Enum>
std::optional<std::string> optionText(std::optional<Enum> value, std::string_view typeName) {
    if (!value) return std::nullopt;
    const auto& names = morvane::enumTable<Enum>().names();
    const auto number = static_cast<int64_t>(*value);
    if (number < 0 || number >= int64_t(names.size())) return std::string(typeName);
    return names[size_t(number)];
}

template <morvane::NamedEnum Enum>
std::string optionText(Enum value, std::string_view typeName) {
    return *optionText(std::optional(value), typeName);
}

} // namespace meshio
