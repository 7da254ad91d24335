/*
 * Checks how a composition orders, starts, updates and stops its systems, and how the directory
 * cache publishes listings. Recording systems append a sign and their letter to a global string at
 * each hook, so one comparison covers both which hooks ran and in what order. Tests add systems to
 * the composition, start it with an explicit list of dependency edges or with the program's
 * declared ones, then stop it, which destroys the systems. The cache is driven by hand, without a
 * composition, by pumping the main thread.
 */
#include <gmock/gmock.h>

#include "engine/core/PendingFile.h"
#include "engine/core/async/MainThread.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/entity/DirectoryCacheSystem.h"
#include "engine/entity/Entity.h"
#include "engine/entity/MorvaneScene.h"
#include "engine/entity/SystemComposition.h"
#include "engine/reflect/RTTIBuilder.h"
#include "engine/reflect/RTTIRegistry.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"

namespace morvane {

namespace {

using test::ExpectAssertion;

/// What happened to which system: + started, - stopped, ~ destroyed, ! updated, ? asked whether it may quit.
std::string g_events;

// `Self` is the type under which the system is looked up. The flags are set on the instance before
// the start and steer what the hooks answer.
template <char Letter, class Self>
struct Recording : System<Self> {
    ~Recording() override { record('~'); }
    bool isEnabled() const override { return enabled; }
    bool _onAddedToScene() override {
        record('+');
        // The scene and the instance pointer are both in place before a system is told that it was
        // added.
        EXPECT_TRUE(this->scene() && Self::instance() == this);
        return starts;
    }
    void _onRemovedFromScene() override { record('-'); }
    void _onUpdate(float) override { record('!'); }
    bool _onStop() override {
        record('?');
        return ready;
    }
    static void record(char event) { g_events += {event, Letter}; }

    bool enabled = true;
    bool starts = true;
    bool ready = true;
};

struct A : Recording<'A', A> {};
struct B : Recording<'B', B> {};
struct C : Recording<'C', C> {};
struct D : Recording<'D', D> {};
// Stands in for `D`: it records under D's letter, meets dependencies on `D` and is what `find<D>`
// returns.
struct ImplementsD : System<ImplementsD, D> {};
// Not a system, so edges lead through it: whoever depends on it takes over its dependencies.
struct Owned {};

template <class Dependent, class Dependency>
SystemDependency strong() {
    return makeSystemDependency<Dependent, Dependency>(true);
}
template <class Dependent, class Dependency>
SystemDependency weak() {
    return makeSystemDependency<Dependent, Dependency>(false);
}

} // namespace

// Kept out of the unnamed namespace so that its printed name has no such qualifier; the test for
// missing systems looks for "for RenderDeviceSystem".
struct RenderDeviceSystem : Recording<'R', RenderDeviceSystem> {};

namespace {

// By name alone this would start before the render device. The strong declaration below turns that
// round, but only in a composition started without a list of its own.
struct Declaring : Recording<'X', Declaring> {};
const DependsOn<Declaring, RenderDeviceSystem> declaredStrong;
const Uses<Declaring, A> declaredWeak;

class Composition : public testing::Test {
protected:
    Composition() { g_events.clear(); }

    template <class... Systems>
    void add() {
        (composition.add<Systems>(), ...);
    }
    // Passes a list even when it is empty, which keeps the program's own declarations out of these
    // tests.
    CompositionResult start(const std::vector<SystemDependency>& declarations = {}) {
        return composition.start(scene, declarations);
    }

