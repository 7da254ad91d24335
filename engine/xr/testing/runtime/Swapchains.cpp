// Swapchains of Vulkan images on the application's device, and the read-back of submitted colour images into PNG
// captures.

#include <lodepng.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/xr/testing/runtime/Calls.h"

namespace simhead {
namespace {

// Gives the application's session its swapchains, made of real Vulkan images, and turns submitted
// frames into files that a test can look at. An image goes round through acquire, wait and
// release, and the one released last is what a layer shows. startCapture submits a copy of it into
// host-visible memory and returns without waiting; finishCaptures later collects the copies in the
// order they were submitted, writes the files and frees the Vulkan objects. The swapchain entry
// points lock the Headset, while the capture and clean-up functions count on their caller for
// that. Images are kept in their attachment layout between uses, and the barriers here rely on it
// and restore it.
Swapchain* findSwapchain(Headset& h, XrSwapchain swapchain) {
    return h.find<Swapchain>(handleOf(swapchain), Kind::Swapchain);
}

// Decides which of the script's format lists and image counts applies, and the aspect and layout
// of the images. A format outside these four is treated as colour.
bool isDepthFormat(int64_t format) {
    return format == VK_FORMAT_D32_SFLOAT || format == VK_FORMAT_D16_UNORM || format == VK_FORMAT_D24_UNORM_S8_UINT ||
           format == VK_FORMAT_D32_SFLOAT_S8_UINT;
}

VkImageUsageFlags vulkanUsage(XrSwapchainUsageFlags usage, bool depth) {
    // Every image can be copied from, whatever the application asked for, because captures read it
    // back.
    VkImageUsageFlags flags = VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    if (usage & XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT) flags |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (usage & XR_SWAPCHAIN_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT) flags |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    if (usage & XR_SWAPCHAIN_USAGE_UNORDERED_ACCESS_BIT) flags |= VK_IMAGE_USAGE_STORAGE_BIT;
    if (usage & XR_SWAPCHAIN_USAGE_TRANSFER_DST_BIT) flags |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if (usage & XR_SWAPCHAIN_USAGE_SAMPLED_BIT) flags |= VK_IMAGE_USAGE_SAMPLED_BIT;
    if (usage & XR_SWAPCHAIN_USAGE_INPUT_ATTACHMENT_BIT_KHR) flags |= VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT;
    // Colour images can be drawn to even if the application did not ask, which their resting
    // layout, the colour attachment layout, requires.
    if (!depth) flags |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    return flags;
}

/// The layout that the binding promises at acquire: the attachment layout of the image's kind.
VkImageLayout attachmentLayout(bool depth) {
    return depth ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
}

// Finds the first memory type that the resource allows and that has all the wanted properties. Bit
// i of allowed stands for type i: with 0b0110, types 1 and 2 are considered and type 0 is passed
// over. UINT32_MAX means that none fits.
uint32_t memoryType(const Session& session, uint32_t allowed, VkMemoryPropertyFlags wanted) {
    VkPhysicalDeviceMemoryProperties properties;
    vkGetPhysicalDeviceMemoryProperties(session.binding.physicalDevice, &properties);
    for (uint32_t i = 0; i < properties.memoryTypeCount; ++i)
        if ((allowed & (1u << i)) && (properties.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
    return UINT32_MAX;
}

// Allocates memory for a buffer or image, and leaves the binding to the caller. Returns false both
// when no memory type fits and when Vulkan refuses the allocation.
bool allocate(const Session& session, const VkMemoryRequirements& needs, VkMemoryPropertyFlags wanted,
              VkDeviceMemory* memory) {
    const uint32_t type = memoryType(session, needs.memoryTypeBits, wanted);
    if (type == UINT32_MAX) return false;
    const VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, nullptr, needs.size, type};
    return vkAllocateMemory(session.binding.device, &info, nullptr, memory) == VK_SUCCESS;
}

// Builds a barrier over all mip levels and array layers of one image. The ignored queue families
// mean that ownership does not change hands. It does nothing until it is passed to
// vkCmdPipelineBarrier.
VkImageMemoryBarrier imageBarrier(VkImage image, bool depth, VkImageLayout from, VkImageLayout to,
                                  VkAccessFlags fromAccess, VkAccessFlags toAccess) {
    const VkImageAspectFlags aspect = depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
    return {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
            nullptr,
            fromAccess,
            toAccess,
            from,
            to,
            VK_QUEUE_FAMILY_IGNORED,
            VK_QUEUE_FAMILY_IGNORED,
            image,
            {aspect, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS}};
}

/// Records into a fresh command buffer of the session's pool, submits it and waits for it. Only for set-up, which
/// the application does not run under its queue lock.
bool runOnce(Session& session, const auto& record) {
    // The shared queue is used directly, so nothing else may submit to it meanwhile. Waiting on
    // the fence means that the command buffer can be freed before returning.
    const VkDevice device = session.binding.device;
    const VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO, nullptr, session.pool,
                                               VK_COMMAND_BUFFER_LEVEL_PRIMARY, 1};
    VkCommandBuffer commands = VK_NULL_HANDLE;
    if (vkAllocateCommandBuffers(device, &allocate, &commands) != VK_SUCCESS) return false;
    const VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr,
                                         VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT};
    vkBeginCommandBuffer(commands, &begin);
    record(commands);
    vkEndCommandBuffer(commands);
    const VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    VkFence fence = VK_NULL_HANDLE;
    vkCreateFence(device, &fenceInfo, nullptr, &fence);
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    // The wait is reached only if the submission succeeded; otherwise the fence would not be
    // signalled and the wait would not end.
    const bool ran = vkQueueSubmit(session.queue, 1, &submit, fence) == VK_SUCCESS &&
                     vkWaitForFences(device, 1, &fence, VK_TRUE, UINT64_MAX) == VK_SUCCESS;
    vkDestroyFence(device, fence, nullptr);
    vkFreeCommandBuffers(device, session.pool, 1, &commands);
    return ran;
}

// Makes the images with their memory and moves them to their attachment layout. On failure the
// images made so far stay in the swapchain, and the caller must pass it to destroySwapchainImages,
// as createSwapchain does.
bool createImages(Session& session, Swapchain& swapchain, uint32_t count) {
    const XrSwapchainCreateInfo& info = swapchain.info;
    const VkDevice device = session.binding.device;
    VkImageCreateInfo image{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    // An application that wants to view the images in another format, such as an sRGB image as a
    // linear one, must be able to, so the usage flag becomes Vulkan's creation flag.
    image.flags = (info.usageFlags & XR_SWAPCHAIN_USAGE_MUTABLE_FORMAT_BIT) ? VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT : 0;
    image.imageType = VK_IMAGE_TYPE_2D;
    image.format = static_cast<VkFormat>(info.format);
    image.extent = {info.width, info.height, 1};
    image.mipLevels = info.mipCount;
    image.arrayLayers = info.arraySize;
    image.samples = static_cast<VkSampleCountFlagBits>(info.sampleCount);
    image.tiling = VK_IMAGE_TILING_OPTIMAL;
    image.usage = vulkanUsage(info.usageFlags, swapchain.depth);
    image.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    for (uint32_t i = 0; i < count; ++i) {
        SwapchainImage made;
        if (vkCreateImage(device, &image, nullptr, &made.image) != VK_SUCCESS) return false;
        // Stored before its memory is allocated, so that the clean-up also finds an image whose
        // allocation failed. Its memory is written straight into the stored copy.
        swapchain.images.push_back(made);
        VkMemoryRequirements needs;
        vkGetImageMemoryRequirements(device, made.image, &needs);
        if (!allocate(session, needs, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &swapchain.images.back().memory))
            return false;
        vkBindImageMemory(device, made.image, swapchain.images.back().memory, 0);
    }
    return runOnce(session, [&](VkCommandBuffer commands) {
        std::vector<VkImageMemoryBarrier> barriers;
        // The old layout is undefined because new images hold nothing worth keeping. One barrier
        // per image brings them to the layout the application may expect at its first acquire.
        for (const SwapchainImage& made : swapchain.images)
            barriers.push_back(imageBarrier(
                made.image, swapchain.depth, VK_IMAGE_LAYOUT_UNDEFINED, attachmentLayout(swapchain.depth), 0,
                swapchain.depth ? VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT : VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT));
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                             nullptr, 0, nullptr, uint32_t(barriers.size()), barriers.data());
    });
}

/// Of each 8-bit sRGB value, its linear value.
const std::array<float, 256>& linearOfSrgb() {
    // Built on first use and kept for the whole run; C++ makes sure that one thread builds it. The
    // captures look up several values for each pixel, so this spares a power for each.
    static const std::array<float, 256> table = [] {
        std::array<float, 256> values{};
        for (size_t value = 0; value < values.size(); ++value) {
            const float c = float(value) / 255.0f;
            // The sRGB curve is a straight line near black and a power above it. Value 10 is
            // 0.0392 and falls on the line; 11 is 0.0431 and takes the power.
            values[value] = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
        }
        return values;
    }();
    return table;
}

} // namespace

