/*
 * Checks entities, components and the scene's registry by having lamps append to one global string
 * when they are enabled, disabled or deleted, and comparing that string with the expected order.
 * Tests build a small tree under a shared root, edit it and take the string, which empties it for
 * the next step. Deletion waits for the scene's flush, so a removed lamp's disabling shows before
 * the flush and its destructor after it. Poses, reparenting and archives are checked by value.
 */
#include <gmock/gmock.h>

#include "engine/entity/Entity.h"
#include "engine/entity/EntityPtrCodec.h"
#include "engine/entity/MorvaneScene.h"
#include "engine/math/testing/MathAssertions.h"
#include "engine/reflect/RTTIBuilder.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"

namespace morvane {
namespace {

/// What happened to which component: + enabled, - disabled, ~ deleted.
std::string g_events;

class Light : public Component {
    MORVANE_RTTI_OBJECT(Light, Component);
};
MORVANE_REFLECT(Light, "Light") {}

class Lamp : public Light {
    MORVANE_RTTI_OBJECT(Lamp, Light);

    explicit Lamp(char letter) : m_letter(letter) {}
    ~Lamp() override { g_events += {'~', m_letter}; }

    // Starts as a no-op because `onDisable` calls it unconditionally, and calling an empty
    // `std::function` throws.
    std::function<void()> whenDisabled = [] {};

private:
    void onEnable() override { g_events += {'+', m_letter}; }
    void onDisable() override {
        g_events += {'-', m_letter};
        whenDisabled();
    }

    char m_letter;
};
MORVANE_REFLECT(Lamp, "Lamp") {}

class Entities : public testing::Test {
protected:
    // The string outlives the fixture, so whatever lamps wrote after a test's last `takeEvents`
    // would otherwise show up in the next one.
    Entities() { g_events.clear(); }

    Entity& childOf(Entity& parent) {
        Entity& child = scene.createEntity("child");
        child.setParent(&parent, ReparentMode::KeepLocalPose);
        return child;
    }
    static Lamp& addLamp(Entity& entity, char letter) {
        return static_cast<Lamp&>(entity.addComponent(std::make_unique<Lamp>(letter)));
    }
    static std::string takeEvents() { return std::exchange(g_events, {}); }

