/*
 * Writes old sculpt files with chosen contents, opens them and checks the scenes, records and
 * errors that result. Fixture tests take real layer bytes from a freshly saved document, pack them
 * with a list of entities into an old file and open it through the same loader that reads current
 * documents, so a scene can be saved again and compared. Other tests call the legacy reader alone,
 * which accepts files the conversion to a scene would refuse. The rest cover the reflected
 * records, the hand-over to the main thread while reading, and the naming of temporary conversion
 * folders.
 */
#include "editor/document/forms/FormBigData.h"
#include "editor/document/testing/TestScene.h"
#include "editor/files/container/DocumentContainer.h"
#include "editor/files/legacy/LegacySaveFile.h"
#include "editor/files/legacy/LegacyScene.h"
#include "editor/files/testing/LegacySculptFile.h"
#include "engine/core/PendingFile.h"
#include "engine/core/TypeName.h"
#include "engine/core/async/MainThread.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/reflect/RTTIAttribute.h"
#include "engine/reflect/RTTIClass.h"
#include "engine/reflect/RTTIRegistry.h"
#include "sculpt/volume/testing/AnalyticLayers.h"
#include "tests/support/ExpectAssertion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <random>
#include <thread>

namespace zq::test {
namespace {

using enum NodeType;

struct LegacyScenes : testing::Test, TestScene {
    DocumentServices services{.layers = runtime.manager(), .jobs = asyncExecutor()};

