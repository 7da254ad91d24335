/*
 * Opens devices one after another over the same folder to check that pipelines made by one are
 * kept on disk and made again by the next, ahead of the first draw. The device tests mostly draw
 * one quad, which needs a single pipeline, and use the count of made pipelines and captured log
 * lines to tell where it came from. Pipelines made ahead come in their own time, so these tests
 * poll with a deadline before they judge a count. The last tests need no device: they write,
 * damage and read the two store files, or encode and decode a list directly.
 */
#include <gmock/gmock.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include <unistd.h>

#include "engine/core/PendingFile.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/gpu/program/ComputePipeline.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "engine/gpu/tests/QuadTest.h"
#include "engine/gpu/vulkan/PipelineDatabase.h"
#include "engine/gpu/vulkan/PipelineStore.h"
#include "engine/gpu/vulkan/PlatformDeviceVulkan.h"
#include "tests/support/LogCapture.h"

namespace morvane::test {
namespace {

namespace fs = std::filesystem;

/// A folder of its own for each test, gone when the test ends.
class StoreFolder {
public:
    explicit StoreFolder(std::string_view name)
        : m_path(fs::temp_directory_path() / fmt::format("pipeline-store-{}-{}", name, getpid())) {
        // The process id keeps processes that run at once apart, but ids are used again, so an
        // ended process may have left a folder of this name behind.
        fs::remove_all(m_path);
    }
    ~StoreFolder() { fs::remove_all(m_path); }

