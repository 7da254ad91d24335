/*
 * Defines the settings for how the scene is shown, and provides the property code for the one enum
 * among their value types.
 */
#include "editor/settings/ViewSettings.h"

#include "engine/reflect/PropertyDefinition.h"

// Instantiates the property template for the enum in this file. It stands outside
// `morvane::settings` because an explicit instantiation must be in a namespace that encloses the
// template.
template class morvane::DeclaredProperty<zq::GridDisplay>;

namespace morvane::settings {

UserProperty<bool> defaultToPerspective{"viewport.defaultToPerspective", true};
UserProperty<float> defaultFovDegY{"viewport.defaultFovDegY", 45.0f};
UserProperty<zq::GridDisplay> gridDisplayType{"settings.gridDisplayType", zq::GridDisplay::None};
UserProperty<bool> deEmphasizeOutOfScope{"settings.deEmphasizeOutOfScope", true};
UserProperty<bool> useSmoothShading{"settings.useSmoothShading", true};

// The defaults differ on purpose of use: on for the desktop, off while the headset renders.
UserProperty<bool> enableAmbientOcclusion{"settings.enableAmbientOcclusion", true};
UserProperty<bool> enableAmbientOcclusionInVR{"settings.enableAmbientOcclusionInVR", false};
UserProperty<float> ambientOcclusionRadius{"settings.ambientOcclusionRadius", 0.45f};

UserProperty<bool> enableRaytrace{"settings.enableRaytrace", true};
UserProperty<bool> useCustomRenderResolution{"renderMode.useCustomResolution", false};
UserProperty<Vec2i> renderOutputResolution{"renderMode.outputResolution", {1920, 1080}};

} // namespace morvane::settings
