/*
 * Checks the copies between interleaved image spans and planar tensors in both directions: reads
 * outside the image, the channel map, conversion between element types, and refusals. The
 * conversion test compares with a plain loop, while the others use tiny images whose values can be
 * followed by hand. Targets are filled with a marker value, so that unmapped channels and refused
 * copies show as unchanged. Two helpers turn a refusal into a string, one its message and the
 * other its condition.
 */
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/ml/models/adapters/MLTensor.h"
#include "libs/ml/models/adapters/TensorUtils.h"
#include "libs/ml/models/tests/ChannelMaps.h"
#include "libs/ml/support/MLCondition.h"

using namespace ml_engine;
using ml_engine::testing::channels;
using nerisupport::MLPixelTile;
using OrvelQuorra::DataType;
using OrvelQuorra::TensorShape;
using Rect = nerisupport::detail::MiniRect2d<int>;

namespace {

// Only PreconditionViolated is caught here; an exception of an unrelated type leaves the helper
// and fails the test. The Int32 refusal below therefore has its own try block.
std::string failure_text(const std::function<void()>& run) {
    try {
        run();
    } catch (const nerisupport::PreconditionViolated& e) {
        return e.what();
    }
    return "no failure";
}

std::string failure_condition(const std::function<void()>& run) {
    try {
        run();
    } catch (const nerisupport::PreconditionViolated& e) {
        return e.condition();
    }
    return "no failure";
}

// The last three fields hold float, byte and half pixels in that order, and the depth of 32
// selects the first.
ImageAccessor float_image(std::size_t width, std::size_t height, std::size_t channels, const std::vector<float>& data) {
    return {width, height, channels, 32, data, {}, {}};
}

// Memory holds one whole plane after another: channel c of pixel (x, y) is element (c * height +
// y) * width + x.
MLTensorWritable planar_tensor(DataType type, int64_t channels, int64_t height, int64_t width) {
    return create_fixed_shape_2d_tensor({"t", TensorShape(1, channels, height, width), false, type});
}

} // namespace

TEST(SpanCopies, ChunkyToPlanarReadsOutsideTheImageByTheFlag) {
    // Each pixel holds its own column number, so the expected vectors read as the columns that
    // were taken.
    const std::vector<float> row = {0, 1, 2, 3};
    const ImageAccessor image = float_image(4, 1, 1, row);
    // Columns -3 ... 7 of the four-pixel row.
    const SourceTargetTileMapping tiles{MLPixelTile(Rect({-3, 0}, {8, 1}), {4, 1}, 0, false), MLPixelTile(11, 1)};
    std::vector<float> planar(11, -1.0f);
    // With false as the last argument the edge pixel is repeated: columns -3 to -1 give pixel 0,
    // and 4 to 7 give pixel 3.
    copy_chunky_span_to_planar_tensor(std::span<float>(planar), 1, channels({{0, 0}}), image, tiles, false);
    EXPECT_EQ(planar, (std::vector<float>{0, 0, 0, 0, 1, 2, 3, 3, 3, 3, 3}));
    // With true the row is mirrored and the edge pixel counts twice: column -1 reads 0, -2 reads
    // 1, -3 reads 2, and 4 to 7 read 3, 2, 1, 0.
    copy_chunky_span_to_planar_tensor(std::span<float>(planar), 1, channels({{0, 0}}), image, tiles, true);
    EXPECT_EQ(planar, (std::vector<float>{2, 1, 0, 0, 1, 2, 3, 3, 2, 1, 0}));

    // A half image is read from its half pixels only; a float image without float pixels is refused.
    const std::vector<half_float> halves = {float_to_half(0.5f), float_to_half(-2.0f)};
    std::vector<double> doubles(2, 9.0);
    // The depth of 16 selects the half pixels. Both values are exact in half precision, so the
    // doubles can be compared for equality.
    const ImageAccessor half_image{2, 1, 1, 16, {}, {}, halves};
    copy_chunky_span_to_planar_tensor(std::span<double>(doubles), 1, channels({{0, 0}}), half_image,
                                      {MLPixelTile(2, 1), MLPixelTile(2, 1)}, false);
    EXPECT_EQ(doubles, (std::vector<double>{0.5, -2.0}));
    const ImageAccessor no_floats{2, 1, 1, 32, {}, {}, halves};
    EXPECT_EQ(failure_condition([&] {
                  copy_chunky_span_to_planar_tensor(std::span<double>(doubles), 1, channels({{0, 0}}), no_floats,
                                                    {MLPixelTile(2, 1), MLPixelTile(2, 1)}, false);
              }),
              "ML_CONDITION(!input_chunky_span.empty())");
    const std::vector<uint8_t> bytes = {1, 2};
    const ImageAccessor eight_bit{2, 1, 1, 8, {}, bytes, {}};
    EXPECT_EQ(failure_text([&] {
                  copy_chunky_span_to_planar_tensor(std::span<double>(doubles), 1, channels({{0, 0}}), eight_bit,
                                                    {MLPixelTile(2, 1), MLPixelTile(2, 1)}, false);
              }),
              "To copy to planar span, image has to be float32 or float16");
    // Still the result of the half image: neither refused copy wrote anything.
    EXPECT_EQ(doubles, (std::vector<double>{0.5, -2.0}));
}