    Path path() const { return Path::external(m_path.string()); }

private:
    fs::path m_path;
};

// The technique is loaded after the device has opened the folder, so a test can look at the count
// of made pipelines before it asks for the program.
std::unique_ptr<RenderDevice> deviceKeepingPipelinesIn(const Path& folder) {
    auto device = RenderDevice::create({.debugContext = true, .pipelineFolder = folder}).value();
    loadTechniqueText(*device, "Quads", kQuadTechniqueText);
    return device;
}

/// What the device draws with the quad program over a target of its own.
PixelImage drawRedQuad(RenderDevice& device) {
    const RenderTarget target(device,
                              {.width = 8, .height = 8, .colors = {{PixelFormat::RGBA16F}, {PixelFormat::R32UI}}});
    auto context = device.beginRenderContext("Quad");
    context->beginRenderPass(target, {.clear = ClearFlags::All});
    context->setProgram(device.programRegistry().getShaderProgram("TestQuad"));
    context->setUniforms(device.uniformBufferSlot("Uniform_TestQuad"), Quad{.color = kRed});
    context->draw(PrimitiveTopology::TriangleStrip, 4);
    context->endRenderPass();
    device.submit(std::move(context));
    return readPixels(*target.colorTexture());
}

/// Waits, as long as a loaded machine may need, until the database has made `count` pipelines.
bool waitForMade(const PipelineDatabase& pipelines, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (pipelines.madeCount() < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The count is read once more, so a pipeline that came just as the deadline passed still
    // counts.
    return pipelines.madeCount() >= count;
}

TEST(PipelineStore, APipelineOfAnEarlierRunIsMadeAsItsProgramReturnsAndItsFirstDrawMakesNoOther) {
    const StoreFolder folder("again");
    {
        // The device ends with this scope, which leaves its pipeline in the folder before the
        // second device opens it.
        const auto first = deviceKeepingPipelinesIn(folder.path());
        EXPECT_TRUE(pixelNear(drawRedQuad(*first).at(4, 4), kRed));
        EXPECT_EQ(first->platform().pipelines().madeCount(), 1u);
    }
    const test::LogCapture log;
    const auto second = deviceKeepingPipelinesIn(folder.path());
    EXPECT_EQ(log.count("refused"), 0);
    const PipelineDatabase& pipelines = second->platform().pipelines();
    EXPECT_EQ(pipelines.madeCount(), 0u) << "nothing is made before its program";
    ASSERT_NE(second->programRegistry().getShaderProgram("TestQuad"), nullptr);
    // This has to hold before the draw. Otherwise the draw could make the pipeline itself, and the
    // count of 1 at the end would prove nothing.
    ASSERT_TRUE(waitForMade(pipelines, 1)) << "the program's pipeline is made ahead of its draw";

    EXPECT_TRUE(pixelNear(drawRedQuad(*second).at(4, 4), kRed));
    EXPECT_EQ(pipelines.madeCount(), 1u) << "the draw found the pipeline made ahead";
}

TEST(PipelineStore, APipelineQueuedToBeMadeAheadHoldsNoProgramAndADeviceThatEndsBeforeItsTurnEndsWhole) {
    const AsyncPoolScope pool(1);
    auto device = RenderDevice::create({.debugContext = true}).value();
    loadTechniqueText(*device, "Kernels", R"(
        %buffer values("TestValues", std430) { uint at[]; }
        %workgroup_size(1)
        void store() { values.at[0] = 7u; }
        %compute_program TestStore { cs = store(); }
    )");
    const ComputeProgram* program = device->programRegistry().getComputeProgram("TestStore");
    ASSERT_NE(program, nullptr);
    const std::weak_ptr<PlatformProgramVulkan> platform = program->platformProgram();
    // The pool's one thread is busy until it is let go, so that the pipeline waits in the queue.
    std::promise<void> letGo;
    // If a later assertion returns early, the promise is destroyed before the device and the pool,
    // which also makes the future ready, so the pool's thread is still let go.
    asyncExecutor().add([busy = letGo.get_future().share()] { busy.wait(); });
    // This first request puts the pipeline in the queue and answers false, since the held thread
    // can't have made it yet.
    ASSERT_FALSE(computePipelineReady(*program));

    const test::LogCapture log;
    // Ending the device may wait for the queued pipeline, which can't have its turn before letGo
    // is set further down. On this thread that wait could last forever, so another thread does it
    // while this one watches the program expire. From here on the program pointer must not be
    // used.
    std::thread ending([&] { device.reset(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!platform.expired() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(platform.expired()) << "the program goes with the device's registry, though its pipeline is queued";
    // The thread is let go before the join, as the join could otherwise wait for a device that
    // waits for the pool.
    letGo.set_value();
    ending.join();
    EXPECT_EQ(log.count("outlive the render device"), 0);
}

TEST(PipelineStore, PipelinesKeptWhileTheDeviceLivesReachTheNextRunAndNothingNewWritesNothing) {
    const StoreFolder folder("kept");
    const auto first = deviceKeepingPipelinesIn(folder.path());
    EXPECT_TRUE(pixelNear(drawRedQuad(*first).at(4, 4), kRed));
    {
        const test::LogCapture log;
        first->storeNewPipelines();
        // The second call finds nothing new since the first, so the log line must still have been
        // written once.
        first->storeNewPipelines();
        EXPECT_EQ(log.count("Pipeline store: keeps 1 pipelines"), 1);
    }

    // The first device never ends, as in a process that a signal ended.
    const auto second = deviceKeepingPipelinesIn(folder.path());
    ASSERT_NE(second->programRegistry().getShaderProgram("TestQuad"), nullptr);
    EXPECT_TRUE(waitForMade(second->platform().pipelines(), 1)) << "the pipeline is made ahead of its draw";
}

TEST(PipelineStore, DamagedFilesDoNotStopTheDeviceAndAreWrittenWholeAgain) {
    const StoreFolder folder("damaged");
    const PipelineStore store(folder.path());
    for (const Path& file : {store.pipelinesPath(), store.driverCachePath()})
        ASSERT_TRUE(replaceFile(file, std::string_view("\x01\x02 not a store file at all")));
    {
        const test::LogCapture log;
        const auto device = deviceKeepingPipelinesIn(folder.path());
        // One refusal for each of the two files. The device then makes its pipeline from nothing,
        // and both files are written anew by the time this scope has ended it.
        EXPECT_EQ(log.count("refused"), 2);
        EXPECT_TRUE(pixelNear(drawRedQuad(*device).at(4, 4), kRed));
    }
    // A fresh capture, so that the refusals of the device above don't count against this one.
    const test::LogCapture log;
    const auto device = deviceKeepingPipelinesIn(folder.path());
    EXPECT_EQ(log.count("refused"), 0);
    ASSERT_NE(device->programRegistry().getShaderProgram("TestQuad"), nullptr);
    EXPECT_TRUE(waitForMade(device->platform().pipelines(), 1));
}

// A graphics pipeline whose values all pass the decoder's checks. The tests below spoil one field
// at a time, so a refusal can be put down to that field.
StoredPipeline aPipeline() {
    StoredPipeline pipeline{
        .programCode = 0x1234,
        .formatName = "Rigid",
        .attributes = {{"a_position", DataType::kFloat, 3, false}, {"a_color", DataType::kUnsignedByte, 4, true}},
        .topology = PrimitiveTopology::TriangleList,
        .pass = {.colorFormats = {VK_FORMAT_R16G16B16A16_SFLOAT}, .samples = 4},
        .colorAttachmentMask = 0x1,
        .sampleCount = 4};
    pipeline.blend.blendEnable = 1;
    return pipeline;
}

/// The driver's header for the identity, then a little of what a driver keeps.
std::string driverData(const DriverCacheIdentity& device) {
    // The first number is the length of the header alone: 16 bytes for these four numbers and 16
    // for the UUID make 32, without the text that follows.
    const uint32_t header[4] = {16 + VK_UUID_SIZE, VK_PIPELINE_CACHE_HEADER_VERSION_ONE, device.vendorId,
                                device.deviceId};
    std::string data(reinterpret_cast<const char*>(header), sizeof(header));
    data.append(reinterpret_cast<const char*>(device.cacheUuid.data()), device.cacheUuid.size());
    return data + "compiled code";
}

TEST(PipelineStore, RefusesFilesThatAreDamagedOrOfAnotherDeviceOrDriver) {
    const DriverCacheIdentity device{.vendorId = 0x10005, .deviceId = 7, .cacheUuid = {1, 2, 3}};
    // Each foreign identity differs from the device's in one field, here the first UUID byte and
    // below the vendor, so each field must be compared for its case to pass.
    DriverCacheIdentity otherDriver = device;
    otherDriver.cacheUuid[0] = 9;
    const DriverCacheIdentity otherVendor{.vendorId = 0x1002, .deviceId = 7, .cacheUuid = device.cacheUuid};
    // One graphics and one compute entry, so that both kinds go through the file and back.
    const std::vector<StoredPipeline> pipelines{aPipeline(), {.programCode = 0x99, .compute = true}};

    // Flipping a bit keeps the length as it was, so a check of the size alone would not notice
    // this damage.
    const auto flipLastByte = [](std::string& bytes) { bytes.back() ^= 1; };
    const auto cutInHalf = [](std::string& bytes) { bytes.resize(bytes.size() / 2); };
    const struct {
        const char* name;
        std::function<void(std::string&)> damage;
        DriverCacheIdentity writtenFor;
    } cases[] = {
        {"as written", [](std::string&) {}, device},
        {"a byte changed", flipLastByte, device},
        {"cut short", cutInHalf, device},
        {"empty", [](std::string& bytes) { bytes.clear(); }, device},
        {"another driver", [](std::string&) {}, otherDriver},
        {"another vendor", [](std::string&) {}, otherVendor},
    };
    for (const auto& [name, damage, writtenFor] : cases) {
        SCOPED_TRACE(name);
        const StoreFolder folder("refuses");
        const PipelineStore store(folder.path());
        // The files are written for one identity and read below for `device`. In the two foreign
        // cases the bytes stay undamaged, so the refusal rests on the identity alone.
        store.write(writtenFor, pipelines, driverData(writtenFor));
        for (const Path& file : {store.pipelinesPath(), store.driverCachePath()}) {
            std::string bytes = file.readAll().value();
            damage(bytes);
            ASSERT_TRUE(replaceFile(file, std::string_view(bytes)));
        }
        // The name is a C string, and comparing two of those directly would compare their
        // addresses.
        const bool intact = std::string_view(name) == "as written";
        const test::LogCapture log;
        EXPECT_EQ(store.readPipelines(device), intact ? pipelines : std::vector<StoredPipeline>{});
        EXPECT_EQ(store.readDriverCache(device), intact ? driverData(device) : "");
        // Each read reports its own refusal, which makes two for every case but the intact one.
        EXPECT_EQ(log.count("refused"), intact ? 0 : 2);
    }
}

TEST(PipelineStore, ListsOfImpossibleValuesAreNoLists) {
    const std::string good = encodeStoredPipelines({aPipeline()});
    ASSERT_EQ(decodeStoredPipelines(good), std::vector{aPipeline()});
    // The list must use up its bytes exactly: one too many is refused like one too few.
    EXPECT_FALSE(decodeStoredPipelines(good + "x")) << "bytes after the list";
    EXPECT_FALSE(decodeStoredPipelines(good.substr(0, good.size() - 1)));

    // Encoding takes these values without complaint, so it is the decoder that has to refuse them.
    // The list above differs from each of these in a single field and does decode.
    StoredPipeline badTopology = aPipeline();
    badTopology.topology = PrimitiveTopology{17};
    StoredPipeline badType = aPipeline();
    badType.attributes[0].type = DataType{99};
    StoredPipeline badCount = aPipeline();
    badCount.attributes[1].componentCount = 5;
    StoredPipeline noViewport = aPipeline();
    noViewport.viewportCount = 0;
    for (const StoredPipeline& bad : {badTopology, badType, badCount, noViewport})
        EXPECT_FALSE(decodeStoredPipelines(encodeStoredPipelines({bad})));
}

} // namespace
} // namespace morvane::test