// Frees the images of a swapchain, including one that was only partly made. A session without a
// Vulkan device has none, so it returns at once.
void destroySwapchainImages(Session& session, Swapchain& swapchain) {
    if (!session.binding.device) return;
    // The application's drawing or a capture may still be using the images, and Vulkan forbids
    // destroying them until the queue is done.
    vkQueueWaitIdle(session.queue);
    for (const SwapchainImage& image : swapchain.images) {
        vkDestroyImage(session.binding.device, image.image, nullptr);
        vkFreeMemory(session.binding.device, image.memory, nullptr);
    }
    // Emptying the list keeps a second call from destroying the same images again.
    swapchain.images.clear();
}

// Lets go of what the session holds on the application's device. The device and the queue belong
// to the application and are left alone.
void releaseSessionVulkan(Session& session) {
    if (!session.binding.device) return;
    // Must come before the pool is destroyed, because the pending captures have command buffers
    // from it, and collect frees those one by one.
    finishCaptures(session, true);
    vkDestroyCommandPool(session.binding.device, session.pool, nullptr);
    // Vulkan ignores the destruction of a null pool, so with the handle cleared a second call does
    // no harm.
    session.pool = VK_NULL_HANDLE;
}

namespace {

/// A buffer that the host reads, of `size` bytes.
bool createReadBackBuffer(const Session& session, VkDeviceSize size, VkBuffer* buffer, VkDeviceMemory* memory) {
    const VkDevice device = session.binding.device;
    const VkBufferCreateInfo bufferInfo{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO, nullptr, 0, size,
                                        VK_BUFFER_USAGE_TRANSFER_DST_BIT};
    vkCreateBuffer(device, &bufferInfo, nullptr, buffer);
    VkMemoryRequirements needs;
    vkGetBufferMemoryRequirements(device, *buffer, &needs);
    // Host-coherent memory lets the mapped bytes be read without an explicit invalidation.
    if (!allocate(session, needs, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, memory))
        return false;
    vkBindBufferMemory(device, *buffer, *memory, 0);
    return true;
}

/// Copies a depth image, left in its attachment layout, into a buffer of 32-bit floats.
void recordDepthCopy(VkCommandBuffer commands, VkImage image, VkBuffer buffer, uint32_t width, uint32_t height) {
    // The copy needs the transfer source layout. The barrier also makes it wait for the depth
    // tests of earlier work on the queue, whose writes it must see.
    const VkImageMemoryBarrier toCopy = imageBarrier(
        image, true, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
        VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT);
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &toCopy);
    // Takes mip level 0 of the first array layer. The zero row length and image height mean that
    // rows follow one another without padding.
    const VkBufferImageCopy region{0, 0, 0, {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 0, 1}, {0, 0, 0}, {width, height, 1}};
    vkCmdCopyImageToBuffer(commands, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &region);
    // Puts the image back into the layout that the application counts on when it next acquires it,
    // and keeps later depth tests behind the copy.
    const VkImageMemoryBarrier back = imageBarrier(
        image, true, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
        VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT);
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &back);
}

} // namespace

