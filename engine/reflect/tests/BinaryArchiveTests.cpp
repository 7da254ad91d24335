/*
 * Pins down the binary archive format by comparing written bytes with hand-built ones and by
 * reading such bytes back under chosen versions. The later tests cover SerializationContext, which
 * replaces short strings and enum values by 16-bit ids, and the packet from which its tables are
 * restored. Writer and reader must share a context for such ids to resolve, so the tests pass the
 * same one to both.
 */
#include "engine/core/InMemoryFile.h"
#include "engine/reflect/SerializationContext.h"
#include "engine/reflect/SerializationContextPacket.h"
#include "engine/reflect/tests/Samples.h"
#include "tests/support/ExpectAssertion.h"

#include <gtest/gtest.h>

namespace morvane::test {
namespace {

/// The value, if it takes exactly these bytes.
template <class T>
std::optional<T> readValue(const Bytes& stored, uint32_t version = kCurrentArchiveVersion,
                           std::shared_ptr<SerializationContext> context = {}) {
    const std::vector<std::byte> bytes = stored.bytes();
    BinaryArchiveReader reader(bytes, version, std::move(context));
    T value{};
    return reader.read(value) && reader.remaining() == 0 ? std::make_optional(std::move(value)) : std::nullopt;
}

// With a context the bytes may hold ids instead of texts, so the reader gets the context that the
// writer has just filled.
TEST(BinaryArchive, EveryKindOfValueSurvivesWithAndWithoutAContext) {
    for (const auto& context : {std::shared_ptr<SerializationContext>(), std::make_shared<SerializationContext>()}) {
        const std::vector<std::byte> bytes = toBinary(Everything::filled(), context);
        Everything read;
        EXPECT_TRUE(BinaryArchiveReader(bytes, kCurrentArchiveVersion, context).read(read));
        EXPECT_TRUE(read == Everything::filled());
    }
}

TEST(BinaryArchive, WritesTheStoredForms) {
    // The stored order differs from the initializer's: position, rotation, the scale three times,
    // then an integer zero.
    EXPECT_EQ(toBinary(Pose{.rotation = {4, 5, 6, 7}, .position = {1, 2, 3}, .scale = 8}),
              Bytes().put(1.f, 2.f, 3.f, 4.f, 5.f, 6.f, 7.f, 8.f, 8.f, 8.f, 0).bytes());
    // An object is its class name, its entries and an end mark. A default Shape writes only its
    // diameter, although "Sides" is an entry that it can read.
    EXPECT_EQ(toBinary(Shape()), Bytes().string("Shape").entry("Diameter").put(2.f).end().bytes());
    // The optional puts a 1 ahead of its value, and the Layer inside is stored without a class
    // name.
    EXPECT_EQ(toBinary(std::optional(Layer())),
              Bytes().put(1).entry("Name").string("").entry("Finish").string("Matte").end().bytes());
    EXPECT_EQ(toBinary(std::map<int32_t, Path>{{5, Path(PathRoot::DataDirectory, "a")}}),
              Bytes().put(1).tag().put(5).string("DataDirectory").string("a").bytes());
    // The prefix grows from 4 to 8 bytes between these two lengths: 65,534 characters take 65,538
    // bytes, and 65,535 take 65,543.
    EXPECT_EQ(toBinary(std::string(0xFFFE, 'x')).size(), 4u + 0xFFFE);
    EXPECT_EQ(toBinary(std::string(0xFFFF, 'x')).size(), 8u + 0xFFFF);

    std::string longText;
    EXPECT_TRUE(BinaryArchiveReader(toBinary(std::string(0xFFFF, 'x'))).read(longText));
    EXPECT_EQ(longText, std::string(0xFFFF, 'x'));
}

TEST(BinaryArchive, AContextInternsShortStringsUntilItIsFull) {
    const auto context = std::make_shared<SerializationContext>();
    // 32 characters are the longest text that gets an id; one of 33 is written out, context or
    // not.
    EXPECT_EQ(toBinary(std::string(32, 'x'), context), Bytes().put(uint16_t{0}).bytes());
    EXPECT_EQ(toBinary(std::string(33, 'x'), context), Bytes().string(std::string(33, 'x')).bytes());
    // Id 0 again, although a string already has it: enum values are numbered in a table of their
    // own.
    EXPECT_EQ(toBinary(Finish::Metal, context), Bytes().put(uint16_t{0}).bytes());
    {
        // Id 1 lies past the tables, which hold one string and no wide string. With a context the
        // read succeeds and leaves the text alone; without one it fails.
        const std::vector<std::byte> beyondTable = Bytes().put(uint16_t{1}).bytes();
        std::string text = "kept";
        std::u16string wideText = u"kept";
        EXPECT_TRUE(BinaryArchiveReader(beyondTable, kCurrentArchiveVersion, context).read(text));
        EXPECT_TRUE(BinaryArchiveReader(beyondTable, kCurrentArchiveVersion, context).read(wideText));
        EXPECT_EQ(text, "kept");
        EXPECT_EQ(wideText, u"kept");
        EXPECT_FALSE(BinaryArchiveReader(beyondTable).read(text));
        EXPECT_FALSE(BinaryArchiveReader(beyondTable).read(wideText));
    }
    // An unknown id fails for an enum, unlike for a string.
    EXPECT_FALSE(readValue<Finish>(Bytes().put(uint16_t{1}), kCurrentArchiveVersion, context));
    EXPECT_FALSE(readValue<std::string>(Bytes().put(uint16_t{0})));

    // Id 0 is taken by the text of 32 characters above, so "1" gets id 1 and so on up to "65534".
    // That makes 65,535 entries, after which a new text is written out in full.
    for (int i = 1; i < 0xFFFF; ++i)
        toBinary(std::to_string(i), context);
    EXPECT_EQ(toBinary(std::string("65534"), context), Bytes().put(uint16_t{65534}).bytes());
    EXPECT_EQ(toBinary(std::string("new"), context), Bytes().string("new").bytes());
}

// Each value is read on both sides of a version where its layout changes, and must come out the
// same or be refused.
TEST(BinaryArchive, OlderVersionsHaveTheirOwnLayouts) {
    const Pose pose{.rotation = {4, 5, 6, 7}, .position = {1, 2, 3}, .scale = 8};
    const Bytes shortPose = Bytes().put(1.f, 2.f, 3.f, 4.f, 5.f, 6.f, 7.f, 8.f);
    // Version 1000 ends after a single scale, and 1001 adds the integer. From 1019 on there are
    // three scales, of which the first counts: 8, 9, 9 reads as 8.
    EXPECT_EQ(readValue<Pose>(shortPose, 1000), pose);
    EXPECT_EQ(readValue<Pose>(Bytes(shortPose).put(0), 1001), pose);
    EXPECT_EQ(readValue<Pose>(Bytes(shortPose).put(0), 1018), pose);
    EXPECT_EQ(readValue<Pose>(Bytes(shortPose).put(9.f, 9.f, 0), 1019), pose);

    // The number of a path root depends on the version: 15 is InMemory in 1005 but Invalid in
    // 1007, and InMemory is 17 in 1008. In 1006 the number 16 is refused.
    EXPECT_EQ(readValue<Path>(Bytes().put(15).string("a"), 1005), Path(PathRoot::InMemory, "a"));
    EXPECT_EQ(readValue<Path>(Bytes().put(15).string("a"), 1007), Path(PathRoot::Invalid, "a"));
    EXPECT_EQ(readValue<Path>(Bytes().put(17).string("a"), 1008), Path(PathRoot::InMemory, "a"));
    EXPECT_EQ(readValue<Path>(Bytes().put(16).string("a"), 1006), std::nullopt);
    // Enums are stored by number up to 1008 and by name from 1009 on.
    EXPECT_EQ(readValue<Finish>(Bytes().put(2), 1008), Finish::Metal);
    EXPECT_EQ(readValue<Finish>(Bytes().string("Metal"), 1009), Finish::Metal);
}

TEST(BinaryArchive, InlineResourcesGainARootInVersion1005) {
    // The older form has only the text after the -2, and the reader supplies the root; the newer
    // one stores a root number between them. Both must give the same path.
    const std::pair<uint32_t, Bytes> cases[] = {{1004, Bytes().put(-2).raw("a.png")},
                                                {1005, Bytes().put(-2, 1).string("a.png")}};
    for (const auto& [version, stored] : cases) {
        StoredResource resource;
        EXPECT_TRUE(BinaryArchiveReader(stored.bytes(), version).readResource(resource)) << version;
        EXPECT_EQ(resource.path, Path(PathRoot::RawAssetsDirectory, "a.png")) << version;
    }
}

TEST(BinaryArchive, ObjectsCheckTheirNamesAndTheirAttributes) {
    // Besides its own name, a Shape accepts an older one, the null name and an empty one.
    for (const char* name : {"Shape", "OldShape", "null", ""}) {
        const Shape shape =
            readValue<Shape>(Bytes().string(name).entry("Centre").put(1.f, 2.f, 3.f).entry("Sides").put(7).end(), 1012)
                .value();
        EXPECT_EQ(shape.sides, 7);
        EXPECT_EQ(shape.readAsVersion, 1012);
    }
    const std::vector<std::byte> saveFile = Bytes().string("SaveFile").bytes();
    EXPECT_TRUE(BinaryArchiveReader(saveFile).expectTypeName("SaveFile"));
    EXPECT_FALSE(BinaryArchiveReader(saveFile).expectTypeName("Shape"));
    // An empty stored name counts as "null", but a single byte is too short to be a name at all.
    EXPECT_TRUE(BinaryArchiveReader(Bytes().string("").bytes()).expectTypeName("null"));
    EXPECT_FALSE(BinaryArchiveReader(Bytes().put(uint8_t{1}).bytes()).expectTypeName("null"));
    EXPECT_FALSE(readValue<Shape>(Bytes().string("Star").end()));
    EXPECT_FALSE(readValue<Star>(Bytes().string("Star").entry("Glow").end()));
    // The leading integer of an optional must be 0 or 1.
    EXPECT_FALSE(readValue<std::optional<int>>(Bytes().put(2, 0)));
    // An end mark where the entry's tag belongs makes the map fail.
    EXPECT_FALSE((readValue<std::map<int32_t, bool>>(Bytes().put(1).end().put(0, true))));
}

// Builds a packet with two resource entries, the first with a path and the second with a resource
// id. `inlineKey` is the index of the entry that the one inline asset belongs to, so only 0 and 1
// fit.
Bytes storedPacket(int32_t inlineKey) {
    Bytes packet;
    // The ids 9 and 2 are deliberately not ascending: sorting by id would put "second" first.
    packet.entry("StringTableEntries").put(2).put(9).raw("first").put(2).raw("second");
    packet.entry("WStringTableEntries").put(1).put(0, uint16_t{1}, u'w');
    packet.entry("ResourceTypes").put(2);
    packet.entry("typeName").string("Shape").entry("path").string("DataDirectory").string("missing").end();
    packet.entry("resId").put(1).entry("typeName").string("OldShape").entry("refCounted").put(true).end();
    packet.entry("InlineAssets").put(1).tag().put(inlineKey);
    packet.entry("extension").string("png").entry("assetData").put(2, 'o', 'k').end();
    packet.entry("EnumValueEntries").put(1).put(4).raw("Finish").raw("Gloss").put(1);
    return packet.end();
}

TEST(SerializationContext, IsRestoredFromAPacketInStoredOrder) {
    SerializationContextPacket packet = readValue<SerializationContextPacket>(storedPacket(1)).value();
    // Writing the packet and reading it again shows that the writer keeps the stored order too.
    const std::vector<std::byte> rewritten = toBinary(packet);
    ASSERT_TRUE(BinaryArchiveReader(rewritten).read(packet));
    // Has to precede restore(): the loader below reads through entry.path, which the second entry
    // gets from its inline asset.
    ASSERT_TRUE(packet.bindInlineAssets());

    const auto context = std::make_shared<SerializationContext>();
    // The first entry points to a file that does not exist, which is reported once.
    const ExpectAssertion expected("Serialized asset does not exist", 1);
    context->restore(packet, [](std::string_view typeName, const ResourceType& entry) {
        const std::optional<std::string> content = entry.path.readAll();
        return content ? Any(std::string(typeName) + entry.path.extension() + *content) : Any();
    });
    // Released only after restore(), whose loader has read the content by then.
    InMemoryFile::releaseAsset(packet.resourceTypes[1].path);

    // Stored ids index the table by position: 1 is "second", although its own id is 2.
    EXPECT_EQ(readValue<std::string>(Bytes().put(uint16_t{1}), 1021, context), "second");
    EXPECT_EQ(readValue<std::u16string>(Bytes().put(uint16_t{0}), 1021, context), u"w");
    EXPECT_EQ(readValue<Finish>(Bytes().put(uint16_t{0}), 1021, context), Finish::Gloss);
    // The failed resource keeps an empty slot, so the one after it is still found at 1. Its text
    // joins the current class name, ".png" and "ok". Past the end there is no slot, hence nullptr.
    EXPECT_TRUE(context->resourceAt(0)->empty());
    EXPECT_EQ(any_cast<std::string>(*context->resourceAt(1)), "Shape.pngok");
    EXPECT_EQ(context->resourceAt(2), nullptr);
}

// at() goes by position, so 1 finds "nine", while intern() returns the id from the packet. Ids are
// cut to 16 bits: 0x10002 becomes 2.
TEST(SerializationContext, ARestoredStringTableRemembersTheStoredIds) {
    SerializationContextPacket packet;
    packet.stringTableEntries = {{5, "five"}, {9, "nine"}, {0x10002, "two"}};
    packet.wStringTableEntries = {{7, u"seven"}};
    SerializationContext context;
    context.restore(packet, [](std::string_view, const ResourceType&) { return Any(); });
    EXPECT_EQ(*context.strings<char>().at(1), "nine");
    EXPECT_EQ(context.strings<char>().intern("five"), 5);
    EXPECT_EQ(context.strings<char>().intern("nine"), 9);
    EXPECT_EQ(context.strings<char>().intern("two"), 2);
    EXPECT_EQ(context.strings<char16_t>().intern(u"seven"), 7);
}

TEST(SerializationContext, ACopiedPacketHoldsEmptyInlineAssets) {
    SerializationContextPacket packet;
    packet.resourceTypes.resize(2);
    packet.inlineAssets[0].extension = "png";
    packet.inlineAssets[0].assetData = {1, 2};
    packet.inlineAssets[1].extension = "txt";
    packet.inlineAssets[1].assetData = {3};
    // The keys and the resource entries survive a copy; only the contents of the inline assets are
    // dropped.
    const auto expectEmptyCopies = [&](const SerializationContextPacket& copy) {
        ASSERT_EQ(copy.inlineAssets.size(), 2u);
        for (const auto& [key, asset] : copy.inlineAssets) {
            EXPECT_TRUE(asset.extension.empty()) << key;
            EXPECT_TRUE(asset.assetData.empty()) << key;
        }
        EXPECT_EQ(copy.resourceTypes.size(), 2u);
    };
    const std::string refused = "We need this to compile, but these should never need to be copied and are very big.";
    {
        // One report for each of the two inline assets.
        const ExpectAssertion reported(refused, 2);
        expectEmptyCopies(SerializationContextPacket(packet));
    }
    {
        const ExpectAssertion reported(refused, 2);
        // Copying attribute by attribute must behave like the copy constructor.
        SerializationContextPacket copy;
        for (const RTTIAttribute* attribute : SerializationContextPacket::rttiClass().attributes())
            attribute->copyValue(packet, copy);
        expectEmptyCopies(copy);
    }
    // The source keeps its data.
    EXPECT_EQ(packet.inlineAssets.at(0).assetData, (std::vector<uint8_t>{1, 2}));
}

TEST(SerializationContext, AnInlineAssetMustNameAResourceEntry) {
    // With two resource entries the valid keys are 0 and 1, so these lie just outside on either
    // side. The packet itself still reads, as value() requires; it is the binding that refuses the
    // key.
    for (const int32_t key : {-1, 2})
        EXPECT_FALSE(readValue<SerializationContextPacket>(storedPacket(key)).value().bindInlineAssets()) << key;
}

} // namespace
} // namespace morvane::test
