/*
 * Pins the helpers that turn image sizes into tensor shapes and back, compare declared with actual
 * shapes, check a tensor's byte count, build feature descriptors and hand out typed views of
 * tensor memory. Failing calls mostly run inside `failure`, which gives back the message, the
 * source text of the condition and a kind, and these are compared as exact strings. A reworded
 * message or a renamed variable inside a checked expression therefore breaks these tests even when
 * behaviour is unchanged. Several inputs are wrong in two ways at once, which fixes the order of
 * the checks too.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/ml/models/adapters/TensorUtils.h"
#include "libs/ml/models/tests/ConditionFailure.h"
#include "libs/ml/support/MLCondition.h"

using namespace ml_engine;
using OrvelQuorra::DataType;
using OrvelQuorra::TensorShape;

namespace {

using ml_engine::testing::failure;

// Closes the message for a shape with no components or with more than four. It starts directly
// after the newline that follows the printed shape.
const std::string hint =
    "(Expected 2/3/4 components for tensor, with batches/channelcount or "
    "channelcount/width/height or batches/channelcount/width/height)";

} // namespace

// PlanarDimensions takes width, height and channels, the reverse of the shape's order: {3, 256,
// 512} becomes (512, 256, 3). Layouts without a height and width count as one pixel, so {1, 3}
// becomes (1, 1, 3).
TEST(TensorUtils, PlanarDimensionsOfEachLayout) {
    EXPECT_EQ(get_planar_tensor_dimensions({1, 3}), PlanarDimensions(1, 1, 3));
    EXPECT_EQ(get_planar_tensor_dimensions({3, 256, 512}), PlanarDimensions(512, 256, 3));
    EXPECT_EQ(get_planar_tensor_dimensions({1, 4, 64, 32}), PlanarDimensions(32, 64, 4));
    // A lone component becomes the width and not the channel count, so {7} is a row of seven
    // pixels with one channel.
    EXPECT_EQ(get_planar_tensor_dimensions({7}), PlanarDimensions(7, 1, 1));

    // The number of components picks the case named in the message. The search for negative values
    // comes before the case is looked at: {2, 3, 8, -7} also has a batch of 2, yet the report is
    // about the negative value. Only one problem is reported per shape.
    const std::pair<std::vector<int64_t>, std::string> bad[] = {
        {{2, 3, 8, 8}, "NCHW case: Expected dimension #1 to be 1: only 1 batch mode is supported"},
        {{1, 0, 8, 8}, "NCHW case: Expected dimension #2 (number of channels) to be > 0"},
        {{1, 3, 0, 8}, "NCHW case: Expected dimension #3 (height) to be > 0"},
        {{1, 3, 8, 0}, "NCHW case: Expected dimension #4 (width) to be > 0"},
        {{0, 5, 5}, "CHW case: Expected dimension #1 (number of channels) to be > 0"},
        {{3, 0, 5}, "CHW case: Expected dimension #2 (height) to be > 0"},
        {{3, 5, 0}, "CHW case: Expected dimension #3 (width) to be > 0"},
        {{2, 3}, "NC case: Expected dimension #1 to be 1: only 1 batch mode is supported"},
        {{1, 0}, "NC case: Expected dimension #2 (number of channels) to be > 0"},
        {{0}, "1D case: Expected dimension #1 to be >0 "},
        {{1, 3, -1, -1}, "Negative dimension value encountered in TensorShape: [1, 3, -1, -1]\n"},
        {{2, 3, 8, -7}, "Negative dimension value encountered in TensorShape: [2, 3, 8, -7]\n"},
        {{}, "Unexpected Tensor dimensions encountered: []\n" + hint},
        {{1, 1, 2, 3, 4}, "Unexpected Tensor dimensions encountered: [1, 1, 2, 3, 4]\n" + hint},
    };
    for (const auto& [dims, text] : bad) {
        const auto f = failure([&] { get_planar_tensor_dimensions(dims); });
        EXPECT_EQ(f.text, text);
        EXPECT_EQ(f.kind, 'P') << text;
    }
    // The condition holds the macro's arguments as written in the source, message included. The
    // negative value below fails through a constant `false`, so there the condition says nothing
    // about the input and the text has to carry it.
    EXPECT_EQ(failure([] { get_planar_tensor_dimensions({2, 3}); }).condition,
              "ML_CONDITION(dims[0] == 1, \"NC case: Expected dimension #1 to be 1: only 1 batch mode is supported\")");
    EXPECT_EQ(failure([] { get_planar_tensor_dimensions({-1}); }).condition, "ML_CONDITION(false, error_msg.str())");
}

TEST(TensorUtils, ShapesFromImageDimensions) {
    // Sizes go in as width, height, channels and come out as channels, height, width. Without a
    // batch size the shape has three components; a batch of 1 adds a leading fourth.
    EXPECT_EQ(tensor_shape_from_image_dimensions({640, 480, 3}, std::nullopt), TensorShape(3, 480, 640));
    EXPECT_EQ(tensor_shape_from_image_dimensions({640, 480, 3}, 1), TensorShape(1, 3, 480, 640));
    for (std::size_t batch : {0u, 2u})
        EXPECT_EQ(failure([&] { tensor_shape_from_image_dimensions({640, 480, 3}, batch); }).text,
                  "Batch size is only supported when it's 1, for now");
    // Both the width of 0 and the batch of 2 are wrong here; the failure names the width, so sizes
    // are checked before the batch.
    EXPECT_EQ(failure([] { tensor_shape_from_image_dimensions({0, 480, 3}, 2); }).condition, "ML_CONDITION(width > 0)");
    // 2^63 is one more than int64_t can hold. The conversion refuses it, where a plain cast would
    // yield a negative dimension.
    EXPECT_EQ(failure([] { tensor_shape_from_image_dimensions({1, 1, std::size_t{1} << 63}, 1); }).text,
              "safe_cast failure");

    EXPECT_FALSE(is_variable_shape(TensorShape()));
    // Only -1 marks a dimension as variable: -2 is negative but does not count, and a shape
    // without components has nothing variable in it.
    EXPECT_FALSE(is_variable_shape(std::vector<int64_t>{-2, 3}));
    EXPECT_TRUE(is_variable_shape(TensorShape(5, -1)));
}

TEST(TensorUtils, ActualShapesAgainstDeclaredOnes) {
    // The declared shape comes first and the actual one second. A declared -1 accepts the positive
    // value found there, and the result is the actual shape, so callers get one without variable
    // dimensions.
    EXPECT_EQ(verify_actual_shape({1, 3, -1, -1}, {1, 3, 480, 640}), TensorShape(1, 3, 480, 640));
    EXPECT_EQ(verify_actual_shape(TensorShape(), TensorShape()), TensorShape());
    // A zero passes when the declared dimension is a fixed 0 as well. Against a declared -1 it is
    // refused, as the first row below shows with its height of 0.
    EXPECT_EQ(verify_actual_shape({0, 2}, {0, 2}), TensorShape(0, 2));
    const std::pair<std::pair<TensorShape, TensorShape>, std::string> bad[] = {
        {{{1, 3, -1, -1}, {1, 3, 0, 640}}, "Invalid _Actual_ [1, 3, 0, 640] dimension value at index 2 : 0"},
        {{{1, 3, -1, -1}, {1, 3, -1, 640}},
         "Invalid _Actual_ shape [1, 3, -1, 640]: a dimension cannot be variable, but value at index 2 is -1"},
        {{{1, 3, 256, 256}, {1, 3, 256, 128}},
         "_Declared_ shape [1, 3, 256, 256] is not a match with _Actual_ shape [1, 3, 256, 128]\n"
         "Fixed dimension value mismatch (index 3):\n_Declared_ fixed dimension value is 256\n"
         "_Actual_ dimension value is 128\n"},
        {{{3, 4}, {3, 4, 5}},
         "Dimension size mismatch: \n_Declared_ shape [3, 4] has 2 dimensions\n_Actual_ shape [3, 4, 5] has 3 "
         "dimensions\n"},
    };
    for (const auto& [shapes, text] : bad)
        EXPECT_EQ(failure([&] { verify_actual_shape(shapes.first, shapes.second); }).text, text);
}

TEST(TensorUtils, TensorMemoryMatchesOnePlanarImage) {
    OrvelQuorra::Tensor floats(DataType::Float, TensorShape(1, 3, 4, 5));
    // 3 * 4 * 5 elements of four bytes each. The mismatch below asks for 6 * 4 * 3 = 72 elements,
    // hence 288 bytes.
    ASSERT_EQ(floats.bytes(), 240);
    EXPECT_EQ(failure([&] { check_tensor_memory(floats, {1, 3, 4, 5}); }).text, "no failure");
    EXPECT_EQ(failure([&] { check_tensor_memory(floats, {1, 3, 4, 6}); }).text,
              "Inconsistent tensor/shape size relationship:\nTensor size is reported to be 240 bytes\n"
              "Expected <float> tensor size with dimensions 6x4x3 should be 288 bytes\n240!=288\n");
    // Bytes are compared, not shapes or types. Int32 elements are as wide as floats, so 60 of them
    // satisfy the same shape, and the missing batch component does not matter. The 120 halves also
    // fill 240 bytes, which fits 10x4x3 at two bytes each but not 5x4x3, where 120 are expected.
    OrvelQuorra::Tensor ints(DataType::Int32, TensorShape(3, 4, 5));
    OrvelQuorra::Tensor halves(DataType::Float16, TensorShape(3, 4, 10));
    EXPECT_EQ(failure([&] { check_tensor_memory(ints, {1, 3, 4, 5}); }).text, "no failure");
    EXPECT_EQ(failure([&] { check_tensor_memory(halves, {1, 3, 4, 10}); }).text, "no failure");
    EXPECT_EQ(failure([&] { check_tensor_memory(halves, {1, 3, 4, 5}); }).text,
              "Inconsistent tensor/shape size relationship:\nTensor size is reported to be 240 bytes\n"
              "Expected <float> tensor size with dimensions 5x4x3 should be 120 bytes\n240!=120\n");
    OrvelQuorra::Tensor doubles(DataType::Double, TensorShape(3, 4, 5));
    EXPECT_EQ(failure([&] { check_tensor_memory(doubles, {1, 3, 4, 5}); }).text, "Unsupported data type 12");
    // The same tensor fails differently once the shape has a -1: the variable dimension is
    // reported before the unsupported type.
    EXPECT_EQ(failure([&] { check_tensor_memory(doubles, {1, 3, -1, 5}); }).text, "Shape cannot be variable");
    // A shape whose byte count passes 2^64 must not wrap onto the tensor's size.
    const int64_t big = int64_t{1} << 31;
    // The true size is 2^93 elements or 2^95 bytes. Only the first 44 characters are compared, so
    // the figures printed for such a size are left open.
    const auto huge = failure([&] { check_tensor_memory(floats, {1, big, big, big}); });
    EXPECT_EQ(huge.text.substr(0, 44), "Inconsistent tensor/shape size relationship:");
    EXPECT_EQ(failure([] { bits_per_pixel_from_quorra_data_type(DataType::Double); }).condition,
              "ML_CONDITION(false, \"Unsupported data type \" + std::to_string(static_cast<int>(i_data_type)))");
    // Int32 maps to the 32-bit float entry because the width of an element is what counts, which
    // is why the Int32 tensor above passes the memory check.
    EXPECT_EQ(bits_per_pixel_from_quorra_data_type(DataType::Int32), FloatBits::Float32);
    EXPECT_EQ(bits_per_pixel_from_quorra_data_type(DataType::Float16), FloatBits::Float16);
}

TEST(TensorUtils, FeatureDescriptors) {
    OrvelQuorra::ModelFeatureDescriptor image(OrvelQuorra::QuorraFeatureType::Image);
    EXPECT_EQ(failure([&] { get_tensor_descriptor(image); }).text,
              "Unsupported feature type image; only Tensors are currently supported for MaterialMaps / Images");

    const auto fixed = make_default_planar_tensor_feature_descriptor(FloatBits::Float32, {64, 32, 3});
    EXPECT_EQ(fixed.type(), OrvelQuorra::QuorraFeatureType::Tensor);
    EXPECT_TRUE(fixed.required());
    EXPECT_EQ(fixed.name(), "Test Feature Tensor");
    EXPECT_EQ(fixed.description(), "Tensor for storing materials");
    const OrvelQuorra::TensorDescriptor tensor = get_tensor_descriptor(fixed);
    // The tensor inside takes its name from the feature's description and not from the feature's
    // name. The shape has no batch component: width 64 and height 32 come out as (3, 32, 64).
    EXPECT_EQ(tensor.name(), "Tensor for storing materials");
    EXPECT_EQ(tensor.shape(), TensorShape(3, 32, 64));
    EXPECT_EQ(tensor.tensorType(), DataType::Float);
    EXPECT_FALSE(tensor.variableShape());

    const auto variable = make_default_planar_variable_image_size_tensor_feature_descriptor(FloatBits::Float16, 4);
    // The channel count stays fixed while height and width become -1, so images of different sizes
    // fit the one descriptor.
    EXPECT_EQ(variable.tensorDescriptor().shape(), TensorShape(4, -1, -1));
    EXPECT_TRUE(variable.tensorDescriptor().variableShape());
    EXPECT_EQ(variable.tensorDescriptor().tensorType(), DataType::Float16);

    EXPECT_EQ(failure([] { make_default_planar_tensor_feature_descriptor(static_cast<FloatBits>(8), {4, 4, 1}); }).text,
              "Unsupported bits per pixel 8");
    // With a height of 0 as well as 8 bits per pixel, the height is reported, so the image size is
    // checked ahead of the pixel width.
    EXPECT_EQ(
        failure([] { make_default_planar_tensor_feature_descriptor(static_cast<FloatBits>(8), {4, 0, 1}); }).condition,
        "ML_CONDITION(i_height > 0)");
    EXPECT_EQ(failure([] {
                  make_default_planar_variable_image_size_tensor_feature_descriptor(FloatBits::Float16, 0);
              }).condition,
              "ML_CONDITION(i_channel_count > 0)");
}

TEST(TensorDataSpan, ViewsTheBufferWhenSizesAgree) {
    OrvelQuorra::Tensor floats(DataType::Float, TensorShape(2, 3));
    const std::span<float> view = ml_engine::tensor_data_span<float>(floats);
    EXPECT_EQ(view.size(), 6u);
    // Equal addresses show that the span refers to the tensor's own memory and is no copy, so the
    // tensor must outlive it. Casting to void* compares the addresses whatever pointer type
    // `buffer` has.
    EXPECT_EQ(static_cast<void*>(view.data()), static_cast<void*>(floats.buffer()));

    // Three halves take 6 bytes, which do not divide into floats of 4. Four halves take 8 bytes,
    // which would pass as two floats, so the second check compares the element sizes themselves.
    const struct {
        int64_t elements;
        const char* condition;
    } cases[] = {{3, "ML_CONDITION(input_tensor_bytesize % sizeof(T) == 0)"},
                 {4, "ML_CONDITION(OrvelQuorra::SizeOfDataType(i_tensor.dataType()) == sizeof(T))"}};
    for (const auto& [elements, condition] : cases) {
        const OrvelQuorra::Tensor halves(DataType::Float16, TensorShape(elements));
        try {
            ml_engine::tensor_data_span<float>(halves);
            ADD_FAILURE() << elements;
        } catch (const nerisupport::PreconditionViolated& failure) {
            EXPECT_EQ(failure.condition(), condition);
            EXPECT_TRUE(std::string(failure.what()).find("file: \"TensorUtils.h\" line: ") != std::string::npos)
                << failure.what();
        }
    }
}

TEST(TensorDataSpan, RefusesATensorWithoutMemoryForWhatItClaims) {
    // A variable tensor before its shape is fixed holds no buffer, while its declared shape may still multiply out to
    // a size: [-1, -1] gives one element, [1, -1, 3] a negative count. A view of either would lead a writer into
    // memory that is not there.
    const OrvelQuorra::VariableTensor unallocated(DataType::Float, TensorShape(-1, -1));
    ASSERT_EQ(unallocated.buffer(), nullptr);
    // (-1) * (-1) elements of four bytes give 4 although there is no buffer. That size satisfies
    // both size conditions tested above, so the view has to be refused on other grounds.
    ASSERT_EQ(unallocated.bytes(), 4);
    EXPECT_EQ(failure([&] { ml_engine::tensor_data_span<float>(unallocated); }).kind, 'P');
    // 1 * -1 * 3 gives -3 elements, or -12 bytes. Taken as an unsigned count that would be
    // enormous; the conversion fails instead.
    const OrvelQuorra::VariableTensor negative(DataType::Float, TensorShape(1, -1, 3));
    ASSERT_LT(negative.bytes(), 0);
    EXPECT_EQ(failure([&] { ml_engine::tensor_element_count<float>(negative); }).text, "safe_cast failure");

    // Once its shape is fixed, the view covers the buffer.
    OrvelQuorra::VariableTensor allocated(DataType::Float, TensorShape(-1, -1));
    ASSERT_TRUE(allocated.allocateShape(TensorShape(2, 3)).ok());
    const std::span<float> view = ml_engine::tensor_data_span<float>(allocated);
    EXPECT_EQ(view.size(), 6u);
    EXPECT_EQ(static_cast<void*>(view.data()), static_cast<void*>(allocated.buffer()));
    // An empty tensor views as an empty span.
    const OrvelQuorra::Tensor empty(DataType::Float, TensorShape(0, 3));
    EXPECT_TRUE(ml_engine::tensor_data_span<float>(empty).empty());
}
