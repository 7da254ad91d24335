#include <gtest/gtest.h>

#include <cmath>

#include "editor/editing/nodes/RefArtManager.h"
#include "editor/editing/testing/EditorFixture.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/gpu/Texture.h"
#include "engine/resource/ResMan.h"

namespace zq {
namespace {

RefCountedResRef<Texture> madeTexture(ResMan& resources) {
    return RefCountedResRef<Texture>(resources.adopt(std::make_shared<Texture>()));
}

std::vector<int32_t> idsOf(const Editor& editor) {
    std::vector<int32_t> ids;
    for (const RefArt& image : editor.refArt.refArts)
        ids.push_back(image.id);
    return ids;
}

TEST(RefArtLiveImage, ComesWithThePictureFollowsItsChangesWhereItStandsAndGoesWithoutOne) {
    // Pictures made in memory are resources, as the desktop view's is in the application.
    ResMan resources;
    registerResourceTypes(resources);
    morvane::test::EditorFixture fixture;
    Editor& editor = fixture.editor;
    RefArtList& images = editor.refArt;
    images.refArts.push_back({.id = 0});
    images.nextId = 1;
    const size_t steps = editor.undoStack().size();

    const RefCountedResRef<Texture> first = madeTexture(resources), second = madeTexture(resources);
    RefArtManager::setLiveImage(editor, first);
    ASSERT_EQ(images.refArts.size(), 2u);
    RefArt& live = images.refArts.back();
    EXPECT_TRUE(live.live);
    EXPECT_EQ(live.id, 1);
    EXPECT_EQ(images.nextId, 2);
    EXPECT_EQ(live.texture.get(), first.get());
    // Where imports start: 1500 units ahead, upright, a quarter turn about +x.
    EXPECT_EQ(live.parentFromLocal.position, Vec3(0, 1500, 0));
    EXPECT_NEAR(live.parentFromLocal.rotation.w, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(live.parentFromLocal.rotation.x, std::sqrt(0.5f), 1e-6f);
    EXPECT_FALSE(live.file.isValid());

    // Carried elsewhere, it stays there as its picture changes, and keeps its number.
    live.parentFromLocal.position = {5, 6, 7};
    RefArtManager::setLiveImage(editor, first);
    RefArtManager::setLiveImage(editor, second);
    ASSERT_EQ(images.refArts.size(), 2u);
    EXPECT_EQ(images.refArts.back().texture.get(), second.get());
    EXPECT_EQ(images.refArts.back().parentFromLocal.position, Vec3(5, 6, 7));
    EXPECT_EQ(images.nextId, 2);

    // An empty reference removes it alone; the others keep their order.
    images.refArts.push_back({.id = 2});
    images.nextId = 3;
    RefArtManager::setLiveImage(editor, {});
    EXPECT_EQ(idsOf(editor), (std::vector<int32_t>{0, 2}));
    RefArtManager::setLiveImage(editor, {});
    EXPECT_EQ(idsOf(editor), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(editor.undoStack().size(), steps) << "the live image records no undo step";
}

} // namespace
} // namespace zq
