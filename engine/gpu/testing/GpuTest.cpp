/*
 * Gives tests one off-screen device, made when first asked for, and brings GPU results back to the
 * CPU. Buffers and textures are read by recording a copy into a staging buffer, submitting it and
 * waiting. Pixel reads build on that: floating-point depth is read directly, and colour is first
 * blitted to a format with 32-bit channels. Validation messages arrive through the log and become
 * test failures. Reads use the application's device when there is one, otherwise the shared one.
 */
#include "engine/gpu/testing/GpuTest.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "engine/core/Log.h"
#include "engine/core/Path.h"
#include "engine/core/PendingFile.h"
#include "engine/gpu/RenderDeviceSystem.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "engine/image/ImageFile.h"
#include "engine/math/Color.h"

namespace morvane::test {
namespace {

/// Fails the running test on a message of the validation layer, from any device.
class ValidationCheck final : public LogSink {
public:
    // Detaches while the object is still whole. Left to the base destructor, a message from
    // another thread could arrive when this part is already gone.
    ~ValidationCheck() override { detachSink(); }

    void write(LogLevel level, char* text, int length, int) override {
        const std::string_view line(text, length);
        const auto mentions = [line](std::string_view part) { return line.find(part) != std::string_view::npos; };
        // Vulkan lets a stage leave unread what the one before it supplies, and shared vertex formats rely on that.
        if (level <= LogLevel::Warning && mentions("[VULKAN] Validation") && !mentions("Shader-OutputNotConsumed")) {
            ADD_FAILURE() << line;
        }
    }
};

// Owns what lasts for the whole run: the log sink, the device and the names of the techniques
// loaded into it.
class GpuEnvironment final : public testing::Environment {
public:
    void SetUp() override {
        m_validationCheck = std::make_unique<ValidationCheck>();
        // Attached before any device exists, so messages from creating the device count too.
        Logger::attachSink(*m_validationCheck);
    }

    void TearDown() override {
        // The device goes while the sink still listens, so that messages about its destruction are
        // caught as well. The sink therefore goes last.
        m_device.reset();
        // The names describe the device that has just gone. When GoogleTest repeats the run, a new
        // device needs the texts loaded again.
        m_loadedTechniques.clear();
        m_validationCheck.reset();
    }

    // If creation throws, the member stays empty and the next call tries again.
    RenderDevice& device() {
        if (m_device) return *m_device;
        auto created = RenderDevice::create({.debugContext = true});
        if (!created) throw std::runtime_error(created.error().text());
        m_device = std::move(*created);
        loadShippedTechniques(*m_device);
        return *m_device;
    }

