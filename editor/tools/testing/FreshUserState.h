#pragma once

#include "engine/core/Path.h"

namespace morvane::test {

/// What each test of the tools and of the editor starts from, whatever the tests before it in the same process left
/// behind: every setting and feature at its default, the user's documents, preferences and caches empty, no message
/// waiting, and the gizmo's parameters at their defaults. A fixture takes it as its first base, so that it holds before
/// anything else of the fixture is made.
struct FreshUserState {
    FreshUserState();
};

/// A session-state file in the temporary folder that no other coordinator of the process reads or writes, so that the
/// tools' settings that one test leaves (a brush's shape, a tool's own settings) are not where the next one starts.
Path uniqueSessionState();

} // namespace morvane::test