    /// The layer files of a document of balls of these radii, in order.
    std::vector<std::string> layerFiles(const std::vector<float>& radii) {
        // The balls stay in the fixture's graph, so a second call in one test would save the
        // earlier ones too and the numbered subfiles would no longer match the radii passed in.
        for (const float radius : radii)
            addBall(radius);
        runtime.manager().waitUntilIdle();
        const Path document = *Path::createTempDirectory("balls") / "Balls.zelt";
        EXPECT_TRUE(NodeGraphCheckpoint::capture(graph, true, nullptr, CheckMode::Report)->save(document, services));
        std::vector<std::string> files;
        for (size_t i = 0; i < radii.size(); ++i) {
            const auto bytes = readSubfile(document, fmt::format("{}.morvane", i));
            EXPECT_TRUE(bytes);
            files.emplace_back(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        }
        return files;
    }

    Path write(const OldScene& scene) {
        const Path path = *Path::createTempDirectory("old") / "Scene.sculpt";
        EXPECT_TRUE(replaceFile(path, std::string_view(sculptFile(scene))));
        return path;
    }

    /// Opens the file as the editor does, and waits until its layers have been read.
    ResultOf<std::unique_ptr<NodeGraphCheckpoint>> open(const Path& path) {
        auto loaded = loadDocumentFile(path, services);
        if (!loaded) return loaded.error();
        TRY(waitAndGet(std::move(loaded->layers)));
        runtime.manager().waitUntilIdle();
        return std::move(loaded->snapshot);
    }
};

// Matches by id or by unformatted text, so that one table of expected messages can mix ids such as
// File.ErrorInScene with bare words such as "Header cookie".
bool hasMessage(const LocId& error, std::string_view message) {
    return error.is(message) || error.rawFormat() == message;
}

// The slot must hold a layer, because the form and its layer are followed without a check.
double layerVolume(const NodeGraphCheckpoint& scene, uint32_t slot) {
    return morvane::test::voxelVolume(scene.form[slot]->layer->publishedState()->blocks);
}

// Rotations are compared component by component, so a quaternion and its negative count as
// different although they turn alike.
void expectNear(const Pose& a, const Pose& b) {
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(a.position[i], b.position[i], 1e-5f);
    EXPECT_NEAR(a.rotation.w, b.rotation.w, 1e-5f);
    EXPECT_NEAR(a.rotation.x, b.rotation.x, 1e-5f);
    EXPECT_NEAR(a.rotation.y, b.rotation.y, 1e-5f);
    EXPECT_NEAR(a.rotation.z, b.rotation.z, 1e-5f);
    EXPECT_NEAR(a.scale, b.scale, 1e-5f);
}

TEST_F(LegacyScenes, EntitiesBecomeGroupsDownToTheirLayersAtEveryVersion) {
    const std::vector<std::string> files = layerFiles({4, 6});
    // 1000 and 1021 are the oldest and newest versions the reader takes, and 1004 and 1005 lie on
    // either side of the change that made the serialization packet mandatory.
    for (const uint32_t version : {1000u, 1004u, 1005u, 1018u, 1021u}) {
        SCOPED_TRACE(version);
        const Pose a = Pose::fromPosition({5, 0, 0}), b{Quat(0, 0, 0, 1), {1, 2, 3}, 2},
                   d = Pose::fromPosition({0, 1, 0});
        // C goes because neither a layer nor a child hangs from it. The orphan goes, with its
        // layer, because its parent id 99 names no entity. Entity 6 has no pose of its own and so
        // stays where its parent is.
        const auto opened =
            open(write({.version = version,
                        .entities = {{1, "SculptParent", std::nullopt, a},
                                     {2, "B", 1, b},
                                     {3, "Rock Manip", 2, d},
                                     {4, "C", 1, std::nullopt},
                                     {5, "Orphan Manip", 99, std::nullopt},
                                     {6, "Ball Manip", 1, std::nullopt}},
                        .layers = {{"Rock", files[0]}, {"Ball", files[1]}, {"Rock", files[1]}, {"Orphan", files[1]}}}));
        ASSERT_TRUE(opened) << opened.error().text();
        const NodeGraphCheckpoint& scene = **opened;
        // 0 pseudo-root, 1 SculptParent's group, 2 B, 3 its layer, 4 the ball. C and the orphan go.
        ASSERT_EQ(scene.count(), 5u);
        EXPECT_EQ(scene.children(0), std::vector<uint32_t>{1});
        EXPECT_EQ(scene.items[1].type, Group);
        EXPECT_EQ(scene.children(1), (std::vector<uint32_t>{2, 4}));
        EXPECT_EQ(scene.items[2].type, Group);
        EXPECT_EQ(scene.children(2), std::vector<uint32_t>{3});
        EXPECT_EQ(scene.items[3].type, Layer);
        EXPECT_EQ(scene.items[4].type, Layer);
        // The root entity's own pose is not the scene's; the others compose down the tree.
        expectNear(scene.sceneFromNode[1], Pose::identity());
        // The parent's pose stands on the left, so B's scale of 2 also doubles the offset of 1 in
        // d.
        expectNear(scene.sceneFromNode[3], b * d);
        expectNear(scene.sceneFromNode[4], Pose::identity());
        // "Rock Manip" takes the first layer of that name, the smaller ball.
        EXPECT_GT(layerVolume(scene, 3), 0);
        EXPECT_LT(layerVolume(scene, 3), layerVolume(scene, 4));

        const Path again = *Path::createTempDirectory("again") / "Scene.zelt";
        ASSERT_TRUE(scene.save(again, services));
        const auto reopened = open(again);
        ASSERT_TRUE(reopened) << reopened.error().text();
        EXPECT_EQ((*reopened)->count(), 5u);
    }
}

TEST_F(LegacyScenes, TheLayersOpenAsTheyDoFromADocument) {
    const std::vector<std::string> files = layerFiles({5, 3, 7});
    // Three different radii make a swap of layers show up as a byte mismatch below, since subfile
    // i of the new save has to equal files[i].
    const auto opened = open(write({.entities = {{1, "SculptParent", std::nullopt, std::nullopt},
                                                 {2, "A Manip", 1, std::nullopt},
                                                 {3, "B Manip", 1, std::nullopt},
                                                 {4, "C Manip", 1, std::nullopt}},
                                    .layers = {{"A", files[0]}, {"B", files[1]}, {"C", files[2]}}}));
    ASSERT_TRUE(opened) << opened.error().text();
    // Each layer saves again as the document that held its file saved it.
    const Path again = *Path::createTempDirectory("again") / "Scene.zelt";
    ASSERT_TRUE((*opened)->save(again, services));
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        const auto bytes = readSubfile(again, fmt::format("{}.morvane", i));
        ASSERT_TRUE(bytes);
        EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), files[i]);
    }
}

