/*
 * Checks the reflection layer without an archive: values boxed in Any, classes looked up in the
 * registry, and attributes that read, write, copy and compare. The classes under test come from
 * Samples.h, and their registration has already run when a test begins. The tests share one
 * registry, so an alias that one of them adds stays there for those that run after it.
 */
#include "engine/reflect/RTTIRegistry.h"
#include "engine/reflect/RTTITypedAttribute.h"
#include "engine/reflect/tests/Samples.h"
#include "tests/support/ExpectAssertion.h"

#include <gmock/gmock.h>

namespace morvane::test {
namespace {

using testing::HasSubstr;
using testing::ThrowsMessage;

TEST(Any, CastsOnlyToTheExactTypeAndNamesBothOtherwise) {
    Any star = Star();
    EXPECT_EQ(any_cast<Star>(star).spikes, 5);
    EXPECT_EQ(star.valueClass(), &Star::rttiClass());
    // An int is no reflected class, so its Any has a value but no class to report.
    EXPECT_EQ(Any(1).valueClass(), nullptr);
    // Star derives from Shape, yet a cast to the base is refused: the held type has to match
    // exactly.
    EXPECT_THROW(any_cast<Shape>(star), bad_any_cast);
    EXPECT_THAT([] { any_cast<bool>(Any()); },
                ThrowsMessage<bad_any_cast>(HasSubstr("Attempted to any_cast from void to bool")));
}

TEST(Any, CopiesAreIndependentAndMoveOnlyValuesRefuseThem) {
    Any first = std::string("a");
    const Any second = first;
    any_cast<std::string>(first) = "b";
    EXPECT_EQ(any_cast<std::string>(second), "a");

    using MoveOnly = std::vector<std::unique_ptr<int>>;
    const Any owner = MoveOnly(2);
    // The refusal comes at run time, when the copy is tried. Both sides keep what they held: two
    // pointers in `owner`, "b" in `first`.
    EXPECT_THAT([&] { first = owner; }, ThrowsMessage<AnyCloneException>(HasSubstr("unique_ptr")));
    EXPECT_EQ(any_cast<MoveOnly>(owner).size(), 2u);
    EXPECT_EQ(any_cast<std::string>(first), "b");
}

TEST(Reflection, ClassesAreKnownFromStartUpByNameAliasAndType) {
    const RTTIRegistry& registry = RTTIRegistry::instance();
    const RTTIClass* star = registry.findByName("Star");
    const RTTIClass* shape = registry.findByName("OldShape");
    ASSERT_TRUE(star && shape);
    EXPECT_EQ(shape, registry.findByType(typeid(Shape)));
    // Lookup by name respects case.
    EXPECT_EQ(registry.findByName("star"), nullptr);

    EXPECT_TRUE(star->isA(RTTIObject::rttiClass()));
    EXPECT_FALSE(shape->isA(*star));
    // A further sample class derived directly from Shape would have to be listed here too.
    EXPECT_THAT(shape->derived(), testing::ElementsAre(star));
    // Inherited attributes come first in a derived class, in the base's order. Below, "Sides" is
    // found through Star but still belongs to Shape.
    EXPECT_THAT(star->attributes().first(shape->attributes().size()), testing::ElementsAreArray(shape->attributes()));
    EXPECT_EQ(&star->findAttribute("Sides")->ownerClass(), shape);
    EXPECT_EQ(&star->create()->getSuperRTTIClass(), shape);
    EXPECT_FALSE(Layer::rttiClass().hasFactory());
}

TEST(Reflection, AnAliasAddedByTheClassNameFindsTheClassAndIsAcceptedAsItsStoredName) {
    RTTIRegistry& registry = RTTIRegistry::instance();
    const RTTIClass& layer = Layer::rttiClass();
    {
        // The alias is copied: the caller's text may go.
        std::string alias = "Sheet";
        registry.addAlias("Layer", alias);
        alias = "Other";
    }
    EXPECT_EQ(registry.findByName("Sheet"), &layer);
    EXPECT_THAT(layer.aliases(), testing::ElementsAre("Sheet"));
    EXPECT_TRUE(layer.acceptsStoredName("Sheet"));
    EXPECT_FALSE(layer.acceptsStoredName("OldShape"));
    EXPECT_THAT(Shape::rttiClass().aliases(), testing::ElementsAre("OldShape"));

    // An unknown class is reported once, and its alias is not stored.
    const ExpectAssertion unknown("No class Leaf to call Page", 1);
    registry.addAlias("Leaf", "Page");
    EXPECT_EQ(registry.findByName("Page"), nullptr);
}

TEST(Reflection, ACloneTakesTheCopyableAttributesOnly) {
    Star star;
    star.spikes = 7;
    star.radius = 3;
    star.selected = true;
    star.legacyName = "set only";
    // Cloning through the base still gives a Star. "Selected" is copied although it is not saved,
    // while "Name" has no getter to copy from, so `legacyName` stays empty.
    const std::unique_ptr<RTTIObject> object = static_cast<Shape&>(star).clone();
    const Star& copy = dynamic_cast<Star&>(*object);
    EXPECT_EQ(copy.spikes, 7);
    EXPECT_EQ(copy.radius, 3);
    EXPECT_TRUE(copy.selected);
    EXPECT_EQ(copy.legacyName, "");
}

TEST(Reflection, AttributesMoveValuesThroughAny) {
    Shape shape;
    const auto& diameter =
        dynamic_cast<const RTTI_TypedAttribute<float>&>(*Shape::rttiClass().findAttribute("Diameter"));
    // The setter halves the diameter, so 10 becomes a radius of 5. The int 20 is then refused, as
    // the attribute holds a float, and the radius stays 5.
    diameter.setFromAny(shape, 10.0f);
    EXPECT_THROW(diameter.setFromAny(shape, 20), bad_any_cast);
    EXPECT_EQ(shape.radius, 5);
    EXPECT_EQ(any_cast<float>(diameter.getAsAny(shape)), 10);
    // The value is computed from the radius, so there is no stored diameter to hand out for
    // changing.
    EXPECT_THROW(diameter.getMutableValue(shape), std::runtime_error);

    const ExpectAssertion expected("Cannot get value of removed attribute.", 1);
    Shape::rttiClass().findAttribute("Centre")->getAsAny(shape);
}

TEST(Reflection, ObjectsDifferWhenAnyOneAttributeDoes) {
    const Everything filled = Everything::filled();
    EXPECT_TRUE(filled == Everything::filled());
    for (const RTTIAttribute* attribute : Everything::rttiClass().attributes()) {
        Everything other = filled;
        // The source comes first, the target second. One attribute at a time falls back to its
        // default, and that alone has to break equality.
        attribute->copyValue(Everything(), other);
        EXPECT_FALSE(other == filled) << attribute->name();
    }
}

} // namespace
} // namespace morvane::test