// Records and submits a copy of a submitted image, and keeps it as a pending capture until its
// fence is signalled. It uses the session's queue, so the caller must be at a point where the
// runtime may do so, as endFrame is. The whole image is copied, not the rectangle of a view.
void startCapture(Session& session, Swapchain& swapchain, uint32_t index, int64_t frame, bool cameras,
                  XrCompositionLayerFlags layerFlags, Swapchain* depth) {
    if (!session.binding.device) return;
    const VkDevice device = session.binding.device;
    PendingCapture& capture = session.captures.emplace_back();
    capture.frame = frame;
    capture.cameras = cameras;
    capture.layerFlags = layerFlags;
    capture.width = swapchain.info.width;
    capture.height = swapchain.info.height;
    capture.format = static_cast<VkFormat>(swapchain.info.format);
    // Four bytes a pixel, so 1000 by 500 needs 2,000,000 bytes. The cast comes first so that the
    // product is made in 64 bits.
    const VkDeviceSize size = VkDeviceSize(capture.width) * capture.height * 4;
    const VkBufferCreateInfo bufferInfo{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO, nullptr, 0, size,
                                        VK_BUFFER_USAGE_TRANSFER_DST_BIT};
    vkCreateBuffer(device, &bufferInfo, nullptr, &capture.buffer);
    VkMemoryRequirements needs;
    vkGetBufferMemoryRequirements(device, capture.buffer, &needs);
    // Without memory the capture is given up: the buffer is destroyed and the entry taken out
    // again, so that finishCaptures does not meet one without a fence. The frame itself goes on as
    // usual.
    if (!allocate(session, needs, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                  &capture.memory)) {
        vkDestroyBuffer(device, capture.buffer, nullptr);
        session.captures.pop_back();
        return;
    }
    vkBindBufferMemory(device, capture.buffer, capture.memory, 0);

    const VkCommandBufferAllocateInfo allocateInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO, nullptr,
                                                   session.pool, VK_COMMAND_BUFFER_LEVEL_PRIMARY, 1};
    vkAllocateCommandBuffers(device, &allocateInfo, &capture.commands);
    const VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr,
                                         VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT};
    vkBeginCommandBuffer(capture.commands, &begin);
    const VkImage image = swapchain.images[index].image;
    // The image was released in the colour attachment layout. The barrier waits for earlier
    // drawing on the same queue, so the copy holds the finished picture without a semaphore.
    const VkImageMemoryBarrier toCopy =
        imageBarrier(image, false, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                     VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT);
    vkCmdPipelineBarrier(capture.commands, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                         VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &toCopy);
    // Copies the first array layer at full size. In a swapchain with one layer for each eye, that
    // is the eye in layer 0.
    const VkBufferImageCopy region{
        0, 0, 0, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {0, 0, 0}, {capture.width, capture.height, 1}};
    vkCmdCopyImageToBuffer(capture.commands, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, capture.buffer, 1, &region);
    // Returns the image to its attachment layout, since the application may draw to it again
    // without knowing of the copy.
    const VkImageMemoryBarrier back =
        imageBarrier(image, false, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                     VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
    vkCmdPipelineBarrier(capture.commands, VK_PIPELINE_STAGE_TRANSFER_BIT,
                         VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 0, nullptr, 0, nullptr, 1, &back);
    // Depth is optional: it is copied if it was given, has a released image and matches the colour
    // image in size. The conditions run in order, so the buffer is made only once the rest holds,
    // and the copy is recorded only if the buffer was made.
    if (depth && depth->lastReleased && depth->info.width == capture.width && depth->info.height == capture.height &&
        createReadBackBuffer(session, VkDeviceSize(capture.width) * capture.height * sizeof(float),
                             &capture.depthBuffer, &capture.depthMemory))
        recordDepthCopy(capture.commands, depth->images[*depth->lastReleased].image, capture.depthBuffer, capture.width,
                        capture.height);
    vkEndCommandBuffer(capture.commands);
    const VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    vkCreateFence(device, &fenceInfo, nullptr, &capture.fence);
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &capture.commands;
    // Does not wait. The fence tells finishCaptures when the host may read the buffers, so the
    // frame that is captured is not held up by the read-back.
    vkQueueSubmit(session.queue, 1, &submit, capture.fence);
}