TEST_F(LegacyScenes, AnEntityWithALayerAndChildrenLeadsItsGroupWithItsLayer) {
    const std::vector<std::string> files = layerFiles({6, 4});
    const Pose a = Pose::fromPosition({0, 0, 1});
    const auto opened = open(write({.entities = {{1, "SculptParent", std::nullopt, std::nullopt},
                                                 {2, "Big Manip", 1, a},
                                                 {3, "Small Manip", 2, Pose::fromPosition({1, 0, 0})}},
                                    .layers = {{"Big", files[0]}, {"Small", files[1]}}}));
    ASSERT_TRUE(opened) << opened.error().text();
    const NodeGraphCheckpoint& scene = **opened;
    ASSERT_EQ(scene.count(), 5u);
    EXPECT_EQ(scene.items[2].type, Group);
    // Big has both a layer and a child, so slot 2 becomes a group whose first child is Big's own
    // layer and whose second is Small.
    EXPECT_EQ(scene.children(2), (std::vector<uint32_t>{3, 4}));
    EXPECT_EQ(scene.items[3].type, Layer);
    expectNear(scene.sceneFromNode[3], a);
    // Big's pose must reach both children once: its own layer sits at (0, 0, 1), and Small at (1,
    // 0, 1). Applied to the group and again to the layer, it would put the layer at (0, 0, 2).
    expectNear(scene.sceneFromNode[4], a * Pose::fromPosition({1, 0, 0}));
    EXPECT_LT(layerVolume(scene, 4), layerVolume(scene, 3));
}

TEST_F(LegacyScenes, APoseThatDoesNotDecodeIsReportedAndKeepsWhatWasRead) {
    const std::vector<std::string> files = layerFiles({4});
    // The position alone: the rotation and the scale are missing.
    ArchiveBytes position;
    position.raw(1.0f).raw(2.0f).raw(3.0f);
    const morvane::test::ExpectAssertion reported("archive.load(me->relativePose)", 1);
    const auto opened = open(write({.entities = {{1, "SculptParent", std::nullopt, std::nullopt},
                                                 {2, "Rock Manip", 1, std::nullopt, position.str()}},
                                    .layers = {{"Rock", files[0]}}}));
    ASSERT_TRUE(opened) << opened.error().text();
    const NodeGraphCheckpoint& scene = **opened;
    ASSERT_EQ(scene.count(), 3u);
    EXPECT_EQ(scene.items[2].type, Layer);
    // The three floats that were there are kept, and what could not be read stays at no rotation
    // and unit scale.
    expectNear(scene.sceneFromNode[2], Pose::fromPosition({1, 2, 3}));
}

