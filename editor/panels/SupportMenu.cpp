/*
 * Answers what a docked panel is called, how wide it is and in which modes it may be offered.
 * Labels, icons and extra widths come from a table indexed by the enumeration's value, while
 * availability is a switch that also asks feature flags and the asset libraries.
 */
#include "editor/panels/SupportMenu.h"

#include "editor/panels/assets/GuiAssetLibrary.h"
#include "engine/core/Assert.h"
#include "engine/reflect/FeatureFlags.h"

namespace zq {
namespace {

using enum SvgIcon;

// The rows must follow the order of SupportMenu, since the value itself is the index.
const SupportMenuRow kRows[] = {
    {"Error.Internal", Bug, 0},
    {"Label.SupportAssets", ShadedCube, 0},
    {"Label.SupportAssetLibrary", ShadedCube, 0},
    {"Label.SupportColorPicker", ColorPicker, 0},
    {"Label.SupportEnvironment", GizmoSpaceGlobal, 0},
    {"Label.SupportPastrune", Pastrune, 0},
    {"Label.MaterialSupport", Material, 0},
    {"Label.SupportOutliner", ListHierarchical, 20},
    {"Label.ProjectStats", Dashboard, 0},
    {"Label.SupportViewport", CameraMovie, 0},
};
// This checks the number of rows, not their order.
static_assert(std::size(kRows) == kSupportMenuCount);

} // namespace

const SupportMenuRow& supportMenuRow(SupportMenu menu) {
    const auto index = static_cast<size_t>(menu);
    // A negative value becomes a huge unsigned one, so this single comparison covers both ends.
    return index < kSupportMenuCount ? kRows[index] : kRows[0];
}

float supportPanelWidth(SupportMenu menu) {
    // The outliner gets 272 + 20 = 292; the others stay at 272.
    return kSupportPanelWidth + supportMenuRow(menu).extraWidth;
}

bool isSupportMenuAllowed(SupportMenu menu, AppMode mode) {
    using Mode = AppMode;
    switch (menu) {
        case SupportMenu::None: return false;
        case SupportMenu::Asset: return mode == Mode::Export && feature::multiAsset.get();
        case SupportMenu::AssetLibrary:
            // Either library, local or remote, is enough.
            return mode == Mode::Model && (localAssetLibraryAvailable() || remoteAssetLibraryAvailable());
        case SupportMenu::ColorPicker: return mode == Mode::Model;
        case SupportMenu::Environment: return mode == Mode::Model || mode == Mode::Capture;
        case SupportMenu::Pastrune: return mode == Mode::Capture && feature::pastrune.get();
        case SupportMenu::Material:
        case SupportMenu::Outliner: return true;
        // The statistics panel is made with the others, but no mode offers it.
        case SupportMenu::ProjectStats: return false;
        case SupportMenu::Viewport:
            return (mode == Mode::Model || mode == Mode::Capture) && feature::cameraControls.get();
    }
    // Reached only by a value that no case names, which is then refused.
    MORVANE_FAIL("Missing case for {}", menu);
    return false;
}

} // namespace zq