namespace {

// The reverse of the table above, for one channel. Clamping first matters, since a sum of light
// can exceed 1 and would otherwise wrap in eight bits. A value of 0.5 becomes 0.7354 and is
// rounded to 188.
uint8_t srgbOfLinear(float value) {
    const float clamped = std::clamp(value, 0.0f, 1.0f);
    const float encoded = clamped <= 0.0031308f ? clamped * 12.92f : 1.055f * std::pow(clamped, 1 / 2.4f) - 0.055f;
    return uint8_t(std::lround(encoded * 255));
}

/// What the wearer sees of a frame's image: where the frame shows the cameras, the scene over their view as its layer
/// blends, in linear light: by its alpha only when the layer asks for that, with colours that hold the alpha
/// already unless the layer says they do not; else the scene alone. The cameras see a room of large light and dark
/// tiles.
std::vector<uint8_t> seenByTheWearer(const std::vector<uint8_t>& scene, uint32_t width, bool cameras,
                                     XrCompositionLayerFlags layerFlags) {
    std::vector<uint8_t> seen(scene);
    if (!cameras) {
        // Without the cameras, the display shows nothing behind the scene, so the colours stay and
        // the alpha is made opaque for the picture.
        for (size_t i = 3; i < seen.size(); i += 4)
            seen[i] = 255;
        return seen;
    }
    const std::array<float, 256>& linear = linearOfSrgb();
    const bool byAlpha = layerFlags & XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT;
    const bool straight = layerFlags & XR_COMPOSITION_LAYER_UNPREMULTIPLIED_ALPHA_BIT;
    constexpr uint32_t kTile = 40;
    for (size_t i = 0; i < seen.size(); i += 4) {
        // The index counts bytes, four to a pixel. At width 100, byte 1200 is pixel 300, which is
        // x 0 and y 3.
        const uint32_t x = uint32_t(i / 4 % width), y = uint32_t(i / 4 / width);
        // Red alternates between the two values like a chessboard, while green and blue stay. At x
        // 40, y 0 the sum of the tiles is 1 and red is 196; at x 40, y 40 it is 2 and red is 92.
        const uint8_t room[3] = {(x / kTile + y / kTile) % 2 ? uint8_t(196) : uint8_t(92), 148, 84};
        // A layer that does not ask for blending covers the room whatever its alpha holds, so
        // alpha counts as 1 and the room's share below becomes 0.
        const float alpha = byAlpha ? scene[i + 3] / 255.0f : 1.0f;
        for (size_t c = 0; c < 3; ++c) {
            // Unpremultiplied colours are multiplied by the alpha here; premultiplied ones hold it
            // already and would be darkened twice. At alpha 0.25 the scene adds a quarter of a
            // straight colour and the room three quarters of its own.
            const float drawn = linear[scene[i + c]] * (straight ? alpha : 1.0f);
            seen[i + c] = srgbOfLinear(drawn + linear[room[c]] * (1 - alpha));
        }
        seen[i + 3] = 255;
    }
    return seen;
}

/// Writes what a finished read-back holds, and frees it.
void collect(Session& session, PendingCapture& capture) {
    const VkDevice device = session.binding.device;
    void* mapped = nullptr;
    Headset& h = headset();
    if (vkMapMemory(device, capture.memory, 0, VK_WHOLE_SIZE, 0, &mapped) == VK_SUCCESS) {
        const auto* bytes = static_cast<const uint8_t*>(mapped);
        const size_t size = size_t(capture.width) * capture.height * 4;
        // The mean takes the three channels alike, in whichever order they come.
        const std::array<float, 256>& linear = linearOfSrgb();
        double sum = 0;
        // Adds up linear light and leaves out the fourth byte, the alpha. A white pixel adds 3, so
        // after the division by three times the pixel count a white image has a mean of 1.
        for (size_t i = 0; i < size; i += 4)
            sum += double(linear[bytes[i]] + linear[bytes[i + 1]] + linear[bytes[i + 2]]);
        const std::string file = h.script.captureFolder + "/frame_" + std::to_string(capture.frame) + ".png";
        const std::string seenFile = h.script.captureFolder + "/seen_" + std::to_string(capture.frame) + ".png";
        bool written = false, seenWritten = false;
        // Without a folder no files are written, but the mean is still logged, so a test can check
        // the brightness alone.
        if (!h.script.captureFolder.empty()) {
            std::vector<uint8_t> pixels(bytes, bytes + size);
            // PNG wants red first, so formats with blue first swap the two. This is done on a
            // copy, as the mapped bytes belong to the read-back.
            if (capture.format == VK_FORMAT_B8G8R8A8_SRGB || capture.format == VK_FORMAT_B8G8R8A8_UNORM)
                for (size_t i = 0; i < pixels.size(); i += 4)
                    std::swap(pixels[i], pixels[i + 2]);
            written = lodepng::encode(file, pixels, capture.width, capture.height) == 0;
            // Made from the swapped pixels, because the room's colours are given in the order red,
            // green, blue.
            const std::vector<uint8_t> seen =
                seenByTheWearer(pixels, capture.width, capture.cameras, capture.layerFlags);
            seenWritten = lodepng::encode(seenFile, seen, capture.width, capture.height) == 0;
        }
        vkUnmapMemory(device, capture.memory);
        // The file names are left empty when writing failed, so a test can tell from the log
        // whether there is a file to open.
        Json line{{"capture", capture.frame},
                  {"file", written ? file : ""},
                  {"seenFile", seenWritten ? seenFile : ""},
                  {"cameras", capture.cameras},
                  {"width", capture.width},
                  {"height", capture.height},
                  {"meanLinear", sum / (3.0 * capture.width * capture.height)}};
        // The depth as the layer gave it: 32-bit floats, row by row from the top.
        void* depth = nullptr;
        // There is depth memory only if the depth copy was set up; otherwise the line has no
        // depthFile entry at all.
        if (capture.depthMemory &&
            vkMapMemory(device, capture.depthMemory, 0, VK_WHOLE_SIZE, 0, &depth) == VK_SUCCESS) {
            const std::string depthFile = h.script.captureFolder + "/frame_" + std::to_string(capture.frame) + ".depth";
            const size_t bytes = size_t(capture.width) * capture.height * sizeof(float);
            FILE* out = h.script.captureFolder.empty() ? nullptr : std::fopen(depthFile.c_str(), "wb");
            // A short write counts as a failure, and the log then names no file.
            const bool depthWritten = out && std::fwrite(depth, 1, bytes, out) == bytes;
            if (out) std::fclose(out);
            vkUnmapMemory(device, capture.depthMemory);
            line["depthFile"] = depthWritten ? depthFile : "";
        }
        h.logLine(line);
    }
    vkDestroyFence(device, capture.fence, nullptr);
    vkFreeCommandBuffers(device, session.pool, 1, &capture.commands);
    vkDestroyBuffer(device, capture.buffer, nullptr);
    vkFreeMemory(device, capture.memory, nullptr);
    // The depth objects are checked one by one, since a capture may have neither, or a buffer
    // whose memory could not be had.
    if (capture.depthBuffer) vkDestroyBuffer(device, capture.depthBuffer, nullptr);
    if (capture.depthMemory) vkFreeMemory(device, capture.depthMemory, nullptr);
}

} // namespace