TEST_F(LegacyScenes, TheReaderFollowsTheFormatsRules) {
    // Reads without converting to a scene, which is why files with no entities or no root pass
    // here although opening them fails.
    const auto read = [&](const OldScene& scene) { return readLegacySaveFile(write(scene)); };
    for (const uint32_t version : {1000u, 1021u})
        EXPECT_TRUE(read({.version = version})) << version;
    for (const uint32_t version : {999u, 1022u}) {
        const auto refused = read({.version = version});
        ASSERT_FALSE(refused);
        EXPECT_STREQ(refused.error().text(), LocId::format("Error.Version_d", version).text());
    }
    EXPECT_TRUE(read({.version = 1004}));
    EXPECT_TRUE(read({.finalByte = false}));
    const auto layer = read({.layers = {{"Rock", ""}}});
    ASSERT_TRUE(layer);
    const SculptSaveData::SavedLayer& rock = layer->sculpt.layers.at(0);
    EXPECT_EQ(rock.displayName, u"Rock");
    EXPECT_EQ(rock.surfaceEntityName, "Rock Surface");
    EXPECT_EQ(rock.manipEntityName, "Rock Manip");
    // Scale and the rotation's w are 0 here, not the 1 of an identity, while the strengths below
    // start from values of their own. Code that applies this pose has to expect that.
    EXPECT_EQ(rock.scale, 0.0f);
    EXPECT_EQ(rock.orientation.w, 0.0f);
    EXPECT_EQ((std::vector<float>{rock.diffuseLightStrength, rock.diffuseColorStrength, rock.specularStrength,
                                  rock.aoStrength, rock.roughness, rock.emissiveStrength}),
              (std::vector<float>{1.0f, 1.0f, 0.1f, 1.0f, 0.3f, 0.5f}));

    const auto entities = read({.entities = {{7, "E", std::nullopt, std::nullopt}}});
    ASSERT_TRUE(entities);
    EXPECT_EQ(entities->entityDatas.at(0).parentId, -1);
    const auto counted = read({.extraEntries = ArchiveBytes().entry("ScreenShotCount").raw(int32_t(3)).str()});
    EXPECT_TRUE(counted);

    // A map that names one key twice keeps the first value.
    const std::string twice = ArchiveBytes()
                                  .entry("Stats")
                                  .entry("SecondsPerTool")
                                  .raw(uint32_t(2))
                                  .raw(uint8_t(0xD4))
                                  .text("Move")
                                  .raw(1.0f)
                                  .raw(uint8_t(0xD4))
                                  .text("Move")
                                  .raw(2.0f)
                                  .end()
                                  .str();
    const auto stats = read({.extraEntries = twice});
    ASSERT_TRUE(stats);
    // Both pairs have to be consumed for the entries after them to line up, but only the 1.0 read
    // first is stored under "Move".
    EXPECT_EQ(stats->stats.secondsPerTool.at("Move"), 1.0f);

    // Each row damages one thing. The reversed cookie is 0x0BADBEEF with its four bytes in the
    // opposite order, 0xEFBEAD0B, and it is refused rather than read as a file of the other byte
    // order. The packet is forbidden at 1004 and required at 1005, so one row adds it to the older
    // version and another leaves it out of the newer. 0x7FFFFFFF claims 2147483647 elements that
    // the file cannot hold, and has to end in an error as well.
    const struct {
        std::string what;
        // The row for 1004 finds its insertion point by building the header again and measuring
        // it, so the packet lands right after the header. That holds only while sculptFile writes
        // the same header entries in the same sizes.
        std::string bytes;
        // The message names the section in which reading stopped, not the entry: a bad SystemDatas
        // count is reported as SaveData, and a bad inline asset as SerializationPacket.
        std::string_view message;
    } damaged[] = {
        {"no bytes", "", "SaveFile"},
        {"another outer type", ArchiveBytes().text("LoadFile").str(), "SaveFile"},
        {"reversed cookie",
         ArchiveBytes()
             .text("SaveFile")
             .entry("SaveHeader")
             .entry("Cookie")
             .raw(uint32_t(0xEFBEAD0B))
             .entry("Version")
             .raw(uint32_t(1021))
             .end()
             .str(),
         "Header cookie"},
        {"no cookie",
         ArchiveBytes().text("SaveFile").entry("SaveHeader").entry("Version").raw(uint32_t(1021)).end().str(),
         "Header cookie"},
        {"a packet at 1004",
         sculptFile({.version = 1004})
             .insert(ArchiveBytes()
                         .text("SaveFile")
                         .entry("SaveHeader")
                         .entry("Cookie")
                         .raw(uint32_t(0x0BADBEEF))
                         .entry("Version")
                         .raw(uint32_t(1004))
                         .end()
                         .str()
                         .size(),
                     ArchiveBytes().entry("SerializationPacket").end().str()),
         "SaveData"},
        {"no packet at 1005",
         ArchiveBytes()
             .text("SaveFile")
             .entry("SaveHeader")
             .entry("Cookie")
             .raw(uint32_t(0x0BADBEEF))
             .entry("Version")
             .raw(uint32_t(1005))
             .end()
             .entry("SaveData")
             .end()
             .str(),
         "SerializationPacket"},
        {"an unknown entry", sculptFile({.extraEntries = ArchiveBytes().entry("Colour").raw(1.0f).str()}), "SaveData"},
        {"a string from a table",
         sculptFile({.extraEntries = ArchiveBytes().entry("DisplayName").raw(uint16_t(3)).str()}), "SaveData"},
        {"a count beyond the file",
         sculptFile({.extraEntries = ArchiveBytes().entry("SystemDatas").raw(uint32_t(0x7FFFFFFF)).str()}), "SaveData"},
        {"an inline asset of no resource",
         sculptFile({.packetEntries = ArchiveBytes()
                                          .entry("InlineAssets")
                                          .raw(uint32_t(1))
                                          .raw(uint8_t(0xD4))
                                          .raw(int32_t(4))
                                          .entry("extension")
                                          .text("png")
                                          .entry("assetData")
                                          .bytes("x")
                                          .end()
                                          .str()}),
         "SerializationPacket"},
    };
    for (const auto& [what, bytes, message] : damaged) {
        const Path path = *Path::createTempDirectory("damaged") / "Scene.sculpt";
        ASSERT_TRUE(replaceFile(path, std::string_view(bytes)));
        const auto refused = readLegacySaveFile(path);
        ASSERT_FALSE(refused) << what;
        EXPECT_TRUE(hasMessage(refused.error(), message)) << what << ": " << refused.error().text();
    }
}

