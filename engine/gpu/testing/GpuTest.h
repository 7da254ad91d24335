#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/RenderTarget.h"

namespace morvane::test {

/// The process's off-screen device, with validation on and the shipped techniques loaded. It is made at the first call
/// and goes when the last test has run.
RenderDevice& sharedDevice();

/// Adds techniques that only a test needs to the shared device, from the text of a technique file. Once for each name.
void loadTechniqueText(const std::string& name, std::string_view text);
void loadTechniqueText(RenderDevice& device, const std::string& name, std::string_view text);

/// These read from `gRenderDevice`, after all submitted work. A texture gives its first level, resolved, with packed
/// rows.
std::vector<std::byte> readBytes(const Buffer& buffer);
std::vector<std::byte> readBytes(const Texture& texture);

template <class T, class Resource>
std::vector<T> readBack(const Resource& resource) {
    const std::vector<std::byte> bytes = readBytes(resource);
    std::vector<T> values(bytes.size() / sizeof(T));
    if (!values.empty()) std::memcpy(static_cast<void*>(values.data()), bytes.data(), values.size() * sizeof(T));
    return values;
}

/// A texture's texels as a shader would read them: linear, with 0, 0, 0, 1 for missing channels.
struct PixelImage {
    using Pixel = std::array<float, 4>;

    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<Pixel> pixels;

    const Pixel& at(uint32_t x, uint32_t y) const { return pixels.at(size_t{y} * width + x); }
};

PixelImage readPixels(const Texture& texture);

/// Whether every channel lies within `tolerance`: `EXPECT_TRUE(pixelNear(image.at(3, 4), {1, 0, 0, 1}))`.
testing::AssertionResult pixelNear(const PixelImage::Pixel& actual, const PixelImage::Pixel& expected,
                                   float tolerance = 0.01f);

/// Writes `test-images/<name>.png` in the build folder, opaque and sRGB-encoded, to look at. Returns its path.
std::string savePng(const Texture& texture, const std::string& name);

/// Gives tests the shared device, and finishes their GPU work before they end, so that a validation message fails the
/// test that caused it.
class GpuTest : public testing::Test {
protected:
    ~GpuTest() override { device.flush(); }

    RenderDevice& device = sharedDevice();
};

} // namespace morvane::test
