/*
 * Defines the tool and document settings, each as a stored key with the value that holds until
 * another is set.
 */
#include "editor/settings/EditingSettings.h"

namespace morvane::settings {

ConfigProperty<int> undoStackSize{"feature.undoStackSize", 50};
ConfigProperty<bool> updateScopeCsgFirst{"feature.updateScopeCsgFirst", true};
// The default is a `constexpr` of the header, so it is ready whatever the order in which the
// globals of different source files are constructed.
UserProperty<color3> lastPickedSrgb{"app.lastPickedSrgb", zq::kDefaultPickedSrgb};

UserProperty<bool> experimentalLiveErasePreview{"settings.experimentalLiveErasePreview", false};
UserProperty<bool> experimentalLiveBoolPreview{"settings.experimentalLiveBoolPreview", false};
UserProperty<bool> showResolutionOnPreview{"settings.showResolutionOnPreview", true};
UserProperty<bool> enableNewSmooth{"settings.enableNewSmooth", true};
UserProperty<int> numLaplacianIterations{"settings.numLaplacianIterations", 5};

UserProperty<int> meshToMorvaneResolution{"meshToMorvane.resolution", 1024};
UserProperty<bool> meshToMorvaneSubdivide{"meshToMorvane.subdivide", false};

ConfigProperty<bool> discretizeParametricStamps{"feature.parametricStamps.discretizeBrush", false};
ConfigProperty<bool> cleanDiscretizedStamps{"feature.parametricStamps.shouldCleanStamp", true};

// Nothing reads these. They are declared so that the files that hold them load, and save, without loss.
namespace {
// The unnamed namespace keeps the variable out of reach of other files; constructing it is enough
// to declare the key.
ConfigProperty<bool> parametricStamps{"feature.parametricStamps", true};
} // namespace

} // namespace morvane::settings
