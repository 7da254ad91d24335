/*
 * Runs small compute programs on the test device and reads the results back to check dispatching,
 * binding, transfers and heap growth. The fixture loads one technique text that holds the four
 * programs and looks up the two buffer slots the tests share. A test then records its commands
 * into one context, submits it and compares what it reads back with sums that can be worked out by
 * hand.
 */
#include <gmock/gmock.h>

#include <numeric>

#include "engine/gpu/GpuHeapBuffer.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "engine/gpu/testing/GpuTest.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"

namespace morvane::test {
namespace {

using testing::Each;
using testing::ElementsAre;

class Compute : public GpuTest {
protected:
    // In the text, sumList follows buffer addresses, sumQuad adds the 2 by 2 texels under each
    // coarse texel, addTerms adds one sum to a word per invocation, and markThirdLevel writes to
    // the level its declaration picks. The workgroup size of 1 makes the group count equal the
    // number of invocations.
    Compute() {
        loadTechniqueText("Kernels", R"(
            %extension_vk GL_EXT_buffer_reference : require
            %buffer_reference Node;
            %buffer_reference Node(std430, align = 8) { Node next; uint value; }
            %buffer values("TestValues", std430) { uint at[]; }
            %uniform constants("TestConstants", push_constant) { Node first; uint count; }
            %uniform terms("Uniform_TestTerms", std140) { uvec4 a; uint b; }
            %texture coarse("test_coarse", image2D, format = r32f, writeonly);
            %texture thirdLevel("test_levels", image2D, format = r32f, writeonly, mip = 2);
            %sampler_state Point { MinFilter = FilterMode::kNearest; MagFilter = FilterMode::kNearest; }
            %texture fine("test_fine", sampler2D, Point);
            %workgroup_size(1)

            void sumList() {
                Node node = constants.first;
                for (uint i = 0; i < constants.count; ++i, node = node.next) values.at[0] += node.value;
            }
            void sumQuad(ivec2 at) {
                float sum = 0.0;
                for (int i = 0; i < 4; ++i) sum += texelFetch(fine, 2 * at + ivec2(i & 1, i >> 1), 0).r;
                imageStore(coarse, at, vec4(sum));
            }
            void addTerms() { values.at[gl_GlobalInvocationID.x] += terms.a.w + terms.b; }
            void markThirdLevel() { imageStore(thirdLevel, ivec2(0), vec4(-1.0)); }

            %compute_program TestSumList { cs = sumList(); }
            %compute_program TestSumQuads { cs = sumQuad(ivec2(gl_GlobalInvocationID.xy)); }
            %compute_program TestAddTerms { cs = addTerms(); }
            %compute_program TestMarkThirdLevel { cs = markThirdLevel(); }
        )");
    }

    const ComputeProgram* program(const char* name) { return device.programRegistry().getComputeProgram(name); }
    Buffer wordBuffer(const std::vector<uint32_t>& words, BufferKind kind = BufferKind::ShaderStorage) {
        return Buffer(device, {kind, words.size() * sizeof(uint32_t)}, words.data());
    }

