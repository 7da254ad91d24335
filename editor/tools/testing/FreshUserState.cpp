#include "editor/tools/testing/FreshUserState.h"

#include <gtest/gtest.h>

#include "editor/tools/gizmo/GizmoParams.h"
#include "engine/core/Clock.h"
#include "engine/core/Path.h"
#include "engine/reflect/testing/DefaultSettings.h"
#include "ui/widgets/notices/GuiToaster.h"

namespace morvane::test {
namespace {

/// The roots that the program writes for its user; the temporary folder holds each fixture's own files already.
constexpr PathRoot kUserRoots[] = {PathRoot::UserAssetsDirectory, PathRoot::PreferenceDirectory,
                                   PathRoot::MiscDirectory, PathRoot::WritableCacheDirectory};

/// Longer than any message stays.
constexpr double kPastEveryMessageSeconds = 60;

} // namespace

FreshUserState::FreshUserState() {
    resetToDefaults({PropertyKind::Config, PropertyKind::User});

    for (const PathRoot root : kUserRoots) {
        const Path folder(root);
        if (folder.exists()) EXPECT_TRUE(folder.deleteDirectory()) << folder.toString();
        EXPECT_TRUE(folder.createDirectory()) << folder.toString();
    }

    // A message goes when its time is up, one after the other.
    zq::GuiToaster& toaster = zq::GuiToaster::instance();
    if (!toaster.queue().empty()) {
        ManualClock clock;
        while (!toaster.queue().empty()) {
            clock.advance(kPastEveryMessageSeconds);
            toaster.expire();
        }
    }

    zq::gizmoParams() = zq::GizmoParams();
}

Path uniqueSessionState() {
    static int count = 0;
    return Path(PathRoot::TempDirectory, fmt::format("session_state-{}.json", ++count));
}

} // namespace morvane::test
