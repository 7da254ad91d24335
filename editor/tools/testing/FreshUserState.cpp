#include "editor/tools/testing/FreshUserState.h"

#include <gtest/gtest.h>

#include "editor/tools/gizmo/GizmoParams.h"
#include "engine/core/Path.h"
#include "engine/reflect/testing/DefaultSettings.h"
#include "ui/widgets/notices/GuiToaster.h"

namespace morvane::test {
namespace {

/// The roots that the program writes for its user; the temporary folder holds each fixture's own files already.
constexpr PathRoot kUserRoots[] = {PathRoot::UserAssetsDirectory, PathRoot::PreferenceDirectory,
                                   PathRoot::MiscDirectory, PathRoot::WritableCacheDirectory};

} // namespace

FreshUserState::FreshUserState() {
    resetToDefaults({PropertyKind::Config, PropertyKind::User});

    for (const PathRoot root : kUserRoots) {
        const Path folder(root);
        if (folder.exists()) EXPECT_TRUE(folder.deleteDirectory()) << folder.toString();
        EXPECT_TRUE(folder.createDirectory()) << folder.toString();
    }

    // Some messages stay until they are closed: a new user sees none of those that a test before left.
    zq::GuiToaster::instance().clear();

    zq::gizmoParams() = zq::GizmoParams();
}

Path uniqueSessionState() {
    static int count = 0;
    return Path(PathRoot::TempDirectory, fmt::format("session_state-{}.json", ++count));
}

} // namespace morvane::test