    // Declared before the composition, so it is destroyed after it.
    MorvaneScene scene;
    SystemComposition composition;
};

TEST_F(Composition, StrongDependenciesStartFirstAndTiesGoByName) {
    // A system freed by the one just started goes ahead of those ready earlier: with `C` and `D`
    // waiting on `A`, both start before `B`. Weak edges impose no order, so a weak cycle is
    // harmless. `A` needing `Owned`, which needs `C`, puts `A` after `C`. When nothing in the
    // composition depends on `Owned`, its need for `Declaring` is ignored.
    const std::pair<std::vector<SystemDependency>, const char*> cases[] = {
        {{}, "+A+B+C+D+R"},
        {{strong<A, B>(), strong<B, C>(), strong<C, D>()}, "+D+C+B+A+R"},
        {{strong<D, A>(), strong<C, A>()}, "+A+C+D+B+R"},
        {{strong<A, B>(), strong<A, D>(), weak<A, D>()}, "+B+C+D+A+R"},
        {{weak<A, B>(), weak<B, A>()}, "+A+B+C+D+R"},
        {{strong<A, Owned>(), strong<Owned, C>(), weak<Owned, A>()}, "+B+C+A+D+R"},
        {{strong<Owned, Declaring>()}, "+A+B+C+D+R"},
        // The render device frees what waits on it, which starts before the systems that were ready earlier.
        {{strong<A, RenderDeviceSystem>()}, "+B+C+D+R+A"},
    };
    for (const auto& [declarations, order] : cases) {
        // Destroys the systems of the case before, so that the same types can be added again; the
        // events of that are then dropped.
        composition.stop();
        g_events.clear();
        // Added out of name order, so that the order of adding cannot pass for the sorted one.
        add<C, ImplementsD, A, RenderDeviceSystem, B>();
        EXPECT_EQ(start(declarations), CompositionResult::Success);
        EXPECT_EQ(g_events, order);
    }
    EXPECT_EQ(composition.find<D>(), ImplementsD::instance());
}

TEST_F(Composition, SystemsRunInStartOrderAndEndInReverse) {
    add<Declaring, RenderDeviceSystem>();
    composition.add<A>().ready = false;
    // A disabled system gets an instance and the shared state, but is not started, updated, asked
    // or stopped. It is still destroyed in its place, between `R` and `A`.
    composition.add<B>().enabled = false;
    EXPECT_EQ(A::instance(), nullptr);
    ASSERT_EQ(composition.start(scene), CompositionResult::Success);
    EXPECT_NE(B::instance(), nullptr);
    EXPECT_TRUE(A::instance()->sharedState() && A::instance()->sharedState() == B::instance()->sharedState());

    composition.update(0.1f);
    // `A` refuses first, yet `R` and `X` are asked as well. The stop then runs in two passes: all
    // removals, then all destructions.
    EXPECT_FALSE(composition.readyToQuit());
    composition.stop();
    EXPECT_EQ(g_events, "+A+R+X!A!R!X?A?R?X-X-R-A~X~R~B~A");
    EXPECT_TRUE(!A::instance() && !B::instance());
}

TEST_F(Composition, ACycleStartsNothing) {
    add<A, B>();
    const ExpectAssertion expected{"There is a dependency cycle."};
    // The cycle runs through a plain object. It is found before the first start, so `stop`
    // destroys both systems without removing them from the scene.
    EXPECT_EQ(start({strong<A, Owned>(), strong<Owned, A>()}), CompositionResult::DependencyCycle);
    EXPECT_EQ(A::instance(), nullptr);
    composition.stop();
    EXPECT_EQ(g_events, "~B~A");
}

TEST_F(Composition, EveryMissingSystemIsReportedHoweverWeakTheNeed) {
    add<A>();
    const ExpectAssertion each{"Composition is missing an instance for", 2};
    const ExpectAssertion summary{"Composition is missing instances.", 1};
    // `B` is missed directly and the render device through `Owned`, both over weak edges. Each
    // gets its own message, followed by one summary.
    EXPECT_EQ(start({weak<A, B>(), strong<A, Owned>(), weak<Owned, RenderDeviceSystem>()}),
              CompositionResult::MissingInstances);
    EXPECT_THAT(each.messages(),
                testing::ElementsAre(testing::EndsWith("::B"), testing::HasSubstr("for RenderDeviceSystem")));
    EXPECT_EQ(g_events, "");
}

TEST_F(Composition, AFailedStartLeavesTheEarlierSystemsToBeStopped) {
    add<A, C>();
    B& failing = composition.add<B>();
    // `A` is running when `B` fails and `C` is never reached. Only `A` is removed from the scene,
    // but all three are destroyed.
    failing.starts = false;
    const test::LogCapture log;
    EXPECT_EQ(start(), CompositionResult::SystemFailed);
    EXPECT_EQ(failing.scene(), nullptr);
    EXPECT_EQ(log.count(":: Start"), 3);
    EXPECT_TRUE(log.contains("B failed to add to scene"));
    composition.stop();
    EXPECT_EQ(g_events, "+A+B-A~C~B~A");
}

namespace {

class Wheel : public Component {
    MORVANE_RTTI_OBJECT(Wheel, Component);
};
MORVANE_REFLECT(Wheel, "Wheel") {}

/// Counts the wheels of the scene through the registry it was given before its start.
struct WheelCounter : System<WheelCounter> {
    void _setComponentRegistry(IComponentRegistry* given) override { registry = given; }
    bool _onAddedToScene() override {
        // The handler holds `this`, so it must not be called once the counter is gone. The test
        // deactivates the cart before it stops the composition.
        registry->subscribeAdded(Wheel::rttiClass(), [this](Component&) { ++wheels; });
        registry->subscribeRemoved(Wheel::rttiClass(), [this](Component&) { --wheels; });
        return true;
    }

