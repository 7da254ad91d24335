/*
 * Checks that a context restored from a packet still finds each resource under its stored index
 * when entries before it cannot be restored.
 */
#include "engine/core/InMemoryFile.h"
#include "engine/reflect/SerializationContextPacket.h"
#include "engine/resource/ResRefCodec.h"
#include "engine/resource/RestoreContext.h"
#include "engine/resource/tests/ResourceFixture.h"
#include "tests/support/ExpectAssertion.h"

namespace morvane {
namespace {

using RestoredContext = ResourceFixture;

TEST_F(RestoredContext, MissingAssetsKeepTheLaterIndicesAligned) {
    resources->registerResourceType<std::string>(
        {.name = "Text", .async = false}, {".txt"},
        [](const Path& path, const Cancellable&) { return std::make_unique<std::string>(path.readAll().value()); });
    SerializationContextPacket packet;
    // Index 0 has no file and index 1 no registered type, though its file exists. Index 2 loads
    // that same file, and index 3 gets its content from the inline asset below.
    packet.resourceTypes = {{.typeName = "Text", .path = asset("missing.txt")},
                            {.typeName = "Unknown", .path = write(asset("a.txt"), "on disk")},
                            {.typeName = "Text", .path = asset("a.txt")},
                            {.typeName = "Text"}};
    packet.inlineAssets[3].extension = "txt";
    packet.inlineAssets[3].assetData = {'i', 'n'};
    ASSERT_TRUE(packet.bindInlineAssets());

    const test::ExpectAssertion expected("Serialized asset does not exist", 2);
    const std::shared_ptr<SerializationContext> context = restoreContext(packet, *resources);
    const std::string_view texts[] = {"failed", "failed", "on disk", "in", "failed"};
    // The four bytes of `index` serve as a whole archive, since a reference is stored as its index
    // in the context. Index 4 is one past the last entry and must fail too.
    for (int32_t index = 0; index < std::ssize(texts); ++index) {
        BinaryArchiveReader reader(std::as_bytes(std::span(&index, 1)), kCurrentArchiveVersion, context);
        ResRef<std::string> text;
        EXPECT_EQ(reader.read(text) ? *text.get() : "failed", texts[index]);
    }
    // Binding gave the inline asset a path in memory, which stays registered until it is released.
    InMemoryFile::releaseAsset(packet.resourceTypes[3].path);
}

} // namespace
} // namespace morvane
