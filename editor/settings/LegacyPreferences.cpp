/*
 * Moves the preferences of one stored YAML record into separate user settings and then removes the
 * file. The text is parsed into a `Preferences` that starts out with its defaults, and a table of
 * member and setting pairs then drives the copy. Since the file is deleted only after the copy,
 * its presence is what tells a later start that an import is still due. A flag in the entry
 * function limits this to one attempt in a run.
 */
#include "editor/settings/LegacyPreferences.h"

#include <array>
#include <tuple>

#include "editor/settings/EditingSettings.h"
#include "editor/settings/InterfaceSettings.h"
#include "editor/settings/ViewSettings.h"
#include "editor/settings/VrSettings.h"
#include "engine/core/Log.h"
#include "engine/reflect/ArchiveFormat.h"
#include "engine/reflect/RTTIBuilder.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/reflect/YAMLArchiveReader.h"

namespace zq {

using namespace morvane;

// The strings are the attribute names looked up in stored records, so they keep the old spelling
// even where the setting is spelled otherwise: "uiScale2D" here, "settings.uiScale2d" there. To
// reach a setting, a member needs both a line here, to be read, and a pair in `successors()`, or a
// line of its own in `applyLegacyPreferences`.
MORVANE_REFLECT(Preferences, "Preferences") {
    using Self = Preferences;
    // The order in which archives read and wrote them.
    type.removed<bool>("isLeftHanded2D");
    type.value("isLeftHanded3D", &Self::isLeftHanded3D);
    type.value("showTooltips3D", &Self::showTooltips3D);
    type.value("uiScale2D", &Self::uiScale2D);
    type.value("uiScale3D", &Self::uiScale3D);
    type.value("hapticStrength", &Self::hapticStrength);
    type.value("volume2D", &Self::volume2D);
    type.value("volume3D", &Self::volume3D);
    type.value("deEmphasizeOutOfScope", &Self::deEmphasizeOutOfScope);
    type.value("letterboxVR", &Self::letterboxVR);
    type.value("passthrough", &Self::passthrough);
    type.value("hapticsEnabled", &Self::hapticsEnabled);
    type.value("advancedControls", &Self::advancedControls);
    type.value("usePalmErgo", &Self::usePalmErgo);
    type.value("theme", &Self::theme);
    type.value("experimentalLiveErasePreview", &Self::experimentalLiveErasePreview);
    type.value("experimentalLiveBoolPreview", &Self::experimentalLiveBoolPreview);
    type.value("enableRaytrace", &Self::enableRaytrace);
    type.value("enableAmbientOcclusion", &Self::enableAmbientOcclusion);
    type.value("ambientOcclusionRadius", &Self::ambientOcclusionRadius);
    type.value("enableMultitouch", &Self::enableMultitouch);
    type.value("triggerDeadZoneMin", &Self::triggerDeadZoneMin);
    type.value("triggerDeadZoneMax", &Self::triggerDeadZoneMax);
    type.value("backgroundGradient", &Self::backgroundGradient).flags(AttributeFlag::NotSaved);
    type.value("backgroundHue", &Self::backgroundHue).flags(AttributeFlag::NotSaved);
    type.value("backgroundSat", &Self::backgroundSat).flags(AttributeFlag::NotSaved);
    type.value("backgroundVal", &Self::backgroundVal).flags(AttributeFlag::NotSaved);
    // Not saved, yet still registered: `applyLegacyPreferences` passes on this value and the next
    // from records that hold them, and `spatialKeepSceneUpright` below likewise.
    type.value("disableVR", &Self::disableVR).flags(AttributeFlag::NotSaved);
    type.value("headlessVR", &Self::headlessVR).flags(AttributeFlag::NotSaved);
    type.value("showSceneFloor", &Self::showSceneFloor).flags(AttributeFlag::NotSaved);
    type.value("spatialKeepSceneUpright", &Self::spatialKeepSceneUpright).flags(AttributeFlag::NotSaved);
    type.lenientRead();
}

namespace {

/// A member of the record and the setting that took its place.
template <class T>
struct Successor {
    // Member and setting share the type T, so pairing a bool member with a float setting does not
    // compile.
    T Preferences::* member;
    UserProperty<T>* setting;
};

/// The floor and the background colour have no successor; `disableVR` lives on, inverted, as `app.vr`.
const auto& successors() {
    using P = Preferences;
    using namespace settings;
    // One array for each value type, since `Successor<bool>` and `Successor<float>` are different
    // types; the tuple holds them together for `std::apply`. The table is static because the
    // function returns a reference to it. It stores addresses only, so building it reads no
    // setting.
    static const std::tuple table{
        std::to_array<Successor<bool>>({{&P::isLeftHanded3D, &isLeftHanded3d},
                                        {&P::showTooltips3D, &showTooltips3D},
                                        {&P::deEmphasizeOutOfScope, &deEmphasizeOutOfScope},
                                        {&P::letterboxVR, &letterboxVr},
                                        {&P::passthrough, &passthrough},
                                        {&P::spatialKeepSceneUpright, &spatialKeepSceneUpright},
                                        {&P::hapticsEnabled, &hapticsEnabled},
                                        {&P::advancedControls, &advancedControls},
                                        {&P::headlessVR, &fakeHeadless},
                                        {&P::usePalmErgo, &usePalmErgo},
                                        {&P::experimentalLiveErasePreview, &experimentalLiveErasePreview},
                                        {&P::experimentalLiveBoolPreview, &experimentalLiveBoolPreview},
                                        {&P::enableRaytrace, &enableRaytrace},
                                        {&P::enableAmbientOcclusion, &enableAmbientOcclusion},
                                        {&P::enableMultitouch, &enableMultitouch}}),
        std::to_array<Successor<float>>({{&P::uiScale2D, &uiScale2d},
                                         {&P::uiScale3D, &uiScale3d},
                                         {&P::hapticStrength, &hapticStrength},
                                         {&P::volume2D, &volume2d},
                                         {&P::volume3D, &volume3d},
                                         {&P::ambientOcclusionRadius, &ambientOcclusionRadius},
                                         {&P::triggerDeadZoneMin, &triggerDeadZoneMin},
                                         {&P::triggerDeadZoneMax, &triggerDeadZoneMax}}),
        std::to_array<Successor<int32_t>>({{&P::theme, &theme}})};
    return table;
}

} // namespace

Path legacyPreferencesPath() {
    return Path(PathRoot::PreferenceDirectory, "preferences.yaml");
}

// Tries the wrapped form first and the bare one only if the first map cannot be entered. The
// record begins with its member defaults and is filled in place, so whatever is not read keeps its
// default.
Preferences readLegacyPreferences(std::string_view text) {
    Preferences record;
    std::string className;
    YAMLArchiveReader wrapped(text, YamlMode::Object, kCurrentArchiveVersion);
    if (wrapped.enterMap(className)) {
        // Checked before any attribute is read, so a record of another class leaves the defaults
        // untouched instead of mixing in attributes that happen to share a name.
        if (!Preferences::rttiClass().acceptsStoredName(className)) {
            logWarning("Legacy preferences hold a record of class {}, not preferences; their defaults are taken.",
                       className);
            return record;
        }
        // A failure here does not lead on to the bare form: the map was entered and its class
        // fits, so what was read so far is kept.
        if (!wrapped.readAttributes(Preferences::rttiClass(), record))
            logWarning("The legacy preferences could not be read whole; the rest keeps its defaults.");
        return record;
    }

    // A second reader over the same text starts again from its beginning, whatever the first one
    // has consumed. The class name is not checked this time, as a bare map has none around it.
    YAMLArchiveReader bare(text, YamlMode::TopLevelObject, kCurrentArchiveVersion);
    if (!bare.enterMap(className) || !bare.readAttributes(Preferences::rttiClass(), record))
        logWarning("The legacy preferences hold no readable record; the rest keeps its defaults.");
    return record;
}

void applyLegacyPreferences(const Preferences& record) {
    // Unpacks the tuple into its three arrays, and the fold calls `copy` on each in turn. `copy`
    // is generic because the element type differs between arrays. A record with `uiScale2D` 1.5
    // thus ends in `uiScale2d.set(1.5f)`.
    std::apply(
        [&](const auto&... tables) {
            const auto copy = [&](const auto& table) {
                for (const auto& [member, setting] : table)
                    setting->set(record.*member);
            };
            (copy(tables), ...);
        },
        successors());
    // Kept out of the table because the table copies values unchanged, while this one is negated:
    // the default `disableVR` of false sets `vr` to true.
    settings::vr.set(!record.disableVR);
}

bool importLegacyPreferencesFrom(const Path& path) {
    // The usual case once an import has succeeded, so it returns without a log line.
    if (!path.exists()) return false;
    const std::optional<std::string> text = path.readAll();
    if (!text) {
        logWarning("Could not read the legacy preferences {}; they are left as they are.", path.toString());
        return false;
    }
    // What the file does not hold readably takes the record's defaults, as the earlier versions read it, so that a
    // damaged file is not read again at every start.
    const Preferences record = readLegacyPreferences(*text);
    logInfo("Importing legacy preferences to UserProperty.");
    applyLegacyPreferences(record);
    // The result stays true when the deletion fails, because the settings already hold the record
    // by then.
    if (!path.deleteFile()) logWarning("Could not delete the legacy preferences {}.", path.toString());
    return true;
}

void importLegacyPreferences() {
    static bool done = false;
    // `std::exchange` returns the old value and sets the flag in one step: the first call gets
    // false and imports, later ones get true and do nothing. The flag is set before the import
    // starts, so a failed import is not tried again until the next run. It is a plain bool without
    // a lock, hence the need to stay on one thread.
    if (!std::exchange(done, true)) importLegacyPreferencesFrom(legacyPreferencesPath());
}

} // namespace zq
