/*
 * Gives the editor tests a shared base that joins a gtest test with the editor fixture, along with
 * short helpers for poses, empty layers, the selection and the undo count.
 */
#pragma once

#include "editor/editing/selection/NodeSweeps.h"
#include "editor/editing/testing/EditorFixture.h"
#include "editor/settings/EditingSettings.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/math/Scalar.h"
#include "engine/math/testing/MathAssertions.h"
#include "tests/support/ExpectAssertion.h"

#include <gtest/gtest.h>

namespace zq {

using test::ExpectAssertion;
using Nodes = std::vector<NodeRef>;

inline Pose at(float x, float y = 0, float z = 0) {
    return Pose::fromPosition({x, y, z});
}

/// Turned, moved and scaled, so that a mistaken order of poses shows.
inline const Pose kOddPose{quatFromAxisAngle(normalize(Vec3(1, 2, 3)), 0.7f), {0.3f, -0.2f, 0.5f}, 2};

struct EditorTest : testing::Test, test::EditorFixture {
    ~EditorTest() override { settings::undoStackSize.set(settings::undoStackSize.defaultValue()); }

    // The budget goes in before the new document, so that the document starts under it. The
    // setting is global, which is why the destructor puts the default back for the next test.
    void restartWithUndoBudget(int budget) {
        settings::undoStackSize.set(budget);
        editor.newDocument();
    }

    NodeRef addEmptyLayer(const Pose& pose = {}) { return editor.addLayer(step(), pose); }
    Nodes selection() const { return editor.childrenInScope(ChildFilter::Selected); }
    size_t stepCount() const { return editor.undoStack().top(); }

    /// Of one of the node's occurrences in the scene.
    Pose scenePose(NodeRef node, size_t occurrence = 0) {
        // Brings the cache up to date with the latest edits before the pose is read from it.
        editor.updateInstanceCache();
        return editor.instanceCache().pose[editor.instanceCache().instancesOf(node)[occurrence]];
    }
};

} // namespace zq