// Collects captures from the oldest on. With wait it blocks until the list is empty, as the end of
// a session needs; without it, it stops at the first that is still under way, so that a frame is
// not held up.
void finishCaptures(Session& session, bool wait) {
    const VkDevice device = session.binding.device;
    while (!session.captures.empty()) {
        PendingCapture& capture = session.captures.front();
        if (wait) {
            vkWaitForFences(device, 1, &capture.fence, VK_TRUE, UINT64_MAX);
        } else if (vkGetFenceStatus(device, capture.fence) != VK_SUCCESS) {
            // The later ones were submitted after it, and are not done either.
            return;
        }
        // The entry is removed only after it was collected, because collect works on a reference
        // to it.
        collect(session, capture);
        session.captures.pop_front();
    }
}

// Lists the colour formats before the depth formats, each in the script's order. A test can thus
// set which format an application that takes the first match will choose.
XRAPI_ATTR XrResult XRAPI_CALL enumerateSwapchainFormats(XrSession session, uint32_t capacity, uint32_t* count,
                                                         int64_t* formats) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    const Session* s = h.find<Session>(handleOf(session), Kind::Session);
    if (!s) return XR_ERROR_HANDLE_INVALID;
    if (const auto failed = h.failure("xrEnumerateSwapchainFormats")) return *failed;
    std::vector<int64_t> list = h.script.colorFormats;
    list.insert(list.end(), h.script.depthFormats.begin(), h.script.depthFormats.end());
    return fillArray(list, capacity, count, formats);
}