TEST(LegacySaveRecords, OnlyCopyableEntriesPassThroughAnAny) {
    using testing::ThrowsMessage;
    PelagoSaveData data;
    EntitySaveData entity;
    const struct {
        const RTTIAttribute* attribute;
        RTTIStruct& record;
    } moveOnly[] = {
        {PelagoSaveData::rttiClass().findAttribute("EntityDatas"), data},
        {PelagoSaveData::rttiClass().findAttribute("SystemDatas"), data},
        {EntitySaveData::rttiClass().findAttribute("SavedAttributes"), entity},
    };
    for (const auto& [attribute, record] : moveOnly) {
        ASSERT_NE(attribute, nullptr);
        const std::string type = typeName(attribute->valueType());
        EXPECT_THAT([&] { attribute->getAsAny(record); },
                    ThrowsMessage<std::runtime_error>("Can't call getValueAny for non-copyable type " + type));
        // An int would be the wrong type in any case; the message shows that copyability is
        // checked before the value is looked at.
        EXPECT_THAT([&] { attribute->setFromAny(record, Any(1)); },
                    ThrowsMessage<std::runtime_error>("Can't call setValueAny for non-copyable type " + type));
    }

    // The older name of the save data is the same class.
    EXPECT_EQ(RTTIRegistry::instance().findByName("VexaSaveData"), &PelagoSaveData::rttiClass());

    // A copyable entry goes both ways, and refuses a value of another type.
    const RTTIAttribute* name = PelagoSaveData::rttiClass().findAttribute("DisplayName");
    name->setFromAny(data, Any(std::string("Reef")));
    EXPECT_EQ(any_cast<std::string>(name->getAsAny(data)), "Reef");
    EXPECT_THROW(name->setFromAny(data, Any(1)), bad_any_cast);
    // The refused value leaves the earlier one in place.
    EXPECT_EQ(data.displayName, "Reef");
}

