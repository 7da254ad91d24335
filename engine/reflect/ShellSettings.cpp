/*
 * Defines the settings of the application, its window and its diagnostics, pairing each variable
 * with the key it is stored under and the default it starts from. The key is independent of the
 * variable's name, so renaming a variable leaves existing files valid, while changing a key cuts
 * the setting off from the values stored under the old one. The objects are built during static
 * initialisation, so the static initialisers of other source files cannot count on them being
 * ready.
 */
#include "engine/reflect/ShellSettings.h"

namespace morvane::settings {

// The choice between ConfigProperty and UserProperty must agree with the extern declaration in the
// header, or the definition does not compile.
ConfigProperty<bool> renderWhileClosing{"app.renderWhileClosing", true};
ConfigProperty<bool> observerMode{"app.observerMode", false};
ConfigProperty<bool> initRealTimeExecutors{"app.initRealTimeExecutors", true};
ConfigProperty<bool> alphaCanSampleDepth{"app.alphaCanSampleDepth", true};
UserProperty<std::string> language{"ui.language", ""};

UserProperty<bool> vr{"app.vr", true};
UserProperty<bool> vrHeadless{"app.vrHeadless", false};
UserProperty<bool> fakeHeadless{"app.fakeHeadless", false};
ConfigProperty<bool> useMirrorTexture{"graphics.useMirrorTexture", false};
ConfigProperty<bool> disableSculpt{"graphics.disableSculpt", false};

UserProperty<Vec2i> windowSize{"app.windowSize", {0, 0}};
UserProperty<Vec2i> windowPos{"app.windowPos", {30, 30}};
UserProperty<bool> windowMaximized{"app.windowMaximized", true};
ConfigProperty<bool> windowVisible{"app.windowVisible", true};
ConfigProperty<bool> alwaysOnTop{"app.alwaysOnTop", false};
ConfigProperty<bool> fullscreen{"app.fullscreen", false};
ConfigProperty<Vec2i> windowInitialMinimumSize{"app.windowInitialMinimumSize", {0, 0}};
// The default of 0 lies below 1, so the desktop loop follows the monitor unless a value is set.
UserProperty<int> targetRefreshOverride{"app.targetRefreshOverride", 0};

ConfigProperty<LogLevel> logLevel{"debug.logLevel", LogLevel::Info};
ConfigProperty<bool> redactUserFolderFromLogs{"debug.redactUserFolderFromLogs", false};
ConfigProperty<bool> debugUIEnabled{"debug.debugUIEnabled", true};
ConfigProperty<bool> debugInternalKeyboard{"debug.debugInternalKeyboard", false};
ConfigProperty<bool> enableImguiHomeButton{"debug.enableImguiHomeButton", false};
UserProperty<bool> experimentalUserFacingImgui{"settings.experimentalUserFacingImgui", false};
// Stored under a key whose group and name both differ from the variable's.
UserProperty<std::vector<std::string>> visibleDeveloperWindows{"EditorUI.visibleWindows", {}};
ConfigProperty<bool> wintabFail{"debug.wintabFail", false};

// This switch belongs to the configuration, and crashReporterUserEnable is the user's separate
// one. Both default to true.
ConfigProperty<bool> crashReporterEnable{"CrashReporter.enable", true};
ConfigProperty<std::string> crashReporterDsn{"CrashReporter.dsn", ""};
UserProperty<bool> crashReporterUserEnable{"CrashReporter.userEnable", true};
UserProperty<bool> crashReporterIncludeLog{"CrashReporter.includeLog", true};
ConfigProperty<bool> crashReporterManualDumps{"CrashReporter.enableManualDumps", false};
ConfigProperty<bool> crashOnMinusKey{"CrashReporter.crashOnMinusKey", false};
// The key has a capital K, unlike the variable.
UserProperty<bool> kwez{"app.Kwez", false};

// Nothing reads these. They are declared so that the files that hold them load, and save, without loss.
namespace {
// These have internal linkage and no declaration in the header, so other source files can reach
// them only by key. A compiler or a search for uses will show them as unused, yet constructing
// them is their whole purpose.
ConfigProperty<bool> allowNoHeadset{"app.allowNoHeadset", false};
ConfigProperty<bool> onScreenConsoleEnabled{"app.onScreenConsoleEnabled", false};
ConfigProperty<float> sculptRenderFovY{"app.sculptRenderFovY", 53.333f};
ConfigProperty<std::string> audioBankDirectory{"audio.bankDirectory", "big/audio"};
ConfigProperty<bool> breakOnBinaryError{"debug.breakOnBinaryError", true};
ConfigProperty<bool> breakOnYAMLError{"debug.breakOnYAMLError", false};
ConfigProperty<bool> dumpConfigDefaults{"debug.dumpConfigDefaults", false};
ConfigProperty<int> heartbeatMs{"debug.heartbeatMs", 0};
ConfigProperty<float> vrPixelsPerDisplayPixel{"graphics.vrPixelsPerDisplayPixel", 1.0f};
ConfigProperty<std::string> testConfig{"TestConfig", ""};
UserProperty<std::string> testProp{"TestProp", ""};
} // namespace

} // namespace morvane::settings
