/*
 * Checks the profiling and GPU memory windows by their recorded histories, by the text they write
 * and by the pixels or vertices they produce. The fixture's tests draw a window for some frames
 * through the inherited helpers and then look at ImGui's internal state, its log buffer or the
 * rendered image. Histories are filled by calling the sampling functions directly, so their
 * lengths follow from the number of calls. Two plain tests cover the memory plot's scale and the
 * sums over slab pools without a window. Frame times and slab pools are kept for the whole
 * program, so the tests that use them must allow for what other code records there.
 */
#include <algorithm>
#include <functional>
#include <set>

#include <gmock/gmock.h>
#include <imgui_internal.h>

#include "engine/core/FrameTimeHistory.h"
#include "engine/core/Hash.h"
#include "engine/core/Text.h"
#include "engine/core/memory/PoolAllocator.h"
#include "engine/devui/gpu/GpuMemoryWindows.h"
#include "engine/devui/profiling/PoolBars.h"
#include "engine/devui/profiling/ProfilingWindows.h"
#include "engine/devui/tests/WindowShot.h"
#include "engine/gpu/Buffer.h"
#include "engine/gpu/GpuMemoryReport.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/testing/ScopedEntryPoint.h"
#include "engine/gpu/vulkan/GpuMemoryAllocator.h"
#include "engine/gpu/vulkan/PlatformDeviceVulkan.h"
#include "engine/gpu/vulkan/VulkanLoader.h"
#include "engine/math/Color.h"
#include "engine/platform/SystemInfo.h"
#include "tests/support/LogCapture.h"