TEST(LegacySaveFile, AReaderOnAnotherThreadWaitsForTheMainThreadToRestoreTheSideTables) {
    ASSERT_TRUE(isMainThread());
    const Path path = *Path::createTempDirectory("old") / "Scene.sculpt";
    ASSERT_TRUE(replaceFile(path, std::string_view(sculptFile({.version = 1005}))));
    // Nothing of another test is left to run for this one.
    while (mainThreadExecutor().drain()) {
    }
    std::optional<ResultOf<PelagoSaveData>> read;
    std::atomic<bool> done = false;
    std::thread reader([&] {
        read.emplace(readLegacySaveFile(path));
        done = true;
    });
    bool restoredHere = false;
    // Joining at once would deadlock: the reader waits for work that only this thread can run. So
    // the loop keeps draining the main thread's queue until the reader is done.
    while (!done) {
        // The queue was emptied before the reader started, so work done here comes from the
        // reader. With |= the queue is drained on every turn, even after the flag is set; a
        // short-circuiting || would stop.
        restoredHere |= mainThreadExecutor().drain();
        std::this_thread::yield();
    }
    reader.join();
    EXPECT_TRUE(restoredHere);
    ASSERT_TRUE(read && *read);
    EXPECT_NE((*read)->context, nullptr);
}

TEST_F(LegacyScenes, ScenesThatCannotBeConvertedSayWhy) {
    const std::vector<std::string> files = layerFiles({4});
    // The root is found by its name SculptParent, not by having no parent, so the lone entity Root
    // in the first row does not serve. The other rows have a root, but no layer anywhere to show.
    const struct {
        std::string what;
        OldScene scene;
        std::string_view message;
    } cases[] = {
        {"no root entity",
         {.entities = {{1, "Root", std::nullopt, std::nullopt}}, .layers = {{"Root", files[0]}}},
         "SculptParent"},
        {"no layer",
         {.entities = {{1, "SculptParent", std::nullopt, std::nullopt}, {2, "A", 1, std::nullopt}}},
         "File.ErrorInScene"},
        {"a loop of parents",
         {.entities = {{1, "SculptParent", 2, std::nullopt}, {2, "A", 1, std::nullopt}}},
         "File.ErrorInScene"},
    };
    for (const auto& [what, scene, message] : cases) {
        const auto opened = open(write(scene));
        ASSERT_FALSE(opened) << what;
        EXPECT_TRUE(hasMessage(opened.error(), message)) << what << ": " << opened.error().text();
    }

    // A loop below a layer is cut where it closes, and the scene opens: the pseudo-root, the root's group, the layer.
    const auto looped = open(write({.entities = {{1, "SculptParent", 3, std::nullopt},
                                                 {2, "Rock Manip", 1, std::nullopt},
                                                 {3, "A", 2, std::nullopt}},
                                    .layers = {{"Rock", files[0]}}}));
    ASSERT_TRUE(looped) << looped.error().text();
    // From the root, entity 2 is reached, then 3, whose child would be entity 1 again, and the
    // walk stops there. Entity 3 then has nothing in it and goes, so 2 needs no group and becomes
    // a plain layer: slots 0, 1 and 2.
    EXPECT_EQ((*looped)->count(), 3u);

    // So deep a chain is refused before it could exhaust the stack.
    OldScene deep{.layers = {{"Rock", files[0]}}};
    deep.entities.push_back({0, "SculptParent", std::nullopt, std::nullopt});
    // The only layer hangs from the last of 5000 nested entities, so the chain is not refused for
    // being empty; its depth is the only reason left.
    for (int64_t id = 1; id <= 5000; ++id)
        deep.entities.push_back({id, id == 5000 ? "Rock Manip" : fmt::format("E{}", id), id - 1, std::nullopt});
    const auto tooDeep = open(write(deep));
    ASSERT_FALSE(tooDeep);
    EXPECT_TRUE(tooDeep.error().is("File.ErrorInScene"));
}

