/*
 * Registers the sample classes under the names that archives store, and builds the object that the
 * round-trip tests write. The tests spell these names and the resulting text out literally, so
 * renaming or reordering attributes changes what they expect.
 */
#include "engine/reflect/tests/Samples.h"

#include "engine/reflect/RTTIBuilder.h"

namespace morvane::test {

MORVANE_REFLECT(Layer, "Layer") {
    type.value("Name", &Layer::name);
    type.value("Finish", &Layer::finish);
}

MORVANE_REFLECT(Shape, "Shape") {
    type.alias("OldShape");
    // Four sides are left out of the text: a default Shape writes no "Sides", one with five writes
    // "Sides: 5".
    type.value("Sides", &Shape::sides).omitIfDefault(4).range(3, 12);
    // The archive holds twice the radius, because both directions go through the methods:
    // "Diameter: 6" gives a radius of 3.
    type.accessor("Diameter", &Shape::diameter, &Shape::setDiameter);
    // Left out when writing, yet still accepted when reading and still copied by a clone.
    type.value("Selected", &Shape::selected).flags(AttributeFlag::NotSaved);
    // With no getter this is never written; it takes in a "Name" found in a text.
    type.setOnly<std::string>("Name", [](Shape& shape, std::string name) { shape.legacyName = std::move(name); });
    type.removed<Vec3>("Centre");
}

MORVANE_REFLECT(Star, "Star") {
    // Unknown attributes and unreadable values are logged and skipped. This covers inherited
    // attributes too, such as "Centre".
    type.lenientRead();
    type.value("Spikes", &Star::spikes);
}

MORVANE_REFLECT(Everything, "Everything") {
    type.value("flag", &Everything::flag);
    type.value("byte", &Everything::byte);
    type.value("number", &Everything::number);
    type.value("large", &Everything::large);
    type.value("negative", &Everything::negative);
    type.value("real", &Everything::real);
    type.value("texts", &Everything::texts);
    type.value("wide", &Everything::wide);
    type.value("size", &Everything::size);
    type.value("turn", &Everything::turn);
    type.value("pose", &Everything::pose);
    type.value("path", &Everything::path);
    type.value("hsv", &Everything::hsv);
    type.value("palette", &Everything::palette);
    type.value("blob", &Everything::blob);
    type.value("active", &Everything::active);
    type.value("absent", &Everything::absent);
    type.value("layers", &Everything::layers);
    type.value("weights", &Everything::weights);
    type.value("byId", &Everything::byId);
}

Everything Everything::filled() {
    Everything all;
    all.flag = true;
    all.byte = 200;
    all.number = -7;
    all.large = UINT64_MAX;
    all.negative = INT64_MIN;
    all.real = 0.1f;
    // Unquoted, many of these would read as something else: a null, a tag, a comment, a list or a
    // key with a value.
    all.texts = {"", "~", "null", "@at", "a: b # c", " padded ", "two\nlines", "größe", "!tag", "[1, 2]"};
    // The last character lies beyond 16 bits and takes two code units, so the string has four.
    all.wide = u"w\u00E9\U0001F600";
    all.size = {1920, -1};
    all.turn = {0.5f, -0.5f, 0.25f, 0};
    all.pose = {.rotation = {0, 1, 0, 0}, .position = {1, 2, 3}, .scale = 2};
    all.path = Path(PathRoot::RawExternal, "/home/a user/what? [1], really.zelt");
    all.hsv = {0.25f, 0.5f, 1};
    all.palette = {{1, 0, 0, 1}, {0, 0.5f, 0, 0}};
    all.blob = {0, 0xC8, 0xFF};
    all.active = Layer{.name = "top", .finish = Finish::Gloss};
    // The default is 1, so here the empty state is the one that differs.
    all.absent.reset();
    all.layers = {{.name = "base"}, {.name = "coat", .finish = Finish::Metal}};
    all.weights = {{"heavy", kInfinity}, {"light", -1e-20f}};
    all.byId = {{-3, {.name = "third"}}};
    return all;
}

} // namespace morvane::test