    IComponentRegistry* registry = nullptr;
    int wheels = 0;
};

} // namespace

TEST_F(Composition, ASystemHearsOfTheScenesComponentsThroughTheRegistryItIsGiven) {
    Entity& cart = scene.createEntity("cart");
    cart.addComponent(std::make_unique<Wheel>());
    WheelCounter& counter = composition.add<WheelCounter>();
    ASSERT_EQ(start(), CompositionResult::Success);
    EXPECT_EQ(counter.registry, &scene.componentRegistry());
    // This wheel is older than the subscription, which reports it all the same.
    EXPECT_EQ(counter.wheels, 1);

    Component& spare = cart.addComponent(std::make_unique<Wheel>());
    EXPECT_EQ(counter.wheels, 2);
    cart.removeComponent(spare);
    // Deactivating an entity counts as removal for subscribers: the count goes from 2 to 1 with
    // the spare wheel and to 0 here.
    cart.setActive(false);
    EXPECT_EQ(counter.wheels, 0);
    composition.stop();
}

TEST_F(Composition, AnEdgeToWhatIsNoSystemIsDowngraded) {
    add<A>();
    const ExpectAssertion expected{"Downgrading edge type."};
    // Written out by hand to claim that `Owned` is a system. The edge is then treated as one to an
    // object, so no instance is missed and the start succeeds.
    EXPECT_EQ(start({{typeid(A), typeid(Owned), true, DependencyEdgeType::ToSystem}}), CompositionResult::Success);
}

TEST(DirectoryCache, PublishesOnTheMainThreadAndOnlyChanges) {
    markMainThread();
    const AsyncPoolScope pool;
    const Path folder(PathRoot::TempDirectory, "listed");
    // The nested files are there to create the directories `sub` and `.secret`.
    for (const char* file : {"a.txt", ".hidden", "sub/x", ".secret/x"}) {
        ASSERT_TRUE(replaceFile(folder / file, "").ok());
    }

    const auto created = RTTIRegistry::instance().findByName("DirectoryCacheSystem")->create();
    auto& cache = dynamic_cast<DirectoryCacheSystem&>(*created);
    auto& listing = cache.listing(folder);
    int notifications = 0;
    // Adds 1 only on the main thread, so a notification from another thread would leave the count
    // short.
    listing.subscribe([&](const auto&) { notifications += isMainThread(); });
    const auto refreshTwice = [&] {
        for (int i = 0; i < 2; ++i) {
            cache.markDirty(folder);
            cache._onUpdate(0);
        }
        // Results are published by the main thread, which has not been pumped yet, so the cache
        // must still report itself busy.
        EXPECT_FALSE(cache._onStop());
        pumpMainThreadUntil([&] { return cache._onStop(); });
    };

    EXPECT_FALSE(cache.isLoaded(folder));
    refreshTwice();
    EXPECT_TRUE(cache.isLoaded(folder));
    // Directories come first and their contents are left out. A hidden file is listed, a hidden
    // directory is not.
    EXPECT_EQ(listing.get(), (std::vector{folder / "sub", folder / ".hidden", folder / "a.txt"}));
    // Two refreshes found the same content, so only the first one notified.
    EXPECT_EQ(notifications, 1);

    (folder / "a.txt").deleteFile();
    refreshTwice();
    EXPECT_EQ(listing.get().size(), 2u);
    EXPECT_EQ(notifications, 2);
}

} // namespace
} // namespace morvane
