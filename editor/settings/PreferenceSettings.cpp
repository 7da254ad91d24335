/*
 * Gathers settings from several groups into one fixed list, so that a caller can handle them alike
 * through `BaseProperty` without knowing their value types. The list is kept by hand: a setting
 * defined elsewhere takes no part in what the dialog notes, restores and resets until its address
 * is added here. It holds pointers rather than values, so a caller works on the live settings.
 */
#include "editor/settings/PreferenceSettings.h"

#include "editor/settings/EditingSettings.h"
#include "editor/settings/ExchangeSettings.h"
#include "editor/settings/InterfaceSettings.h"
#include "editor/settings/ViewSettings.h"
#include "editor/settings/VrSettings.h"
#include "engine/reflect/ShellSettings.h"

namespace zq {

// The span looks into a static array and therefore stays valid after the return. Its elements are
// const pointers to properties that are not const: a caller can change a setting through the list,
// but not the list itself.
std::span<morvane::BaseProperty* const> preferenceSettings() {
    using namespace morvane::settings;
    // Bool, int and float properties, such as `vr`, `theme` and `uiScale2d`, share the array by
    // conversion to their base class. Settings left out, such as `autoRevealScope`,
    // `gridDisplayType` and `recentFolders`, are not covered by the dialog's cancel and reset.
    static morvane::BaseProperty* const list[] = {&isLeftHanded3d,
                                                  &showTooltips3D,
                                                  &uiScale2d,
                                                  &uiScale3d,
                                                  &hapticStrength,
                                                  &volume2d,
                                                  &volume3d,
                                                  &deEmphasizeOutOfScope,
                                                  &letterboxVr,
                                                  &passthrough,
                                                  &hapticsEnabled,
                                                  &advancedControls,
                                                  &usePalmErgo,
                                                  &theme,
                                                  &experimentalLiveErasePreview,
                                                  &experimentalLiveBoolPreview,
                                                  &experimentalUserFacingImgui,
                                                  &enableRaytrace,
                                                  &showResolutionOnPreview,
                                                  &enableAmbientOcclusion,
                                                  &enableAmbientOcclusionInVR,
                                                  &ambientOcclusionRadius,
                                                  &enableMultitouch,
                                                  &grabWeight,
                                                  &fakeHeadless,
                                                  &spatialKeepSceneUpright,
                                                  &vr,
                                                  &enableNewSmooth,
                                                  &numLaplacianIterations,
                                                  &triggerDeadZoneMin,
                                                  &triggerDeadZoneMax,
                                                  &showVantorWelcomeOnStartup,
                                                  &useSmoothShading,
                                                  &altPalette,
                                                  &vrLegacyPalette,
                                                  &forceUSPunctuation,
                                                  &exportOverwriteAsk};
    return list;
}

} // namespace zq