// Creates a swapchain in a format and size that the script's headset allows. It enters the
// headset's objects only once its images exist, so on failure the application gets no handle.
XRAPI_ATTR XrResult XRAPI_CALL createSwapchain(XrSession session, const XrSwapchainCreateInfo* info,
                                               XrSwapchain* swapchain) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    Session* s = h.find<Session>(handleOf(session), Kind::Session);
    if (!s) return XR_ERROR_HANDLE_INVALID;
    if (!info || !swapchain || info->type != XR_TYPE_SWAPCHAIN_CREATE_INFO) return XR_ERROR_VALIDATION_FAILURE;
    // A headless session has no Vulkan device to make images on.
    if (s->headless) return XR_ERROR_FEATURE_UNSUPPORTED;
    const Script& script = h.script;
    const bool depth = isDepthFormat(info->format);
    const auto& formats = depth ? script.depthFormats : script.colorFormats;
    // The format is looked up in the list of its own kind, so a depth format that the script does
    // not offer is refused even if it offers colour formats.
    if (std::find(formats.begin(), formats.end(), info->format) == formats.end())
        return XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED;
    // Cube maps and multisampled images are refused, whereas several array layers and mip levels
    // are allowed.
    if (info->width == 0 || info->height == 0 || info->width > script.maxWidth || info->height > script.maxHeight ||
        info->faceCount != 1 || info->arraySize == 0 || info->mipCount == 0 || info->sampleCount != 1)
        return XR_ERROR_VALIDATION_FAILURE;
    if (const auto failed = h.failure("xrCreateSwapchain")) return *failed;
    auto created = std::make_unique<Swapchain>();
    created->parent = handleOf(session);
    created->info = *info;
    // The information is kept after the call, but the chain behind it belongs to the caller, so
    // the link is cut.
    created->info.next = nullptr;
    created->depth = depth;
    // Depth and colour swapchains can have different numbers of images. A failure may leave some
    // of them made, which are freed here because the object is dropped without entering the
    // headset.
    if (!createImages(*s, *created, depth ? script.depthImageCount : script.colorImageCount)) {
        destroySwapchainImages(*s, *created);
        return XR_ERROR_RUNTIME_FAILURE;
    }
    // Logged before the object is handed over, because created is empty after the move.
    h.logLine({{"swapchain", depth ? "depth" : "color"},
               {"width", info->width},
               {"height", info->height},
               {"format", info->format},
               {"images", created->images.size()}});
    *swapchain = reinterpret_cast<XrSwapchain>(h.add(std::move(created)));
    return XR_SUCCESS;
}