TEST(SpanCopies, ChannelMapsNameImageChannelFirstInBothDirections) {
    // Two pixels of three channels: channel c of pixel p holds 10 c + p.
    const std::vector<float> pixels = {0, 10, 20, 1, 11, 21};
    const SourceTargetTileMapping whole{MLPixelTile(2, 1), MLPixelTile(2, 1)};
    const MLTensorWritable tensor = planar_tensor(DataType::Float, 3, 1, 2);
    const std::span<float> planes = tensor_data_span<float>(tensor.tensor());
    // Plane 1 has no entry in the map and has to keep this fill.
    std::fill(planes.begin(), planes.end(), -1.0f);
    // The pair {0, 2} sends image channel 0 to plane 2, and {2, 0} sends image channel 2 to plane
    // 0, so plane 0 reads 20, 21 and plane 2 reads 0, 1.
    copy_chunky_span_to_planar_tensor(planes, 3, channels({{0, 2}, {2, 0}}), float_image(2, 1, 3, pixels), whole,
                                      false);
    EXPECT_EQ(std::vector<float>(planes.begin(), planes.end()), (std::vector<float>{20, 21, -1, -1, 0, 1}));

    std::vector<float> back(6, -5.0f);
    // The pairs keep their meaning when the copy runs the other way: image channel 0 is filled
    // from plane 2, and image channel 1, which no pair names, stays at -5.
    copy_planar_quorra_tensor_to_chunky_span(std::span<float>(back), 3, MLTensorReadable(tensor),
                                             channels({{0, 2}, {2, 0}}), whole);
    EXPECT_EQ(back, (std::vector<float>{0, -5, 20, 1, -5, 21}));
}

TEST(SpanCopies, PlanarTensorsReachInterleavedSpansAsAPlainLoopDoes) {
    constexpr int64_t width = 7, height = 5, channels = 3;
    constexpr std::size_t pixels = width * height, span_channels = 4;
    const ChunkyToPlanarMap map =
        ml_engine::testing::channels({{0, 2}, {3, 0}, {1, 1}}); // image channel 2 stays as it was
    const SourceTargetTileMapping whole{MLPixelTile(width, height), MLPixelTile(width, height)};
    std::mt19937 random(42);
    // The range goes past 65504, the largest finite half, so the conversions to half also meet
    // values that overflow.
    std::uniform_real_distribution<float> values(-70000.0f, 70000.0f);

    const MLTensorWritable floats = planar_tensor(DataType::Float, channels, height, width);
    const MLTensorWritable halves = planar_tensor(DataType::Float16, channels, height, width);
    const std::span<float> float_planes = tensor_data_span<float>(floats.tensor());
    const std::span<half_float> half_planes = tensor_data_span<half_float>(halves.tensor());
    for (std::size_t i = 0; i < float_planes.size(); ++i) {
        float_planes[i] = values(random) * (i % 3 == 0 ? 1e-9f : 1.0f); // subnormal halves among them
        half_planes[i] = {static_cast<uint16_t>(random())};             // every bit pattern, NaNs included
    }

    // Recomputes each element of the span from the map. element(std::nullopt) gives the value of
    // an unmapped channel and element(i) the converted tensor element i. With 35 pixels, pixel 4
    // of image channel 0 comes from plane 2, element 2 * 35 + 4 = 74.
    const auto expect_loop = [&](const auto& span, auto element) {
        using Target = std::decay_t<decltype(span[0])>;
        for (std::size_t p = 0; p < pixels; ++p)
            for (std::size_t c = 0; c < span_channels; ++c) {
                Target expected = element(std::nullopt);
                for (const auto& [chunky, planar] : map)
                    if (channel_number(chunky) == c) expected = element(channel_number(planar) * pixels + p);
                // Bytes are compared because a NaN is unequal to itself and would fail an ordinary
                // comparison.
                ASSERT_EQ(std::memcmp(&span[p * span_channels + c], &expected, sizeof(Target)), 0)
                    << "pixel " << p << " channel " << c;
            }
    };
    const half_float untouched_half{0x1234};
    // The type of untouched picks the element type of the span, so the four calls below cover
    // float and half tensors into float and half spans.
    const auto run = [&](const MLTensorWritable& tensor, auto untouched, auto element) {
        std::vector<decltype(untouched)> span(pixels * span_channels, untouched);
        copy_planar_quorra_tensor_to_chunky_span(std::span(span), span_channels, MLTensorReadable(tensor), map, whole);
        expect_loop(span, element);
    };
    run(floats, -3.0f, [&](std::optional<std::size_t> i) { return i ? float_planes[*i] : -3.0f; });
    run(floats, untouched_half,
        [&](std::optional<std::size_t> i) { return i ? float_to_half(float_planes[*i]) : untouched_half; });
    run(halves, -3.0f, [&](std::optional<std::size_t> i) { return i ? half_to_float(half_planes[*i]) : -3.0f; });
    // Half to half is expected bit for bit, NaN payloads included.
    run(halves, untouched_half, [&](std::optional<std::size_t> i) { return i ? half_planes[*i] : untouched_half; });
}