    // True at the first call for a name and false from then on. The insertion does the test and
    // the marking in one step.
    bool isNewTechnique(const std::string& name) { return m_loadedTechniques.insert(name).second; }

private:
    std::unique_ptr<ValidationCheck> m_validationCheck;
    std::unique_ptr<RenderDevice> m_device;
    std::set<std::string> m_loadedTechniques;
};

// GoogleTest takes ownership and deletes the environment, so this pointer must not be deleted.
// Registration happens during static initialisation, before the tests run.
auto* const gEnvironment = static_cast<GpuEnvironment*>(testing::AddGlobalTestEnvironment(new GpuEnvironment));

/// A test of the whole application brings its own device.
RenderDevice& currentDevice() {
    return gRenderDevice ? *gRenderDevice : sharedDevice();
}

template <class Record>
std::vector<std::byte> download(uint64_t size, Record record) {
    // An empty resource needs no copy, so no staging buffer of size zero is made.
    if (size == 0) return {};
    RenderDevice& device = currentDevice();
    const Buffer staging(device, {.kind = BufferKind::Staging, .size = size, .flags = BufferFlags::ReadBack});
    auto context = device.beginComputeContext("ReadBack");
    // Comes before the copy, so that the copy sees what earlier submissions wrote.
    context->barrier();
    record(*context, staging);
    // The mapped memory holds the data only once the copy has finished.
    device.submit(std::move(context))->wait();
    return {staging.mapped(), staging.mapped() + staging.size()};
}

/// Lets the device convert the texture to four channels of 32 bits.
template <class Channel>
std::vector<PixelImage::Pixel> convertedPixels(const Texture& texture, PixelFormat format) {
    // `Channel` must be the 32-bit type of the channels of `format`, since the bytes are read back
    // as groups of four. A texture of 2 by 2 gives 64 bytes and so 4 texels.
    RenderDevice& device = currentDevice();
    const Texture converted(device, {.width = texture.width(),
                                     .height = texture.height(),
                                     .format = format,
                                     .usage = TextureUsage::CopySource | TextureUsage::CopyDest});
    auto context = device.beginRenderContext("ReadPixels");
    context->blitTexture(texture, converted);
    // Needs no wait of its own: readBack submits its copy after this one and waits for that, while
    // `converted` is still alive.
    device.submit(std::move(context));

    std::vector<PixelImage::Pixel> pixels;
    for (const auto& texel : readBack<std::array<Channel, 4>>(converted)) {
        // A float holds whole numbers exactly up to 16777216, so larger integer texels may be
        // rounded: 16777217 becomes 16777216.
        std::ranges::transform(texel, pixels.emplace_back().begin(),
                               [](Channel value) { return static_cast<float>(value); });
    }
    return pixels;
}

std::vector<PixelImage::Pixel> pixelsOf(const Texture& texture) {
    const PixelFormatInfo& format = pixelFormatInfo(texture.format());
    // Vulkan doesn't blit depth to a colour format, so depth is copied out as it is and put in the
    // first channel.
    if (format.isDepth()) {
        EXPECT_EQ(format.elementType, DataType::kFloat) << "only floating-point depth can be read as pixels";
        std::vector<PixelImage::Pixel> pixels;
        for (const float depth : readBack<float>(texture))
            pixels.push_back({depth, 0, 0, 1});
        return pixels;
    }
    // Vulkan blits integer formats only to integer formats of the same signedness, hence the three
    // targets.
    if (!format.isInteger()) return convertedPixels<float>(texture, PixelFormat::RGBA32F);
    return format.flags & PixelFormatFlags::Unsigned ? convertedPixels<uint32_t>(texture, PixelFormat::RGBA32UI)
                                                     : convertedPixels<int32_t>(texture, PixelFormat::RGBA32I);
}

} // namespace

RenderDevice& sharedDevice() {
    return gEnvironment->device();
}

// The registry loads from a folder, so the text is first written to a folder of its own. A failed
// ASSERT leaves only this function, and the calling test goes on.
void loadTechniqueText(RenderDevice& device, const std::string& name, std::string_view text) {
    const Path folder = Path(PathRoot::TempDirectory, "test-techniques") / name;
    ASSERT_TRUE(folder.createDirectory());
    ASSERT_TRUE(replaceFile(folder / (name + ".glfx"), text));
    device.programRegistry().loadPrograms(folder);
}

// Only the name is compared. A second text under a known name is ignored, so tests that need
// different programs must use different names.
void loadTechniqueText(const std::string& name, std::string_view text) {
    if (gEnvironment->isNewTechnique(name)) loadTechniqueText(sharedDevice(), name, text);
}

std::vector<std::byte> readBytes(const Buffer& buffer) {
    return download(buffer.size(), [&](CopyCommandContext& context, const Buffer& staging) {
        context.copyBuffer(buffer, staging, 0, 0, buffer.size());
    });
}

std::vector<std::byte> readBytes(const Texture& texture) {
    return download(
        imageByteSize(texture.format(), texture.width(), texture.height(), texture.depth()),
        [&](CopyCommandContext& context, const Buffer& staging) { context.copyTextureToBuffer(texture, staging); });
}

PixelImage readPixels(const Texture& texture) {
    return {texture.width(), texture.height(), pixelsOf(texture)};
}

// The bound is inclusive. A NaN in either pixel fails, because its comparison is false.
testing::AssertionResult pixelNear(const PixelImage::Pixel& actual, const PixelImage::Pixel& expected,
                                   float tolerance) {
    if (std::ranges::equal(actual, expected, [tolerance](float a, float b) { return std::abs(a - b) <= tolerance; })) {
        return testing::AssertionSuccess() << testing::PrintToString(actual);
    }
    return testing::AssertionFailure() << testing::PrintToString(actual) << " is not within " << tolerance << " of "
                                       << testing::PrintToString(expected);
}

std::string savePng(const Texture& texture, const std::string& name) {
    Image image({.format = PixelFormat::RGB8, .width = texture.width(), .height = texture.height()});
    auto channel = image.channels<uint8_t>().begin();
    for (const auto& [r, g, b, a] : readPixels(texture).pixels) {
        // Alpha is dropped. Clamping comes before the cast, as a value above 1 wouldn't fit a
        // byte: 1.5 becomes 255 and -0.2 becomes 0.
        for (const float linear : {r, g, b}) {
            *channel++ = static_cast<uint8_t>(std::lround(255 * linearToSrgb(std::clamp(linear, 0.0f, 1.0f))));
        }
    }

    const Path folder = Path::external(Path(PathRoot::ExecutableDirectory).toString() + "/../test-images");
    const Path path = folder / (name + ".png");
    // A failure to write fails the test but doesn't stop it, and the path is returned all the
    // same.
    EXPECT_TRUE(folder.createDirectory() && writePng(image, path)) << path.toString();
    return path.toString();
}

} // namespace morvane::test