TEST(LegacyConversionFolder, EachStepThatFailsSaysWhich) {
    const Path parent = *Path::createTempDirectory("conversion");
    // Returns a generator that hands out the suffixes in order and then repeats the last one: with
    // two given, the draws are first, second, second and so on. The list must not be empty,
    // because size() - 1 would wrap around.
    const auto fixed = [](std::vector<std::string> suffixes) {
        return [suffixes = std::move(suffixes), next = size_t(0)]() mutable {
            return suffixes[std::min(next++, suffixes.size() - 1)];
        };
    };

    const auto made = createConversionFolder(parent);
    ASSERT_TRUE(made) << made.error().text();
    EXPECT_TRUE(made->isDirectory());
    EXPECT_EQ(made->parent(), parent);
    EXPECT_THAT(made->filename(), testing::MatchesRegex("tmp_convert_sculpt[0-9A-F]{8}"));

    // A name that is taken is passed over for the next one.
    const Path taken = parent / "tmp_convert_sculpt0000BEEF";
    ASSERT_TRUE(taken.createDirectory());
    const auto next = createConversionFolder(parent, fixed({"0000BEEF", "0000CAFE"}));
    ASSERT_TRUE(next) << next.error().text();
    EXPECT_EQ(next->toString(), (parent / "tmp_convert_sculpt0000CAFE").toString());
    EXPECT_TRUE(next->isDirectory());

    // No free name, however often one is drawn.
    const auto unnamed = createConversionFolder(parent, fixed({"0000BEEF"}));
    // Each draw gives the taken name, so the attempts have to be limited for this call to return
    // at all.
    EXPECT_FALSE(unnamed);
    if (!unnamed) EXPECT_TRUE(hasMessage(unnamed.error(), "temp a")) << unnamed.error().text();
    // The randomly named folder, 0000BEEF and 0000CAFE; the failed call added none.
    EXPECT_EQ(parent.getSubdirectories().size(), 3u);

    // A free name where no folder can be made: below a plain file.
    const Path file = parent / "plain";
    ASSERT_TRUE(replaceFile(file, std::string_view("not a folder")));
    const auto unmade = createConversionFolder(file / "temp");
    EXPECT_FALSE(unmade);
    if (!unmade) EXPECT_TRUE(hasMessage(unmade.error(), "temp b")) << unmade.error().text();
    EXPECT_TRUE(file.isFile());
}

TEST_F(LegacyScenes, DamagedFilesGiveAnErrorOrAScene) {
    const std::vector<std::string> files = layerFiles({3});
    const std::string bytes = sculptFile({.entities = {{1, "SculptParent", std::nullopt, std::nullopt},
                                                       {2, "Rock Manip", 1, Pose::fromPosition({1, 0, 0})}},
                                          .layers = {{"Rock", files[0]}}});
    // A fixed seed gives the same sequence of random numbers on every run, so a failure can be
    // traced from its mutation number.
    std::mt19937 random(130);
    for (int mutation = 0; mutation < 300; ++mutation) {
        std::string mutated = bytes;
        const int changes = 1 + int(random() % 6);
        for (int change = 0; change < changes; ++change)
            mutated[random() % mutated.size()] = char(random());
        // Every third file is also cut to a length from 0 to one less than the full size, after 1
        // to 6 random overwrites.
        if (mutation % 3 == 0) mutated.resize(random() % mutated.size());
        const Path path = *Path::createTempDirectory("mutated") / "Scene.sculpt";
        ASSERT_TRUE(replaceFile(path, std::string_view(mutated)));
        const auto opened = open(path);
        // Either outcome is fine, but a scene that opens has to pass its own check.
        if (opened) EXPECT_EQ((*opened)->check().ok(), true) << mutation;
    }
    // Every converted folder goes, whether its scene opened or not, once its layers are read.
    const auto convertedFolders = [] {
        return std::ranges::count_if(Path(PathRoot::TempDirectory).getSubdirectories(), [](const Path& folder) {
            return folder.filename().starts_with("tmp_convert_sculpt");
        });
    };
    // Removal can lag behind the opening, so the count is polled every 10 milliseconds. The
    // deadline turns a folder that never goes into a failed check instead of an endless wait.
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
         convertedFolders() > 0 && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(convertedFolders(), 0);
}

} // namespace
} // namespace zq::test