TEST(SpanCopies, PlanarToChunkyRefusalsComeBeforeAnyWrite) {
    const SourceTargetTileMapping whole{MLPixelTile(2, 2), MLPixelTile(2, 2)};
    const MLTensorWritable ints = planar_tensor(DataType::Int32, 1, 2, 2);
    std::vector<float> target(4, 7.0f);
    // The tensor is Int32, which is refused too, so the text shows that the empty span is checked
    // before the type.
    EXPECT_EQ(failure_text([&] {
                  copy_planar_quorra_tensor_to_chunky_span(std::span<float>(), 1, MLTensorReadable(ints),
                                                           channels({{0, 0}}), whole);
              }),
              "Cannot copy tensor data to empty span!");
    try {
        copy_planar_quorra_tensor_to_chunky_span(std::span<float>(target), 1, MLTensorReadable(ints),
                                                 channels({{0, 0}}), whole);
        ADD_FAILURE() << "an int32 tensor was copied";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "copy_planar_quorra_tensor_to_chunky_span: Only Double/Float/Half tensors are supported");
    }
    const MLTensorWritable floats = planar_tensor(DataType::Float, 1, 2, 2);
    // The template argument names the element type the tensor has to have, whatever the type of
    // the target span.
    const std::pair<std::function<void()>, std::string> mismatches[] = {
        {[&] {
             copy_typed_planar_tensor_to_chunky_span<double>(std::span<float>(target), 1, MLTensorReadable(floats),
                                                             channels({{0, 0}}), whole);
         },
         "Type mismatch, Tensor is expected to be of type Double"},
        {[&] {
             copy_typed_planar_tensor_to_chunky_span<half_float>(std::span<float>(target), 1, MLTensorReadable(floats),
                                                                 channels({{0, 0}}), whole);
         },
         "Type mismatch, Tensor is expected to be of type Float16"},
        {[&] {
             // Int32 and Float are both four bytes wide, so this refusal has to compare the types
             // themselves and not their sizes.
             copy_typed_planar_tensor_to_chunky_span<float>(std::span<float>(target), 1, MLTensorReadable(ints),
                                                            channels({{0, 0}}), whole);
         },
         "Type mismatch, Tensor is expected to be of type Float"},
    };
    for (const auto& [run, text] : mismatches)
        EXPECT_EQ(failure_text(run), text);
    EXPECT_EQ(target, std::vector<float>(4, 7.0f));

    // A variable tensor given another shape after its view was made no longer holds one planar image of the view's
    // shape: its 4 planes of 4 x 4 floats are refused for the 3 the view says it has.
    const MLTensorWritable reshaped = create_variable_shape_2d_tensor(
        OrvelQuorra::TensorDescriptor("output", TensorShape(1, 3, -1, -1), true, DataType::Float), {1, 3, 4, 4});
    // The order matters: the view has to record three planes before the tensor is given four.
    const MLTensorReadable view(reshaped);
    ASSERT_TRUE(reshaped.tensor().allocateShape(TensorShape(1, 4, 4, 4)).ok());
    std::vector<float> pixels(4 * 4 * 3, 7.0f);
    // In bytes that is 4 * 4 * 4 * 4 = 256 held against 3 * 4 * 4 * 4 = 192 expected.
    EXPECT_EQ(failure_text([&] {
                  copy_planar_quorra_tensor_to_chunky_span(std::span<float>(pixels), 3, view,
                                                           channels({{0, 0}, {1, 1}, {2, 2}}),
                                                           {MLPixelTile(4, 4), MLPixelTile(4, 4)});
              }),
              "Only contiguous tensors are implemented right now, but input_tensor_memory size 256 doesn't match "
              "expected tensor memory size 192");
    EXPECT_EQ(pixels, std::vector<float>(4 * 4 * 3, 7.0f));
    // Only element sizes are compared by the typed views.
    EXPECT_EQ(tensor_element_count<float>(ints.tensor()), 4u);
    EXPECT_EQ(failure_condition([&] { tensor_element_count<double>(ints.tensor()); }),
              "ML_CONDITION(OrvelQuorra::SizeOfDataType(i_tensor.dataType()) == sizeof(T))");
}