namespace morvane::test {
namespace {

using testing::Each;
using testing::SizeIs;

// The device, the render target, frames() and save() used by these tests are inherited.
class ProfilingWindows : public WindowShot {};

TEST_F(ProfilingWindows, TheMemoryHistoryKeepsTheNewest180ResidentSets) {
    MemoryUsageWindow window(device);
    // Twenty more than the history holds, so the oldest have to make way.
    for (int frame = 0; frame < 200; ++frame)
        window.sample();
    ASSERT_THAT(window.history(), SizeIs(180));
    const double resident = double(platform::processMemory()->resident) / double(1 << 20);
    // The resident set can change between the last sample and this reading, hence the tolerance of
    // 5 percent.
    EXPECT_NEAR(window.history().back(), resident, 0.05 * resident);

    const Buffer buffer(device, {.size = 5 << 20});
    frames([&] { window.drawMemoryUsageWindow(); },
           {"System stats", "GPU stats", "Slab Allocators", "Graphics Memory Usage And Budget"});
    EXPECT_THAT(window.history(), SizeIs(180));
    save("memory-usage");
}

TEST_F(ProfilingWindows, TheMemoryWindowOffersEachOfItsSections) {
    MemoryUsageWindow window(device);
    const auto draw = [&] { window.drawMemoryUsageWindow(); };
    // The window must have been drawn once before it can be found by name.
    frames(draw);
    for (const char* header :
         {"System stats", "GPU stats", "Tracked CPU Memory", "Slab Allocators", "Graphics Memory Usage And Budget"}) {
        ImGuiWindow* shown = ImGui::FindWindowByName("Window under test");
        ASSERT_NE(shown, nullptr);
        // Hashed from the window's own ID, as the header does when it is drawn, so this finds the
        // same entry in the state storage.
        const ImGuiID id = shown->GetID(header);
        ImGui::ActivateItem(id);
        // The activation is only a request, which the header answers when it is next drawn.
        frames(draw, {}, 2);
        // The fallback is the opposite of the expected state, here 0 and below 1, so that a header
        // that stored nothing fails the check.
        EXPECT_EQ(shown->StateStorage.GetInt(id, 0), 1) << header << " opens";
        if (std::string_view(header) == "Tracked CPU Memory") save("memory-usage-tracked");
        // Closed again, so that the next header stays in view, where it can be activated.
        ImGui::ActivateItem(id);
        frames(draw, {}, 2);
        EXPECT_EQ(shown->StateStorage.GetInt(id, 1), 0) << header << " closes";
    }
}

// The maximum is the larger of the peak and 8192 MB, and the label gives the peak itself: 3000 /
// 1024 = 2.93 reads as 2.9 GB, on a scale that still ends at 8192. An empty history gets the
// smallest scale.
TEST(MemoryPlot, TheScaleReachesAtLeast8GiB) {
    const struct {
        float peak;
        const char* label;
        float maximum;
    } cases[] = {{12000, "range 11.7 GB", 12000}, {3000, "range 2.9 GB", 8192}};
    for (const auto& [peak, label, maximum] : cases) {
        // The peak stands in the middle, so taking the first or last sample would not pass.
        const MemoryPlotScale scale = memoryPlotScale({100, peak, 50});
        EXPECT_EQ(scale.label, label);
        EXPECT_EQ(scale.maximum, maximum);
    }
    EXPECT_EQ(memoryPlotScale({}).maximum, 8192);
}

// Use is counted in whole blocks: a block of 48 bytes aligned to 64 takes 64, so three of them and
// one of 16 make 208 bytes.
TEST(SlabAllocators, PoolsOfOneNameAddUp) {
    PoolAllocator first("Test slab", 48, 64, 64 * 1024);
    PoolAllocator second("Test slab", 16, 16, 16 * 1024);
    PoolAllocator other("Other test slab", 8, 8, 4096);
    for (int i = 0; i < 3; ++i)
        first.allocate();
    second.allocate();
    std::vector<SlabUsage> found;
    for (const SlabUsage& slab : slabAllocatorUsage()) {
        // The program may hold other pools, so the list is narrowed to this test's names. The
        // lower-case search finds "Other test slab", the exact comparison "Test slab".
        if (slab.name.find("test slab") != std::string::npos || slab.name == "Test slab") found.push_back(slab);
    }
    ASSERT_THAT(found, SizeIs(2));
    EXPECT_EQ(found[0].name, "Test slab");
    EXPECT_EQ(found[0].usedBytes, 3 * 64 + 16u);
    EXPECT_EQ(found[0].capacityBytes, 64 * 1024 + 16 * 1024u);
    EXPECT_EQ(found[1].usedBytes, 0u);
}

TEST_F(ProfilingWindows, ANewHistoryLengthEmptiesTheQueuesAndBoundsThem) {
    bool vr = false;
    // The flag is captured by reference, so setting vr later starts the frame timings without a
    // new window.
    SystemProfilingWindow window(device, [&] { return vr; });
    for (int frame = 0; frame < 200; ++frame)
        window.sample();
    EXPECT_THAT(window.workingSets(), SizeIs(180));
    EXPECT_THAT(window.frameTimings(), SizeIs(0)) << "frame timing comes with a headset session only";

    window.setHistoryLength(60);
    EXPECT_THAT(window.workingSets(), SizeIs(0));
    vr = true;
    // More samples than the new length, to show that 60 is a bound and not just a fresh start.
    for (int frame = 0; frame < 100; ++frame)
        window.sample();
    EXPECT_THAT(window.workingSets(), SizeIs(60));
    EXPECT_THAT(window.gpuMemory(), SizeIs(60));
    EXPECT_THAT(window.frameTimings(), SizeIs(60));
    // No device memory is allocated or freed between these samples, so they all equal the present
    // total.
    EXPECT_THAT(window.gpuMemory(), Each(device.allocatedDeviceMemory()));

    window.setPaused(true);
    window.sample();
    EXPECT_THAT(window.workingSets(), SizeIs(60));
    window.setPaused(false);
    frames([&] { window.drawSystemProfilingWindow(); });
    save("system-profiling");
}

TEST_F(ProfilingWindows, AnAllocationBarTakesTheDebugColourOfItsName) {
    // Keeps at least one allocation alive, so that the loop over the report has something to
    // check.
    const Buffer buffer(device, {.size = 1 << 20});
    const GpuMemoryReport report = GpuMemoryReport::of(device);
    ASSERT_FALSE(report.allocator.allocations.empty());
    frames([&] {
        ImGui::Columns(2, "sizes");
        drawGpuMemoryPagesWindow(device);
        ImGui::Columns(1);
    });
    save("gpu-memory-pages");

    std::set<ImU32> drawn;
    const ImDrawData& drawData = *ImGui::GetDrawData();
    // Gathers the colours of the last frame's vertices. The draw data is ImGui's own and holds
    // only until the next frame begins.
    for (int list = 0; list < drawData.CmdListsCount; ++list) {
        for (const ImDrawVert& vertex : drawData.CmdLists[list]->VtxBuffer)
            drawn.insert(vertex.col);
    }
    for (const auto& allocation : report.allocator.allocations) {
        const color4 expected = debugColorFromId(hashCaseInsensitive(allocation.name), 1);
        // Packed by ImGui's own conversion, so the colours can be compared exactly. This shows
        // that the colour was drawn somewhere, not where.
        EXPECT_TRUE(drawn.contains(ImGui::ColorConvertFloat4ToU32({expected.r, expected.g, expected.b, 1})))
            << "bar of " << allocation.name;
    }
}

/// What a body writes as text, in order, one line each.
std::string shownText(const std::function<void()>& body) {
    // Logging starts from the current window, so this has to be called while a frame is being
    // drawn.
    ImGui::LogToBuffer();
    body();
    // Copied before LogFinish, which empties the buffer.
    std::string text = ImGui::GetCurrentContext()->LogBuffer.c_str();
    ImGui::LogFinish();
    return text;
}

// A global because the function below must match a plain Vulkan function pointer and so can
// capture nothing. It has to be set before that function is put in place, or the call would have
// no driver to reach.
PFN_vkEnumerateDeviceExtensionProperties realEnumerateDeviceExtensions = nullptr;

/// The extensions of a driver that does not offer the memory budget.
VkResult extensionsWithoutBudget(VkPhysicalDevice device, const char* layer, uint32_t* count,
                                 VkExtensionProperties* extensions) {
    uint32_t realCount = 0;
    realEnumerateDeviceExtensions(device, layer, &realCount, nullptr);
    // The full list is fetched on both kinds of call, so the count given without an array already
    // leaves out the removed extension and matches what is copied later.
    std::vector<VkExtensionProperties> offered(realCount);
    const VkResult result = realEnumerateDeviceExtensions(device, layer, &realCount, offered.data());
    std::erase_if(offered, [](const VkExtensionProperties& extension) {
        return std::string_view(extension.extensionName) == VK_EXT_MEMORY_BUDGET_EXTENSION_NAME;
    });
    if (extensions)
        std::copy_n(offered.begin(), std::min<size_t>(*count, offered.size()), extensions);
    else
        *count = uint32_t(offered.size());
    return result;
}

TEST_F(ProfilingWindows, TheBudgetTableSaysSoWhenTheDeviceHasNoBudgetToReport) {
    // Whatever the driver of the tests offers, this device is made without the budget.
    realEnumerateDeviceExtensions = vkEnumerateDeviceExtensionProperties;
    // Must stand before the device is created, since the extensions are asked for during creation.
    const ScopedEntryPoint standIn(vkEnumerateDeviceExtensionProperties, &extensionsWithoutBudget);
    const auto withoutBudget = RenderDevice::create({});
    ASSERT_TRUE(withoutBudget.ok());
    ASSERT_FALSE(withoutBudget.value()->capabilities().supportsMemoryBudget);
    std::string shown;
    // The text is about the second device, while the fixture's own device still draws the
    // interface.
    frames([&] { shown = shownText([&] { drawMemoryBudget(*withoutBudget.value()); }); });
    EXPECT_EQ(trimWhitespace(shown), "VK_EXT_memory_budget unsupported by device");
}

TEST_F(ProfilingWindows, ARequestThatNoMemoryTypeServedIsListedAsFailedUntilItIsFreed) {
    const LogCapture log;
    // A size of 2^52 bytes is 4 PiB, and the type bits admit every memory type, so it is the size
    // that makes the request fail.
    const GpuMemoryAllocation failed = device.platform().allocateMemory(
        {.name = "Beyond every heap",
         .requirements = {.size = uint64_t(1) << 52, .alignment = 256, .memoryTypeBits = ~0u}});
    ASSERT_FALSE(failed);
    std::string shown;
    frames([&] { shown = shownText([&] { drawGpuAllocationsWindow(device); }); });
    const size_t row = shown.find("Beyond every heap");
    // Searched from the row's name onwards, so that a failure listed earlier does not count.
    ASSERT_NE(row, std::string::npos) << shown;
    // Its type column says so in place of the properties of a memory type, which it has none of.
    EXPECT_NE(shown.find("(Failed)", row), std::string::npos) << shown;

    // The handle tests as false but still has an entry in the list, which stays until it is freed
    // here.
    device.platform().freeMemory(failed);
    frames([&] { shown = shownText([&] { drawGpuAllocationsWindow(device); }); });
    EXPECT_EQ(shown.find("Beyond every heap"), std::string::npos) << shown;
}

TEST_F(ProfilingWindows, TheAllocationListKeepsTheNamesThatBeginAsItsFilterSays) {
    const Buffer storage(device, {.size = 1024});
    const Texture sampled(device, {.width = 16, .height = 8, .format = PixelFormat::RGBA8});
    std::string shown;
    bool focusFilter = false;
    const auto draw = [&] {
        // The field is the list's first widget.
        if (std::exchange(focusFilter, false)) ImGui::SetKeyboardFocusHere();
        shown = shownText([&] { drawGpuAllocationsWindow(device); });
    };
    const auto count = [&](std::string_view name) {
        int found = 0;
        // Moves on by one character after each find, so the search ends once no later match is
        // left.
        for (size_t at = shown.find(name); at != std::string::npos; at = shown.find(name, at + 1))
            ++found;
        return found;
    };
    // Typed into the field over what it holds.
    ImGuiIO& io = ImGui::GetIO();
    // Holds the key for one frame and releases it for the next, so that pressing the same key
    // again counts as a new press.
    const auto press = [&](ImGuiKey key, bool control) {
        io.KeyCtrl = control;
        io.KeysDown[io.KeyMap[key]] = true;
        frames(draw, {}, 1);
        io.KeysDown[io.KeyMap[key]] = false;
        io.KeyCtrl = false;
        frames(draw, {}, 1);
    };
    // The focus is given first and needs a frame to take effect. Ctrl+A and Backspace then clear
    // the old filter, so an empty text leaves the field empty.
    const auto type = [&](const char* text) {
        focusFilter = true;
        frames(draw, {}, 2);
        press(ImGuiKey_A, true);
        press(ImGuiKey_Backspace, false);
        io.AddInputCharactersUTF8(text);
        frames(draw, {}, 2);
    };

    // The interface's own buffers come and go with its frames, so only whether a kind is listed is compared.
    frames(draw);
    EXPECT_GE(count("Buffer_ShaderStorage"), 1);
    EXPECT_GE(count("Texture"), 1);
    type("Buffer_");
    EXPECT_GE(count("Buffer_ShaderStorage"), 1);
    // Only the start of a name counts, and no texture's name begins with "Buffer_".
    EXPECT_EQ(count("Texture"), 0);
    // A plain text selects the names that begin with it; "?" stands for any one character.
    type("uffer");
    EXPECT_EQ(count("Buffer_ShaderStorage"), 0);
    EXPECT_EQ(count("Texture"), 0);
    type("Tex?ure");
    EXPECT_GE(count("Texture"), 1);
    EXPECT_EQ(count("Buffer_ShaderStorage"), 0);
    type("");
    EXPECT_GE(count("Buffer_ShaderStorage"), 1);
    EXPECT_GE(count("Texture"), 1);
}

TEST_F(ProfilingWindows, APoolBarIsAPixelFor4MiBWithItsUseOverItsCapacity) {
    constexpr uint64_t kIsoBlockBytes = 2048;
    frames([] {
        // 0x10000 * 2048 bytes are 128 MiB, which at 4 MiB a pixel give 32 bright pixels; the
        // capacity of 256 MiB gives 64 in all.
        drawPoolRow("IsoBlock Allocator size {} MB (capacity {} MB)", PoolBarKind::Cpu, 0x10000 * kIsoBlockBytes,
                    0x20000 * kIsoBlockBytes);
    });
    save("pool-bar");
    const PixelImage image = readPixels(*target.colorTexture());
    int bright = 0, dark = 0;
    // Goes down the rows until one contains bright green and counts the bar in that row alone.
    for (uint32_t y = 20; y < 80 && bright == 0; ++y) {
        for (uint32_t x = 0; x < 200; ++x) {
            bright += pixelNear(image.at(x, y), {0, 1, 0, 1}, 0.02f);
            const auto& pixel = image.at(x, y);
            // Half green in the interface's colours, whatever that is once the target has made it linear.
            dark += pixel[0] < 0.01f && pixel[2] < 0.01f && pixel[1] > 0.1f && pixel[1] < 0.9f;
        }
        // Dark green in a row without any bright green is not the bar, so it must not add to the
        // capacity.
        if (bright == 0) dark = 0;
    }
    EXPECT_EQ(bright, 32) << "128 MiB";
    EXPECT_EQ(bright + dark, 64) << "256 MiB";
    EXPECT_EQ(poolBarWidth(uint64_t{1} << 30), 256.0f);
}

TEST_F(ProfilingWindows, TheFrameTimePlotDraws) {
    // A bar for each recorded frame, oldest on the left, on the scale from none to 50 ms.
    const std::vector<float> times = {16.0f, 33.0f, 12.0f, 48.0f, 25.0f};
    // The history is shared by the whole program, and an earlier entry would add a bar and shift
    // the positions computed below.
    ASSERT_THAT(frameTimeHistory(), SizeIs(0)) << "nothing else in this program records frame times";
    for (const float milliseconds : times)
        recordFrameTime(milliseconds);
    CpuProfilingWindow window;
    ImVec2 plotMin, plotMax, padding;
    frames(
        [&] {
            window.draw();
            // The plot is the window's last item; its label stands to the right of its frame.
            const ImGuiStyle& style = ImGui::GetStyle();
            plotMin = ImGui::GetItemRectMin();
            plotMax = ImGui::GetItemRectMax();
            // The item's rectangle includes the label "Test" and the gap before it, which have to
            // come off to leave the frame.
            plotMax.x -= ImGui::CalcTextSize("Test").x + style.ItemInnerSpacing.x;
            padding = style.FramePadding;
        },
        {"Frame Times"});
    save("cpu-profiling");

    const PixelImage image = readPixels(*target.colorTexture());
    // The bars are drawn inside the frame's padding.
    const float left = plotMin.x + padding.x, right = plotMax.x - padding.x;
    const float top = plotMin.y + padding.y, bottom = plotMax.y - padding.y;
    ASSERT_GT(right - left, 50.0f);
    ASSERT_GT(bottom - top, 20.0f);
    // The middle of the fourth of five bars, 48 ms, one row above the bottom edge.
    const auto barColour = image.at(uint32_t(left + (right - left) * 3.5f / 5), uint32_t(bottom) - 1);
    // The first bar, 16 ms, fills 16 / 50 = 32 percent of the height, so the top left corner shows
    // the background.
    const auto background = image.at(uint32_t(left) + 1, uint32_t(top) + 1);
    ASSERT_FALSE(pixelNear(barColour, background, 0.05f)) << "the tallest bar stands at the bottom of the plot";
    for (size_t bar = 0; bar < times.size(); ++bar) {
        const auto x = uint32_t(left + (right - left) * (float(bar) + 0.5f) / float(times.size()));
        int height = 0;
        // Climbs from the bottom for as long as the bar's colour lasts. The 48 ms bar should fill
        // 48 / 50 = 96 percent of the height, give or take two pixels for rounding at the edges.
        for (auto y = uint32_t(bottom) - 1; y > uint32_t(top) && pixelNear(image.at(x, y), barColour, 0.05f); --y)
            ++height;
        EXPECT_NEAR(height, (bottom - top) * times[bar] / 50.0f, 2.0f) << "bar " << bar;
    }
}

} // namespace
} // namespace morvane::test