    // Both slots are looked up by name before the constructor's body loads the text, because
    // members are initialised first. The lookup therefore cannot rely on a program having declared
    // the name.
    const int valuesSlot = device.storageBufferSlot("TestValues");
    const int termsSlot = device.uniformBufferSlot("Uniform_TestTerms");
};

TEST_F(Compute, ShadersFollowDeviceAddressesFromPushConstants) {
    // Matches the shader's Node under std430: the address at byte 0, the value at byte 8. The push
    // constants have the same shape, an address and then a count, so the struct serves for both.
    struct Link {
        uint64_t address = 0;
        uint32_t value = 0;
    };
    const Buffer sum = wordBuffer({0});
    auto context = device.beginComputeContext("List");
    uint64_t first = 0;
    // Each new node points at the one before it, so the list is read as 300, 20, 1 and the sum is
    // 321. The first node's address is 0, and only the count of 3 stops the shader from reading
    // through it.
    for (const uint32_t value : {1, 20, 300}) {
        const Link link{first, value};
        const Buffer node(device, {.size = sizeof(link)}, &link, context.get());
        // The local buffer dies at the end of the round, before the submit, and the shader reaches
        // it by address with no binding to hold it. Without this its memory could be gone when the
        // dispatch runs.
        context->keepAlive(node);
        first = node.deviceAddress();
    }
    context->setProgram(program("TestSumList"));
    context->bindBuffer(valuesSlot, &sum);
    context->setPushConstants(Link{first, 3});
    context->dispatch(1);
    device.submit(std::move(context));
    EXPECT_THAT(readBack<uint32_t>(sum), ElementsAre(321));
}

TEST_F(Compute, BindingsPersistAcrossDirectAndIndirectDispatches) {
    const Buffer values = wordBuffer({1, 2, 3, 4});
    const Buffer groups = wordBuffer({2, 1, 1}, BufferKind::DispatchIndirect);
    const LogCapture log;
    auto context = device.beginComputeContext("Add");
    context->setProgram(program("TestAddTerms"));
    // a.w is word 3 and b is word 4, so each invocation adds 110. These 32 bytes are the 20-byte
    // block rounded up to a multiple of 16, and must draw no complaint about size.
    context->setUniforms(termsSlot, std::array<uint32_t, 8>{0, 0, 0, 100, 10});
    context->dispatch(4);
    EXPECT_EQ(log.count("TestAddTerms being used without storage buffer bound to input TestValues"), 1);

    context->bindBuffer(valuesSlot, &values);
    // Three groups make 111, 112, 113, 4. The indirect dispatch takes its count of 2 from the
    // buffer and, with nothing bound anew, makes 221, 222, 113, 4. The barrier between them is
    // needed because both add to the same words.
    context->dispatch(3);
    context->barrier(BarrierFlags::Full, &values);
    context->dispatchIndirect(groups);
    context->barrier();
    EXPECT_FALSE(log.contains("of size"));

    // Zeros add nothing, so the oversized block is tested without changing the sums.
    context->setUniforms(termsSlot, std::array<uint32_t, 12>{});
    context->dispatch(4);
    EXPECT_TRUE(log.contains("Uniform_TestTerms of size 20, but the app bound a uniform buffer of size 48"));
    device.submit(std::move(context));
    EXPECT_THAT(readBack<uint32_t>(values), ElementsAre(221, 222, 113, 4));
}

TEST_F(Compute, APyramidIsBuiltThroughViewsOfItsLevels) {
    std::vector<float> texels(8 * 8);
    std::iota(texels.begin(), texels.end(), 0.0f);
    const Texture pyramid(device,
                          {.width = 8,
                           .height = 8,
                           .mipCount = 4,
                           .format = PixelFormat::R32F,
                           .usage = TextureUsage::Sampled | TextureUsage::Storage},
                          texels.data());
    const auto level = [&](uint32_t index) { return Texture(pyramid, pyramid.format(), index, 1); };

    auto context = device.beginComputeContext("Pyramid");
    context->setProgram(program("TestSumQuads"));
    // Levels of 4, 2 and 1 texels a side are each summed from the one above. The barrier is needed
    // because the next round samples what this one stored.
    for (uint32_t index = 1; index < pyramid.mipCount(); ++index) {
        const Texture fine = level(index - 1);
        const Texture coarse = level(index);
        context->bindTexture(device.textureSlot("test_fine"), &fine);
        context->bindTexture(device.textureSlot("test_coarse"), &coarse);
        context->dispatch(coarse.width(), coarse.height());
        context->barrier();
    }
    // Here the whole pyramid is bound, and the level comes from "mip = 2" in the shader. It runs
    // last, so level 3 was already summed from the 216 that the -1 replaces: 216 + 280 + 728 + 792
    // = 2016.
    context->setProgram(program("TestMarkThirdLevel"));
    context->bindTexture(device.textureSlot("test_levels"), &pyramid);
    context->dispatch(1);
    device.submit(std::move(context));

    EXPECT_EQ(readBack<float>(pyramid), texels);
    EXPECT_THAT(readBack<float>(level(2)), ElementsAre(-1, 280, 728, 792));
    EXPECT_THAT(readBack<float>(level(3)), ElementsAre(63 * 64 / 2));
}

TEST_F(Compute, BuffersAreFilledUpdatedAndCopiedWithinTheirBounds) {
    const Buffer source = wordBuffer({1, 2, 3, 4});
    const Buffer destination(device, {.size = 24, .flags = BufferFlags::ReadBack});
    // Each region is source offset, destination offset and size: the source's last word goes to
    // word 0, its first two words to words 2 and 3. The other words keep the 9 of the fill, but
    // for the 7 written at byte 20.
    const BufferCopyRegion regions[] = {{12, 0, 4}, {0, 8, 8}};
    const uint32_t word = 7;

    auto context = device.beginComputeContext("Copies");
    context->fillBuffer(destination, 0, destination.size(), 9);
    context->barrier();
    context->copyBufferRegions(source, destination, regions);
    context->updateBuffer(destination, 20, &word, sizeof(word));
    {
        // Three ranges that must be refused: bytes 8 to 20 of a 16-byte source, a fill whose end
        // wraps around to 4 and would look in range to a plain sum, and an update that starts
        // right at the end.
        const ExpectAssertion expected{"outside a buffer", 3};
        context->copyBuffer(source, destination, 8, 0, 12);
        context->fillBuffer(destination, UINT64_MAX - 3, 8, 0);
        context->updateBuffer(destination, 24, &word, sizeof(word));
    }
    device.submit(std::move(context))->wait();
    EXPECT_THAT(destination.mappedAs<uint32_t>(), ElementsAre(4, 9, 1, 2, 9, 7));
}

TEST_F(Compute, AHeapKeepsItsContentWhenItGrows) {
    GpuHeapBuffer heap(device, "Test heap", {.size = 16});
    const auto block = heap.allocator().allocate(16);
    EXPECT_FALSE(heap.allocator().allocate(16));

    auto context = device.beginComputeContext("Grow");
    context->fillBuffer(*heap.buffer(), 0, 16, 5);
    ASSERT_TRUE(heap.grow(32, *context));
    // The buffer is asked for again because growing may replace it. The new block lands behind the
    // old one, at byte 16.
    context->fillBuffer(*heap.buffer(), heap.allocator().allocate(16)->offset, 16, 6);
    device.submit(std::move(context));
    EXPECT_THAT(readBack<uint32_t>(*heap.buffer()), ElementsAre(5, 5, 5, 5, 6, 6, 6, 6));
}

TEST_F(Compute, ABufferBeyondTheBindingRangeIsBoundInPart) {
    const uint64_t size = std::min<uint64_t>(device.capabilities().maxStorageBufferRange, 256 << 20) + 4096;
    const Buffer large(device, {.size = size, .flags = BufferFlags::Dedicated});
    const Buffer start(device, {.size = 8});
    auto context = device.beginComputeContext("Large");
    context->fillBuffer(large, 0, 8, 1);
    context->barrier();
    context->setProgram(program("TestAddTerms"));
    context->setUniforms(termsSlot, std::array<uint32_t, 5>{0, 0, 0, 2, 3});
    context->bindBuffer(valuesSlot, &large);
    // Two groups touch only words 0 and 1, which lie in the bound part: 1 + 2 + 3 = 6. Just these
    // 8 bytes are copied out, which spares reading the large buffer back whole.
    context->dispatch(2);
    context->barrier();
    context->copyBuffer(large, start, 0, 0, 8);
    device.submit(std::move(context));
    EXPECT_THAT(readBack<uint32_t>(start), Each(6));
}

} // namespace
} // namespace morvane::test
