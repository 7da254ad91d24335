/*
 * Builds the list of feature switches during static initialization. Each reference in the feature
 * namespace is bound by a call that creates a configuration setting, adds a row pointing to it and
 * returns it, so the list and the references reach the same object. The two containers must stay
 * above the references, because variables in one source file are initialized in order of
 * definition. Static initializers in other source files cannot count on either being ready.
 */
#include "engine/reflect/FeatureFlags.h"

#include <deque>
#include <vector>

namespace morvane {
namespace {

// Recorded in the row only; the setting's default still comes from the level alone.
constexpr bool kNotCompiled = false;

// A deque, because adding at its end leaves earlier elements where they are. The rows, the
// references and the property registry all keep addresses into it.
std::deque<ConfigProperty<bool>> g_properties;
std::vector<FeatureFlag> g_flags;

// The row keeps views of both texts, so callers must pass strings that outlive it, such as
// literals.
ConfigProperty<bool>& declare(std::string_view name, ReleaseLevel level, std::string_view description,
                              bool compiled = true) {
    // Retail gives 6 >= 6, so the setting starts on; Internal gives 3 >= 6, so it starts off.
    ConfigProperty<bool>& property =
        g_properties.emplace_back("feature." + std::string(name), level >= kBuildReleaseLevel);
    g_flags.push_back({name, description, level, compiled, &property});
    return property;
}

} // namespace

// A value without an enumerator, such as 4, yields an empty view.
std::string_view releaseLevelName(ReleaseLevel level) {
    switch (level) {
        case ReleaseLevel::Nobody: return "NOBODY";
        case ReleaseLevel::Devs: return "DEVS";
        case ReleaseLevel::Internal: return "INTERNAL";
        case ReleaseLevel::Retail: return "RETAIL";
    }
    return {};
}

// A further declaration may reallocate the vector and invalidate a span taken earlier.
std::span<const FeatureFlag> featureFlags() {
    return g_flags;
}

namespace feature {

using enum ReleaseLevel;

// Registered as "feature.AltView", while its row says "AltView".
ConfigProperty<bool>& altView = declare("AltView", Retail, "renders non blocking alternate view in VR + Capture mode");
ConfigProperty<bool>& cameraControls = declare("CameraControls", Retail, "Controls for DoF, ortho camera, etc...");
ConfigProperty<bool>& cameraHoverPreview =
    declare("CameraHoverPreview", Retail, "Enable camera hover preview for camera selection list and MoveTool");
// Off by default, and listed as not compiled.
ConfigProperty<bool>& connector = declare("Connector", Internal, "Add some send-to features", kNotCompiled);
ConfigProperty<bool>& contouring = declare(
    "Contouring", Retail, "Add support for contouring operations for raw mesh (dual contouring, dual marching cubes)");
ConfigProperty<bool>& desktopFrameRateThrottle =
    declare("DesktopFrameRateThrottle", Retail, "limit frame rate in desktop mode");
ConfigProperty<bool>& exportLOD = declare("ExportLOD", Nobody, "Show raw mesh lod controls");
ConfigProperty<bool>& fixZQ2443 =
    declare("FixZQ2443", Retail, "Bugfix for ZQ-2443 Prim groups do not update when manipulated with gizmo");
ConfigProperty<bool>& pastrune = declare("Pastrune", Nobody, "Vostrel + Web Image Generation Code", kNotCompiled);
ConfigProperty<bool>& handTracking = declare("HandTracking", Nobody, "Enable hand tracking");
ConfigProperty<bool>& importAsMorvane =
    declare("ImportAsMorvane", Retail, "Enable importing as morvane with adaptive subdivision");
ConfigProperty<bool>& localAssetLibrary =
    declare("LocalAssetLibrary", Nobody, "Enable local backend for asset library");
ConfigProperty<bool>& somnarStamps =
    declare("SomnarStamps", Nobody, "Enable procedural stamps coming from project somnar.", kNotCompiled);
ConfigProperty<bool>& multiAsset = declare("MultiAsset", Retail, "Enable multi-asset support");
ConfigProperty<bool>& multiAssetChoice =
    declare("MultiAssetChoice", Retail, "Ability to choose multiple assets for export");
ConfigProperty<bool>& multiAssetEstimate =
    declare("MultiAssetEstimate", Retail, "Enable tooltip preview of poly count on export");
ConfigProperty<bool>& primLayer =
    declare("PrimLayer", Retail,
            "Expose primitive layers to the UI. Requires ZeltSchema changes before upgrading to PUBLICBETA");
ConfigProperty<bool>& roughnessWedge =
    declare("RoughnessWedge", Retail, "replace mipmaps in the IBL specular map as a wedge of roughness values");
ConfigProperty<bool>& shortcutsUI = declare("ShortcutsUI", Devs, "Allow to reassign shortcuts with UI.");
ConfigProperty<bool>& smartUpres =
    declare("SmartUpres", Retail, "make smart upres the default upres method for increase resolution");
ConfigProperty<bool>& startInPrimitives =
    declare("StartInPrimitives", Nobody, "Start with a prim layer rather than morvane");
ConfigProperty<bool>& userFacingImgui =
    declare("UserFacingImgui", Devs, "Add a preference that allows end-users to look at (a subset of our) imgui");

} // namespace feature
} // namespace morvane