XRAPI_ATTR XrResult XRAPI_CALL destroySwapchain(XrSwapchain swapchain) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    if (!findSwapchain(h, swapchain)) return XR_ERROR_HANDLE_INVALID;
    h.remove(handleOf(swapchain));
    return XR_SUCCESS;
}

// Gives the Vulkan images in index order, so the index from acquireSwapchainImage picks from this
// array. The count is written first, which lets a call with capacity 0, or with too little room,
// learn the size.
XRAPI_ATTR XrResult XRAPI_CALL enumerateSwapchainImages(XrSwapchain swapchain, uint32_t capacity, uint32_t* count,
                                                        XrSwapchainImageBaseHeader* images) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    const Swapchain* chain = findSwapchain(h, swapchain);
    if (!chain) return XR_ERROR_HANDLE_INVALID;
    if (!count) return XR_ERROR_VALIDATION_FAILURE;
    *count = static_cast<uint32_t>(chain->images.size());
    if (capacity == 0) return XR_SUCCESS;
    if (capacity < chain->images.size()) return XR_ERROR_SIZE_INSUFFICIENT;
    // The type is checked on the first element, and the array is then treated as Vulkan images
    // throughout.
    if (!images || images->type != XR_TYPE_SWAPCHAIN_IMAGE_VULKAN_KHR) return XR_ERROR_VALIDATION_FAILURE;
    auto* vulkan = reinterpret_cast<XrSwapchainImageVulkanKHR*>(images);
    for (size_t i = 0; i < chain->images.size(); ++i)
        vulkan[i].image = chain->images[i].image;
    return XR_SUCCESS;
}

