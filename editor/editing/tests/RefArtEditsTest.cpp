/*
 * Checks the edits that act on the selected reference images: grouping, pinning, recentring, angle
 * snapping, locking and deleting. Each test fills the editor's image list directly, calls the edit
 * and reads the list again. Images that are not selected stand beside the others, to show that an
 * edit leaves them alone. Grouping and deleting must each add one step to the undo stack.
 */
#include "editor/editing/nodes/RefArtEdits.h"
#include "editor/editing/tests/EditorTest.h"
#include "engine/entity/transaction/TransactionStack.h"

namespace zq {
namespace {

struct RefArtEdits : EditorTest {
    /// Images with the given groups, the ones marked selected.
    void imagesWith(std::initializer_list<std::pair<int32_t, bool>> groups) {
        // Replaces the whole list, so ids restart at 0 with every call and nextId ends as the
        // number of images.
        editor.refArt.refArts.clear();
        int32_t id = 0;
        // The fields are set in order, so the position uses the id after its increment: images 0,
        // 1 and 2 stand at x = 10, 20 and 30, all with the same rotation and a scale of 2.
        for (const auto& [group, selected] : groups)
            editor.refArt.refArts.push_back(
                {.id = id++,
                 .parentFromLocal = {normalize(Quat(0.9f, 0.1f, 0.3f, 0)), {id * 10.f, 5, 2}, 2},
                 .group = group,
                 .selected = selected});
        editor.refArt.nextId = id;
    }
    std::vector<RefArt>& images() { return editor.refArt.refArts; }
};

// Grouping needs at least two selected images that do not already share one group. The rest of the
// test checks which number the new group gets.
TEST_F(RefArtEdits, AGroupCanBeMadeOnlyOfASelectionThatIsNotAlreadyOneGroup) {
    const struct {
        const char* name;
        std::initializer_list<std::pair<int32_t, bool>> images;
        bool canGroup, anyGrouped;
    } cases[] = {
        {"one image", {{-1, true}, {-1, false}}, false, false},
        {"two ungrouped", {{-1, true}, {-1, true}}, true, false},
        {"one whole group", {{3, true}, {3, true}}, false, true},
        {"part of a group", {{3, true}, {3, true}, {3, false}}, false, true},
        {"two groups", {{3, true}, {4, true}}, true, true},
        {"a group and a loose one", {{3, true}, {-1, true}}, true, true},
    };
    for (const auto& [name, groups, canGroup, anyGrouped] : cases) {
        SCOPED_TRACE(name);
        imagesWith(groups);
        const RefArtSelection selection = refArtSelection(editor.refArt);
        EXPECT_EQ(selection.canGroup, canGroup);
        EXPECT_EQ(selection.anyGrouped, anyGrouped);
    }

    // The new group lies beyond every group of the document, selected or not.
    imagesWith({{-1, true}, {-1, true}, {6, false}});
    const size_t steps = editor.undoStack().top();
    groupSelectedRefArt(editor);
    // The highest group is 6, held by an image that is not selected, so the new one is 7 and
    // cannot merge with it.
    EXPECT_EQ(images()[0].group, 7);
    EXPECT_EQ(images()[1].group, 7);
    EXPECT_EQ(images()[2].group, 6);
    EXPECT_EQ(editor.undoStack().top(), steps + 1);
    ungroupSelectedRefArt(editor);
    // -1 means no group. Ungrouping touches the selection alone, so the third image keeps its 6.
    EXPECT_EQ(images()[0].group, -1);
    EXPECT_EQ(images()[2].group, 6);
    imagesWith({{-1, true}, {-1, true}});
    groupSelectedRefArt(editor);
    EXPECT_EQ(images()[0].group, 0) << "with no group in the document the first is 0";
}

TEST_F(RefArtEdits, PinningAndFreeingKeepEachImageWhereItStoodAndRecentreMovesOnlyThePinnedOnes) {
    imagesWith({{-1, true}, {-1, true}, {-1, false}});
    // Turns, moves and scales by 3, so leaving out any part of the conversion between scene and
    // world would shift an image.
    const Pose scene{normalize(quatFromAxisAngle({0, 0, 1}, 0.7f)), {100, -40, 30}, 3};
    const std::vector<RefArt> before = images();
    // A pinned image stores its pose relative to the scene, a free one relative to the world.
    // Comparing the products tells whether it stayed in place.
    const auto shown = [&](const RefArt& image) { return (image.pinToScene ? scene : Pose()) * image.parentFromLocal; };
    setRefArtPinned(editor, scene, true);
    EXPECT_TRUE(refArtSelection(editor.refArt).anyPinned);
    EXPECT_FALSE(images()[2].pinToScene);
    for (size_t index = 0; index < 3; ++index) {
        EXPECT_NEAR(distance(shown(images()[index]).position, shown(before[index]).position), 0, 1e-3) << index;
        // The absolute value is needed because a quaternion and its negative are the same
        // rotation.
        EXPECT_NEAR(std::abs(dot(shown(images()[index]).rotation, before[index].parentFromLocal.rotation)), 1, 1e-5);
    }

    // Only the pinned ones go to the scene's origin, turned and sized as they were.
    images()[1].pinToScene = false;
    // Sets the second image free by hand with its first pose, so the selection now holds one
    // pinned and one free image.
    images()[1].parentFromLocal = before[1].parentFromLocal;
    recenterSelectedRefArt(editor);
    EXPECT_EQ(images()[0].parentFromLocal.position, Vec3());
    // Pinning divided the scale by that of the scene, 2 / 3 or about 0.67, and recentring has to
    // leave it at that.
    EXPECT_NEAR(images()[0].parentFromLocal.scale, before[0].parentFromLocal.scale / scene.scale, 1e-6);
    EXPECT_EQ(images()[1].parentFromLocal, before[1].parentFromLocal);

    // Undoes the recentring by hand, so that freeing has to bring the image back to its first
    // place. The second image is free already and must not move.
    images()[0].parentFromLocal = scene.inverse() * before[0].parentFromLocal;
    setRefArtPinned(editor, scene, false);
    for (size_t index = 0; index < 2; ++index) {
        EXPECT_FALSE(images()[index].pinToScene);
        EXPECT_NEAR(distance(images()[index].parentFromLocal.position, before[index].parentFromLocal.position), 0,
                    1e-3);
    }
}

TEST_F(RefArtEdits, SnapTurnsAtOnceAndDeleteUndoesWithTheImagesAndTheirNumbers) {
    imagesWith({{-1, true}, {-1, false}, {-1, true}});
    setRefArtAngleSnap(editor, true);
    EXPECT_TRUE(images()[0].angleSnap);
    EXPECT_FALSE(images()[1].angleSnap);
    // On the grid already: snapping it again changes nothing.
    const Quat turned = images()[0].parentFromLocal.rotation;
    // Both images began with the same rotation, so the one that was not selected serves as the
    // original to compare with.
    EXPECT_LT(std::abs(dot(turned, images()[1].parentFromLocal.rotation)), 1 - 1e-4) << "it turned";
    // The first rotation has a normalized w of 0.9 / 0.954 = 0.943, a turn of about 38.7 degrees,
    // which is nearer to 45 than to 0.
    EXPECT_GT(rotationAngle(turned), 0.1f) << "a turn of 39 degrees goes to a 45-degree step, not back to none";
    EXPECT_NEAR(std::abs(dot(snapRefArtRotation(turned), turned)), 1, 1e-6);
    setRefArtLocked(editor, true);
    EXPECT_TRUE(images()[2].lock);
    EXPECT_TRUE(refArtSelection(editor.refArt).anyLocked);

    const size_t steps = editor.undoStack().top();
    deleteSelectedRefArt(editor);
    // The first and third images have just been locked and are removed all the same: a lock does
    // not keep an image from being deleted.
    ASSERT_EQ(images().size(), 1u);
    EXPECT_EQ(images()[0].id, 1);
    EXPECT_EQ(editor.undoStack().top(), steps + 1);
    ASSERT_TRUE(editor.undo());
    ASSERT_EQ(images().size(), 3u);
    EXPECT_EQ(images()[2].id, 2);
    // The counter has to stay above the restored ids, or the next image would get the id 2 a
    // second time.
    EXPECT_EQ(editor.refArt.nextId, 3);
}

} // namespace
} // namespace zq