    // Must stay declared before `root`, whose initialiser uses it.
    MorvaneScene scene;
    Entity& root = scene.createEntity("root");
};

TEST_F(Entities, AbsolutePosesFollowEveryAncestor) {
    Entity& grandchild = childOf(childOf(root));
    grandchild.setPosition({1, 0, 0});
    EXPECT_EQ(grandchild.absPose().position, Vec3(1, 0, 0));
    const uint64_t version = grandchild.transformVersion();

    root.setPose({quatFromEulerDegrees({0, 0, 90}), {0, 0, 5}, 2});
    EXPECT_NE(grandchild.transformVersion(), version);
    // The grandchild's (1, 0, 0) is scaled to (2, 0, 0), turned about Z to (0, 2, 0) and moved to
    // (0, 2, 5).
    EXPECT_TRUE(isNear(transformPoint(grandchild.absMatrix(), Vec3()), Vec3(0, 2, 5), 1e-5f));
    EXPECT_TRUE(isNear(transformPoint(grandchild.absInverseMatrix(), Vec3(0, 2, 5)), Vec3(), 1e-5f));
    EXPECT_EQ(grandchild.depth(), 2);

    // Making a descendant the parent would close a loop, so the call asserts and leaves the root
    // without a parent.
    const test::ExpectAssertion expected{"its own ancestor"};
    root.setParent(&grandchild, ReparentMode::KeepLocalPose);
    EXPECT_EQ(root.parent(), nullptr);
}

TEST_F(Entities, APositionFarFromItsParentIsToldAtItsNextChange) {
    const test::LogCapture log;
    root.setPosition({2'000'000, 0, 0});
    EXPECT_FALSE(log.contains("big pos"));
    // The scale has nothing to do with the position; any further change serves to report the
    // position set before it.
    root.setScale(2);
    EXPECT_EQ(log.count("[I]: big pos"), 1);
}

TEST_F(Entities, ReparentingKeepsWhatItsModeSays) {
    root.setPose({Quat(), {10, 0, 0}, 2});
    // The root sits at x = 10 with scale 2 and the entity at x = 1. Its absolute x stays 1,
    // becomes 10 + 2 * 1 = 12 with the local pose kept, or is the root's own 10 after a reset.
    const std::pair<ReparentMode, float> cases[] = {
        {ReparentMode::KeepAbsolutePose, 1}, {ReparentMode::KeepLocalPose, 12}, {ReparentMode::ResetPose, 10}};
    for (const auto& [mode, x] : cases) {
        Entity& entity = scene.createEntity("moved");
        entity.setPosition({1, 0, 0});
        entity.setParent(&root, mode);
        EXPECT_FLOAT_EQ(entity.absPose().position.x, x);
    }
}

TEST_F(Entities, ActivityReachesTheComponentsOfAllActiveDescendants) {
    Entity& sleeping = childOf(root);
    sleeping.setActive(false);
    addLamp(sleeping, 's');
    addLamp(childOf(childOf(root)), 'c');
    addLamp(root, 'a');
    Lamp& b = addLamp(root, 'b');
    // No `+s`: a component added under an inactive entity stays disabled.
    EXPECT_EQ(takeEvents(), "+c+a+b");

    root.setActive(false);
    EXPECT_EQ(takeEvents(), "-a-b-c");
    // Switched off while its entity is inactive, `b` logs nothing, yet it stays off when the root
    // comes back. The registry then counts only `a` and `c`.
    b.setActive(false);
    root.setActive(true);
    EXPECT_EQ(takeEvents(), "+a+c");
    EXPECT_EQ(scene.componentRegistry().components(Lamp::rttiClass()).size(), 2u);
}

TEST_F(Entities, DeactivationSurvivesHandlersThatEditTheComponents) {
    Lamp& a = addLamp(root, 'a');
    Lamp& b = addLamp(root, 'b');
    addLamp(root, 'c');
    // Runs in the middle of the root's deactivation. `b` is disabled at once but deleted at the
    // flush, and `d` is enabled on arrival, so the same pass still has to reach it after `c`.
    a.whenDisabled = [&] {
        root.removeComponent(b);
        addLamp(root, 'd');
    };
    takeEvents();
    root.setActive(false);
    scene.flushDeferredDeletes();
    EXPECT_EQ(takeEvents(), "-a-b+d-c-d~b");
}

TEST_F(Entities, SubscribersHearOfSubclassesAndOfWhatIsAlreadyThere) {
    Lamp& early = addLamp(root, 'a');
    // Subscribing replays the lamp that is already enabled, hence the first "(in)". For `b` the
    // subscriber runs before `onEnable`; on removal it runs after `onDisable`.
    scene.componentRegistry().subscribeAdded(Light::rttiClass(), [](Component&) { g_events += "(in)"; });
    scene.componentRegistry().subscribeRemoved(Light::rttiClass(), [](Component&) { g_events += "(out)"; });
    addLamp(root, 'b');
    early.setActive(false);
    EXPECT_EQ(takeEvents(), "+a(in)(in)+b-a(out)");
}

TEST_F(Entities, DestructionTakesChildrenFirstAndDeletesAtTheFlush) {
    Entity& parent = childOf(root);
    addLamp(parent, 'p');
    addLamp(childOf(parent), '1');
    addLamp(childOf(parent), '2');
    takeEvents();

    // `destroyEntity` clears the handle it is given. The second call meets an entity already
    // destroyed and adds no events, while the observer holds on until the flush deletes the
    // object.
    EntityPtr handle = &parent, second = &parent;
    const EntityPtr observer = &parent;
    scene.destroyEntity(handle);
    scene.destroyEntity(second);
    EXPECT_TRUE(!handle && !second && observer);
    EXPECT_EQ(scene.findEntity(observer->id()), nullptr);
    EXPECT_TRUE(root.children().empty());
    EXPECT_EQ(takeEvents(), "-1-2-p");

    scene.flushDeferredDeletes();
    EXPECT_EQ(takeEvents(), "~1~2~p");
    EXPECT_FALSE(observer);
}

TEST_F(Entities, ArchivesHoldTheLocalTransformAndTheParent) {
    Entity& original = childOf(root);
    original.setPose({quatFromEulerDegrees({10, 20, 30}), {1, 2, 3}, 1});
    YAMLArchiveWriter writer(YamlMode::TopLevelObject);
    writer.write(original);
    const std::string text = writer.finish();
    EXPECT_THAT(text, testing::Not(testing::ContainsRegex("Scale|Pose|Orientation")));

    Entity& copy = scene.createEntity("copy");
    ASSERT_TRUE(YAMLArchiveReader(text, YamlMode::TopLevelObject).read(copy));
    EXPECT_TRUE(isNear(copy.pose(), original.pose(), 1e-5f));
    EXPECT_EQ(copy.parent(), &root);
}

TEST_F(Entities, AHandleReadBeforeItsEntityExistsFindsItLater) {
    BinaryArchiveWriter writer;
    // A handle is stored as a 64-bit id, with -1 for none. Two are written, so the third read
    // fails for lack of bytes.
    writer.write(int64_t{77});
    writer.write(int64_t{-1});
    const auto bytes = writer.takeBytes();
    BinaryArchiveReader reader(bytes, kCurrentArchiveVersion);
    EntityPtr early, none = &root;
    ASSERT_TRUE(reader.read(early) && reader.read(none));
    EXPECT_TRUE(!early && !none);
    EXPECT_FALSE(reader.read(none));

    // Creating an entity with id 77 is enough for the handle read earlier to resolve.
    Entity& late = scene.createEntity("late", 77);
    EXPECT_EQ(early.get(), &late);
}

} // namespace
} // namespace morvane