// Hands out the next image in turn. Several may be acquired before the first is waited for; they
// queue up in order.
XRAPI_ATTR XrResult XRAPI_CALL acquireSwapchainImage(XrSwapchain swapchain, const XrSwapchainImageAcquireInfo* info,
                                                     uint32_t* index) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    h.probeQueue("xrAcquireSwapchainImage");
    Swapchain* chain = findSwapchain(h, swapchain);
    if (!chain) return XR_ERROR_HANDLE_INVALID;
    if (!index) return XR_ERROR_VALIDATION_FAILURE;
    if (const auto failed = h.failure("xrAcquireSwapchainImage")) return *failed;
    // The images out at the application are those acquired and the one waited for. With three
    // images, two acquired and one waited for make three, and a fourth acquire is refused until a
    // release.
    if (chain->acquired.size() + (chain->waited ? 1 : 0) >= chain->images.size()) return XR_ERROR_CALL_ORDER_INVALID;
    *index = chain->nextIndex;
    chain->acquired.push_back(chain->nextIndex);
    // The index wraps round: with three images, 2 is followed by 0. Releases come in the same
    // order as acquires, so the next image is free when the check above passes.
    chain->nextIndex = (chain->nextIndex + 1) % uint32_t(chain->images.size());
    return XR_SUCCESS;
}

// Takes the oldest acquired image as the one the application may now draw to. It returns at once
// and does not look at the timeout.
XRAPI_ATTR XrResult XRAPI_CALL waitSwapchainImage(XrSwapchain swapchain, const XrSwapchainImageWaitInfo* info) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    h.probeQueue("xrWaitSwapchainImage");
    Swapchain* chain = findSwapchain(h, swapchain);
    if (!chain) return XR_ERROR_HANDLE_INVALID;
    if (!info || info->type != XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO) return XR_ERROR_VALIDATION_FAILURE;
    // One image at a time can be waited for, so a second wait must come after the release of the
    // first.
    if (chain->acquired.empty() || chain->waited) return XR_ERROR_CALL_ORDER_INVALID;
    if (const auto failed = h.failure("xrWaitSwapchainImage")) return *failed;
    chain->waited = chain->acquired.front();
    chain->acquired.pop_front();
    return XR_SUCCESS;
}

// Gives back the image that was waited for, which becomes the one that layers show and captures
// read.
XRAPI_ATTR XrResult XRAPI_CALL releaseSwapchainImage(XrSwapchain swapchain, const XrSwapchainImageReleaseInfo* info) {
    Headset& h = headset();
    std::lock_guard guard(h.lock);
    h.probeQueue("xrReleaseSwapchainImage");
    Swapchain* chain = findSwapchain(h, swapchain);
    if (!chain) return XR_ERROR_HANDLE_INVALID;
    if (!chain->waited) return XR_ERROR_CALL_ORDER_INVALID;
    if (const auto failed = h.failure("xrReleaseSwapchainImage")) return *failed;
    // One step empties the waited slot, which allows the next wait, and records the index. The
    // index stays until the next release, so later frames can submit the same image again without
    // drawing.
    chain->lastReleased = std::exchange(chain->waited, std::nullopt);
    return XR_SUCCESS;
}

} // namespace simhead
