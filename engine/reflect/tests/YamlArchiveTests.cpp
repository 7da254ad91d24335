/*
 * Runs the YAML writer and reader against each other and against texts written by hand. Round
 * trips write a value with toYaml and read it back in a matching mode; single forms go through
 * readValue, and longer lists through one reader whose cursor moves on after each successful read.
 * Expected reports are caught by an ExpectAssertion or a LogCapture, which has to exist before the
 * call that causes them. Tags that yield a value of their own are registered before the tests run.
 */
#include "engine/reflect/SerializationContextPacket.h"
#include "engine/reflect/tests/Samples.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace morvane::test {
namespace {

// Reads one value by making the text the single item of a block list, which is what container mode
// reads from. A refused value gives nullopt. Passing an older version selects the layout of that
// time.
template <class T>
std::optional<T> readValue(std::string_view yaml, int version = kCurrentArchiveVersion) {
    YAMLArchiveReader reader("- " + std::string(yaml), YamlMode::Container, version);
    T value{};
    return reader.read(value) ? std::make_optional(value) : std::nullopt;
}

TEST(YamlArchive, EveryKindOfValueSurvivesInEveryMode) {
    for (const YamlMode mode : {YamlMode::Container, YamlMode::Object, YamlMode::TopLevelObject}) {
        const std::string text = toYaml(Everything::filled(), mode);
        Everything read;
        EXPECT_TRUE(YAMLArchiveReader(text, mode, kCurrentArchiveVersion).read(read)) << text;
        // Comparing the objects is not enough to find a fault, so a failure prints the text
        // written first and the text of what was read.
        EXPECT_TRUE(read == Everything::filled()) << text << toYaml(read, mode);
    }
}

TEST(YamlArchive, AnyTextSurvivesInBlockAndInFlowStyle) {
    const std::string_view pieces[] = {"",   "a",  " ",  "?",  ":",   "-",   ",",    "#",      "[",   "}",
                                       "'",  "\"", "\\", "%",  "&",   "*",   "|",    "`",      "~",   "é",
                                       "\t", "\r", "\n", "\1", "---", "...", "Null", "\u0085", "\xe9"};
    for (const std::string_view first : pieces) {
        for (const std::string_view second : pieces) {
            // With nothing around them the pieces stand at the start and end of the text, where
            // YAML gives many characters a special meaning; between two "x" they stand inside it.
            // The 29 pieces make 29 * 29 * 2 = 1682 texts.
            for (const std::string_view around : {"", "x"}) {
                using Texts = std::map<std::string, std::optional<std::string>>;
                const std::string text = fmt::format("{0}{1}{2}{0}", around, first, second);
                // The same text is a block key and, since an optional is written as a flow list of
                // at most one item, a flow item.
                const Texts written{{text, text}};
                Texts read;
                YAMLArchiveReader(toYaml(written), YamlMode::Object).read(read);
                EXPECT_EQ(read, written) << toYaml(written);
                // A list of texts is a block sequence.
                const std::map<std::string, std::vector<std::string>> listed{{"texts", {text, text}}};
                std::map<std::string, std::vector<std::string>> readList;
                YAMLArchiveReader(toYaml(listed), YamlMode::Object).read(readList);
                EXPECT_EQ(readList, listed) << toYaml(listed);
            }
        }
    }
}

TEST(YamlArchive, TextsLongerThanASimpleKeySurviveAsKeysItemsAndValues) {
    // YAML limits a simple key to 1024 characters, and all three texts are longer. The second ends
    // in a byte that is not valid UTF-8, the third consists of comment signs.
    for (const std::string& text : {std::string(2000, 'a'), std::string(1500, 'b') + "\xe9", std::string(1100, '#')}) {
        const std::map<std::string, std::vector<std::string>> listed{{text, {text}}};
        std::map<std::string, std::vector<std::string>> readList;
        YAMLArchiveReader(toYaml(listed), YamlMode::Object).read(readList);
        EXPECT_TRUE(readList == listed) << text.size();
        const std::map<std::string, std::string> valued{{"key", text}};
        std::map<std::string, std::string> readValue;
        YAMLArchiveReader(toYaml(valued), YamlMode::Object).read(readValue);
        EXPECT_TRUE(readValue == valued) << text.size();
    }
}

TEST(YamlArchive, WritesTheStoredForms) {
    Shape shape;
    // The diameter is a third, written with seven digits. Four sides are the default and
    // "Selected" is not saved, so neither appears although `selected` is set.
    shape.radius = 1.0f / 6;
    shape.selected = true;
    EXPECT_EQ(toYaml(shape), "Diameter: 0.3333333\n");
    shape.sides = 5;
    EXPECT_EQ(toYaml(shape, YamlMode::Object), "Shape:\n    Sides: 5\n    Diameter: 0.3333333\n");

    const std::string text = toYaml(Everything::filled());
    // Each piece is searched for on its own, so the rest of the text may change. In a pose the
    // position comes before the rotation, and the scale is written three times.
    for (const char* line :
         {"flag: true\nbyte: 200\n", "real: 0.1\n", "pose: [[1, 2, 3], [0, 1, 0, 0], [2, 2, 2], 0]\n",
          "blob: [0, 200, 255]\n", "absent: []\n", "palette:\n    -   [1, 0, 0, 1]\n",
          "active: [{Layer: {Name: top, Finish: Gloss}}]\n", "path: [RawExternal, ",
          "byId:\n    -3:\n        Layer:\n            Name: third\n", "heavy: .inf\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;

    // The two reports are for Finish 9 and for the unnamed value 1 further down. Writing goes on
    // after each, with the number put in place of a name.
    const ExpectAssertion expected("does not support writing invalid enum values", 2);
    EXPECT_EQ(toYaml(Layer{.name = "x", .finish = Finish{9}}), "Name: x\nFinish: invalid(9)\n");
    // A value inside the table that has no name is as unwritable as one beyond it.
    const EnumSerialization gap(typeid(Finish), {"Matte", "", "Metal"});
    YAMLArchiveWriter writer(YamlMode::Container);
    writer.writeEnum(gap, 1);
    // The gap does not shift the names behind it: 2 is still "Metal".
    writer.writeEnum(gap, 2);
    EXPECT_EQ(writer.finish(), "-   invalid(1)\n-   Metal\n");
}

TEST(YamlArchive, TheLeadingVersionChoosesTheLayout) {
    // An enum is a number in 1010 and a name in 1011. A nested struct names its class under
    // `__type__` in 1011 and as the key around it in 1018. The scale is one number in 1018 and
    // three in 1019, where [2,3,4] gives 2, the first. A text without a version is read like the
    // 1019 row. The refused rows mix layouts, or have a version that is out of range or no number.
    const struct {
        const char* text;
        bool readable;
    } cases[] = {
        {"_version: 1000\nactive: [{__type__: Layer, Finish: 2}]\npose: [[0,0,0], [1,0,0,0], 2, 0]", true},
        {"_version: 1010\n__type__: Everything\nactive: [{__type__: Layer, Finish: 2}]\npose: [[0,0,0], [1,0,0,0], 2, "
         "0]",
         true},
        {"_version: 1011\nactive: [{__type__: Layer, Finish: Metal}]\npose: [[0,0,0], [1,0,0,0], 2, 0]", true},
        {"_version: 1018\nactive: [{Layer: {Finish: Metal}}]\npose: [[0,0,0], [1,0,0,0], 2, 0]", true},
        {"_version: 1019\nactive: [{Layer: {Finish: Metal}}]\npose: [[0,0,0], [1,0,0,0], [2,3,4], 0]", true},
        {"active: [{Layer: {Finish: Metal}}]\npose: [[0,0,0], [1,0,0,0], [2,3,4], 0]", true},
        {"_version: 1011\nactive: [{__type__: Layer, Finish: 2}]", false},
        {"_version: 1011\nactive: [{Finish: Metal}]", false},
        {"_version: 1019\npose: [[0,0,0], [1,0,0,0], 2, 0]", false},
        {"_version: 999", false},
        {"_version: 1022", false},
        {"_version: soon", false},
    };
    for (const auto& [text, readable] : cases) {
        Everything read;
        // No version is passed, so the text's own first line decides. The readable rows have to
        // give the same values whatever their layout.
        ASSERT_EQ(YAMLArchiveReader(text, YamlMode::TopLevelObject).read(read), readable) << text;
        if (!readable) continue;
        EXPECT_EQ(read.active.value().finish, Finish::Metal) << text;
        EXPECT_EQ(read.pose.scale, 2) << text;
    }
}

TEST(YamlArchive, ReadsTheFormsThatOnlyPeopleWrite) {
    // Numbers too large for the type wrap around: 300 - 256 = 44.
    EXPECT_EQ(readValue<uint8_t>("300"), 44);
    EXPECT_EQ(readValue<int32_t>("0x10"), 16);
    EXPECT_EQ(readValue<float>("-.INF"), -kInfinity);
    // The "@" stands for the raw assets directory. YAML does not let a plain text begin with it,
    // hence the quotes.
    EXPECT_EQ(readValue<Path>("'@big/x.png'"), Path(PathRoot::RawAssetsDirectory, "big/x.png"));
    EXPECT_EQ(readValue<Path>("big/x.png"), std::nullopt);
    EXPECT_EQ(readValue<Path>("[99, x]", 1010), std::nullopt);
    // An optional is a list of no item or one, so two items are refused.
    EXPECT_EQ(readValue<std::optional<int>>("[1, 2]"), std::nullopt);
    // The tag's reader supplies the value in place of the text behind it.
    EXPECT_EQ(readValue<std::string>("!test abc"), "abc!!!!");
    EXPECT_EQ(readValue<std::string>("!wqt '@plain'"), "plain");
    // This tag yields a string, which does not fit an int, so the number is read as though the tag
    // were absent.
    EXPECT_EQ(readValue<int32_t>("!test 12"), 12) << "a tag that yields another type is ignored";
    EXPECT_EQ(readValue<std::string>("!unknown abc"), std::nullopt);
    {
        const LogCapture log;
        // Version 1010 still stores enums as numbers, so "2" is the third name.
        EXPECT_EQ(readValue<Finish>("2", 1010), Finish::Metal);
        EXPECT_EQ(readValue<Finish>("Shiny"), std::nullopt);
        const std::vector<std::string> lines = log.lines();
        // Exactly one warning is wanted. Its start and end are compared separately, so the words
        // between them are left open.
        EXPECT_EQ(std::ranges::count_if(lines,
                                        [](const std::string& line) {
                                            return line.starts_with("[W]: Yaml deserialize ") &&
                                                   line.find("Finish got unknown Shiny") != std::string::npos;
                                        }),
                  1);
    }
    // %E9 becomes a single byte that is not UTF-8 by itself, %25 a percent sign and %0D a carriage
    // return. The brackets stay text because of the quotes.
    EXPECT_EQ(readValue<std::string>("!bytes '[1] caf%E9%25%0D'"), "[1] caf\xe9%\r");
    // A damaged escape leaves the text as it stands, as any tag that yields nothing does.
    for (const char* damaged : {"50%", "5%0", "%G1", "%+1"}) {
        EXPECT_EQ(fromYamlByteText(damaged), std::nullopt) << damaged;
        EXPECT_EQ(readValue<std::string>(fmt::format("!bytes '{}'", damaged)), damaged);
    }
    // Looks just for the inserted value, so the wording of the message may change.
    EXPECT_NE(readValue<std::string>("!wqt {text: {code: Error.CannotWrite_s, value: Lid}}").value().find("Lid"),
              std::string::npos);
    const ExpectAssertion several("Multiple values not yet implemented.", 1);
    EXPECT_EQ(readValue<std::string>("!wqt {text: {code: Error.CannotWrite_s, values: [Lid, Pot]}}"), std::nullopt);
}

TEST(YamlArchive, AFailedReadLeavesTheCursorOnItsValue) {
    // Four items: four numbers, a null, a single number, and a pose with five parts where four
    // belong.
    YAMLArchiveReader reader("- [1, 2, 3, 4]\n- ~\n- 7\n- [[1, 2, 3], [0, 1, 0, 0], [5, 5, 5], 0, 9]",
                             YamlMode::Container, kCurrentArchiveVersion);
    Vec3 three;
    Vec4 four;
    Layer untouched{.name = "kept"};
    int last = 0;
    Pose pose{.scale = 2};
    // Neither a Vec3 nor a Layer fits the first item. Had one of these attempts moved the cursor,
    // the Vec4 below would meet the null instead.
    EXPECT_FALSE(reader.read(three));
    EXPECT_FALSE(reader.read(untouched));
    // The reads run from left to right, one item each. The null counts as a success and leaves the
    // Layer as it was.
    EXPECT_TRUE(reader.read(four) && reader.read(untouched) && reader.read(last));
    EXPECT_EQ(four, Vec4(1, 2, 3, 4));
    EXPECT_EQ(untouched.name, "kept");
    EXPECT_EQ(last, 7);
    // A pose with an item too many is refused, and keeps the scale that it had.
    EXPECT_FALSE(reader.read(pose));
    EXPECT_EQ(pose.scale, 2);
    // The refused pose is still the current item, so it has to be skipped before the list is done.
    EXPECT_TRUE(reader.skip() && reader.sequenceDone());
}

TEST(YamlArchive, ObjectsAcceptAliasesAndUnsavedAttributes) {
    // The alias stands in for the class name. "Selected" is read although it is never written,
    // "Name" goes through its setter, the removed "Centre" is read past, and a diameter of 6 gives
    // a radius of 3.
    const Shape shape =
        readValue<Shape>("OldShape: {Selected: yes, Name: old, Centre: [1, 2, 3], Diameter: 6}").value();
    EXPECT_TRUE(shape.selected);
    EXPECT_EQ(shape.legacyName, "old");
    EXPECT_EQ(shape.radius, 3);
    // Shows that the hook ran, and with the version given to the reader.
    EXPECT_EQ(shape.readAsVersion, kCurrentArchiveVersion);
    EXPECT_FALSE(readValue<Shape>("Layer: {}"));
    // "Spikes" belongs to the derived Star. Shape does not read leniently, so one unknown
    // attribute fails the whole object.
    EXPECT_FALSE(readValue<Shape>("Shape: {Spikes: 3}"));
}

TEST(YamlArchive, ALenientClassSkipsWhatItCannotRead) {
    const LogCapture log;
    // "Glow" does not exist and "Centre" has two numbers where a Vec3 needs three. Both are
    // skipped, and "Spikes" behind them is still read.
    EXPECT_EQ(readValue<Star>("Star: {Glow: [1], Centre: [1, 2], Spikes: 9}").value().spikes, 9);
    EXPECT_TRUE(log.contains("Unknown attribute Glow of class Star"));
    EXPECT_TRUE(log.contains("Bad value Centre of class Star"));
}

TEST(YamlArchive, PolymorphicObjectsStayWithinTheirFamily) {
    YAMLArchiveReader reader("- Star: {Spikes: 6}\n- ~\n- Everything: {}", YamlMode::Container, kCurrentArchiveVersion);
    std::unique_ptr<RTTIObject> object;
    // The stored class name decides what is created; it has to be Shape or derived from it. The
    // line below dereferences the result, so a failure must end the test here.
    ASSERT_TRUE(reader.readPolymorphic(Shape::rttiClass(), object));
    EXPECT_EQ(dynamic_cast<Star&>(*object).spikes, 6);
    // A null is a valid answer and returns true. Everything, next in the list, is no Shape and
    // returns false.
    EXPECT_TRUE(reader.readPolymorphic(Shape::rttiClass(), object));
    EXPECT_FALSE(reader.readPolymorphic(Shape::rttiClass(), object));
    EXPECT_EQ(object, nullptr);
}

TEST(YamlArchive, TextThatDoesNotParseFailsWithItsPosition) {
    const LogCapture log;
    Shape shape;
    EXPECT_FALSE(YAMLArchiveReader("Sides: 3\nDiameter: [1, }", YamlMode::TopLevelObject).read(shape));
    EXPECT_TRUE(log.contains("line 2"));
    // An empty text is an object with no attributes given, not an error.
    EXPECT_TRUE(YAMLArchiveReader("", YamlMode::TopLevelObject).read(shape));
}

TEST(YamlArchive, BoundAndEmptyResourceReferencesReadBack) {
    const Path written(PathRoot::RawAssetsDirectory, "big/clay.png");
    YAMLArchiveWriter writer(YamlMode::Container);
    writer.writeResourcePath(&written);
    // A null pointer stands for a reference to nothing. It reads back as a success with an empty
    // path, which differs from a failed read.
    writer.writeResourcePath(nullptr);
    YAMLArchiveReader reader(writer.finish(), YamlMode::Container, kCurrentArchiveVersion);
    std::optional<Path> path;
    EXPECT_TRUE(reader.readResourcePath(path) && path == written);
    // `path` still holds the first result, so the reader has to clear it.
    EXPECT_TRUE(reader.readResourcePath(path) && !path);

    // People leave out the "@": the path is taken whole, and they are told.
    const LogCapture log;
    YAMLArchiveReader bare("- big/clay.png", YamlMode::Container, kCurrentArchiveVersion);
    // A resource reference is more forgiving than a Path value, which is refused without the "@".
    EXPECT_TRUE(bare.readResourcePath(path) && path == written);
    EXPECT_EQ(log.count("[W]: ResRef paths should start with an @."), 1);
}

TEST(YamlArchive, APacketsSideTablesHaveNoTextFormButItsResourcesAndInlineAssetsDo) {
    SerializationContextPacket packet;
    // Three entries, and so three reports while writing.
    packet.stringTableEntries = {{5, "five"}, {9, "nine"}, {2, "two"}};
    ResourceType resource;
    resource.resId = 7;
    resource.typeName = "Shape";
    resource.path = Path(PathRoot::DataDirectory, "shapes/ball.png");
    resource.refCounted = true;
    packet.resourceTypes.push_back(resource);
    packet.inlineAssets[0].extension = "png";
    packet.inlineAssets[0].assetData = {1, 2, 3};

    std::string text;
    {
        // The inner scope ends the expectation before reading starts, so the three reports have to
        // come from the writer.
        const ExpectAssertion refused("Serialization to text archives is not supported.", 3);
        text = toYaml(packet);
    }
    SerializationContextPacket read;
    // Left over on purpose: reading must replace the list, not add to it.
    read.stringTableEntries = {{1, "stale"}};
    ASSERT_TRUE(YAMLArchiveReader(text, YamlMode::TopLevelObject, kCurrentArchiveVersion).read(read)) << text;
    EXPECT_TRUE(read.stringTableEntries.empty());
    ASSERT_EQ(read.resourceTypes.size(), 1u);
    EXPECT_EQ(read.resourceTypes[0].resId, 7);
    EXPECT_EQ(read.resourceTypes[0].typeName, "Shape");
    EXPECT_EQ(read.resourceTypes[0].path, resource.path);
    EXPECT_TRUE(read.resourceTypes[0].refCounted);
    // Checked with count() first, as operator[] would create a missing entry and hide the loss.
    ASSERT_EQ(read.inlineAssets.count(0), 1u);
    EXPECT_EQ(read.inlineAssets[0].extension, "png");
    EXPECT_EQ(read.inlineAssets[0].assetData, (std::vector<uint8_t>{1, 2, 3}));
}

// Reads the tagged text and boxes a whole entry in the Any. The type put there matters, because an
// Any is cast only to its exact type. The id is arbitrary: the test compares just the text.
bool readTaggedStringEntry(YAMLArchiveReader& reader, Any& value) {
    std::string text;
    if (!reader.readScalar(text)) return false;
    value = StringTableEntry{.id = 3, .value = text};
    return true;
}

// Registered while the program starts, before a test can use the tag. The name is given without
// the "!".
const YamlTagReaderRegistration kStringEntryTag{"stringEntry", readTaggedStringEntry};

// A plain text reaches the entry's own reading, which reports that text archives are unsupported.
// A registered tag supplies the finished entry and avoids that. An unregistered tag fails too, but
// without this report.
TEST(YamlArchive, ATextTableEntryIsReadOnlyThroughARegisteredTag) {
    const struct {
        std::string_view text;
        bool read;
        size_t count;
        int reports;
    } cases[] = {
        {"[]", true, 0, 0},
        {"[!stringEntry tagged]", true, 1, 0},
        {"[five]", false, 0, 1},
        {"[!unregistered five]", false, 0, 0},
    };
    for (const auto& row : cases) {
        SerializationContextPacket packet;
        // With a count of 0 the expectation demands that no such report is made.
        const ExpectAssertion refused("Serialization from text archives is not supported.", row.reports);
        const std::string yaml = "StringTableEntries: " + std::string(row.text) + "\n";
        EXPECT_EQ(YAMLArchiveReader(yaml, YamlMode::TopLevelObject, kCurrentArchiveVersion).read(packet), row.read)
            << row.text;
        ASSERT_EQ(packet.stringTableEntries.size(), row.count) << row.text;
        if (row.count > 0) EXPECT_EQ(packet.stringTableEntries[0].value, "tagged");
    }
}

} // namespace
} // namespace morvane::test
