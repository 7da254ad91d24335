#pragma once

// The settings of the application, its window and its diagnostics.

#include "engine/core/Log.h"
#include "engine/math/Vec.h"
#include "engine/reflect/Property.h"

#include <string>
#include <vector>

namespace morvane::settings {

extern ConfigProperty<bool> renderWhileClosing;
/// Leaves out the system information that is otherwise reported at start-up.
extern ConfigProperty<bool> observerMode;
extern ConfigProperty<bool> initRealTimeExecutors;
/// Splits the main view's pass so that transparent surfaces can sample depth.
extern ConfigProperty<bool> alphaCanSampleDepth;
/// A code such as "de-DE"; empty for the system's preferred language.
extern UserProperty<std::string> language;

extern UserProperty<bool> vr;
/// Controllers without a headset, where the runtime offers that.
extern UserProperty<bool> vrHeadless;
/// Keeps the desktop behaviour while a VR session runs.
extern UserProperty<bool> fakeHeadless;
extern ConfigProperty<bool> useMirrorTexture;
extern ConfigProperty<bool> disableSculpt;

extern UserProperty<Vec2i> windowSize;
extern UserProperty<Vec2i> windowPos;
extern UserProperty<bool> windowMaximized;
/// False while the window is minimised.
extern ConfigProperty<bool> windowVisible;
extern ConfigProperty<bool> alwaysOnTop;
extern ConfigProperty<bool> fullscreen;
extern ConfigProperty<Vec2i> windowInitialMinimumSize;
/// Frames per second on the desktop; below 1 the loop follows the monitor.
extern UserProperty<int> targetRefreshOverride;

/// Read once, at start-up.
extern ConfigProperty<LogLevel> logLevel;
extern ConfigProperty<bool> redactUserFolderFromLogs;
extern ConfigProperty<bool> debugUIEnabled;
/// Asks for the keyboard's developer window; the frame that draws it clears it.
extern ConfigProperty<bool> debugInternalKeyboard;
/// The developer interface offers all its windows.
extern ConfigProperty<bool> enableImguiHomeButton;
/// With the feature of that name, offers the windows meant for users.
extern UserProperty<bool> experimentalUserFacingImgui;
extern UserProperty<std::vector<std::string>> visibleDeveloperWindows;
extern ConfigProperty<bool> wintabFail;

extern ConfigProperty<bool> crashReporterEnable;
/// The crash service's address with its key; empty, and then no report ever leaves the machine.
extern ConfigProperty<std::string> crashReporterDsn;
/// The user's consent.
extern UserProperty<bool> crashReporterUserEnable;
extern UserProperty<bool> crashReporterIncludeLog;
extern ConfigProperty<bool> crashReporterManualDumps;
extern ConfigProperty<bool> crashOnMinusKey;
extern UserProperty<bool> kwez;

} // namespace morvane::settings
